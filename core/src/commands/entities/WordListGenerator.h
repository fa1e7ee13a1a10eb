#pragma once

#include "commands/entities/PasswordStrength.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// Passphrases of random words from a word list, joined by separators drawn
// from the separators text, optionally with capital letters and digits.
class WordListGenerator {
public:
    struct Result {
        std::shared_ptr<secure_string> password;
        std::int32_t nwords = 0;
        std::int32_t nuppercases = 0;
        std::int32_t ndigits = 0;
        std::optional<PasswordStrength::Result> strength;
    };

    explicit WordListGenerator(const nlohmann::json& options);

    // None when the word count is outside min_words..max_words.
    std::optional<Result> generate() const;
    // password, listname, nwords, nuppercases, ndigits, min_words, max_words, strength
    nlohmann::json toJson(const Result& result) const;

    // The built-in list; every list name maps to it until other lists ship.
    static const std::vector<std::string_view>& wordList(const std::string& listName);

    std::string listName;
    std::int32_t nwords = 7;
    std::string separators = "-";
    bool uppercase = true;
    bool digits = false;
    std::int32_t randomDigits = 0;
    std::int32_t randomUppercases = 0;
    // Options come from the caller: a passphrase and its extra digits stay
    // within sizes a person can use, whatever max_words or the digit count ask.
    static constexpr std::int32_t kHardMaxWords = 100;
    static constexpr std::int32_t kHardMaxDigits = 100;

    std::int32_t minWords = 2;
    std::int32_t maxWords = 15;
};

} // namespace Ovelin
