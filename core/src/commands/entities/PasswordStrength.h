#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

// Strength estimate of one password from its pattern matches (dictionary
// words, keyboard runs, repeats, sequences, dates) and the user's own words.
class PasswordStrength {
public:
    struct Result {
        std::int32_t score = 0;     // 0 (very weak) .. 4 (very strong)
        double entropyBits = 0;     // log2 of the estimated guesses
        double crackTimeSeconds = 0;
        std::string type;           // label of the score
        std::string crackTimeDisplay;
        std::string warning;
        std::vector<std::string> suggestions;
    };

    PasswordStrength() = delete;

    // For a team other than "local" the organisation's policy words join the
    // user's words. None only when no password is given.
    static std::optional<Result> evaluate(const secure_string* password, const std::vector<std::string>& userWords,
                                          const std::string& teamId, bool isVaultPassword);
    // score, type, cracktime, cracktimedisplay, warning, suggestions.
    static nlohmann::json resultToJson(const Result& result);

    // A quick-unlock PIN that is easily guessed: a common all-digit PIN, or a
    // repeat or sequence that leaves it below 35 bits.
    struct PinEstimate {
        bool patternFound = false;
        double entropy = 0;
    };
    static bool isWeakPin(const std::string& pin);
    static PinEstimate estimatePin(const secure_string& pin);
    // Guesses per second assumed by the crack time: an attacker with the stored
    // hash and a slow key derivation.
    static constexpr double kGuessesPerSecond = 1.0e4;
};

} // namespace Ovelin
