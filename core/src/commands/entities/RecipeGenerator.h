#pragma once

#include "commands/entities/PasswordStrength.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ovelin {

// Random passwords from a recipe: lowercase letters always, uppercase letters,
// digits and symbols when switched on, each with a minimum count, extra
// characters to draw from and characters to leave out.
class RecipeGenerator {
public:
    struct Result {
        std::shared_ptr<secure_string> password;
        PasswordStrength::Result strength;
    };

    static constexpr std::int32_t kMinLength = 1;
    static constexpr std::int32_t kMaxLength = 512;
    static constexpr int kCandidates = 6;

    // Members of the options that are absent or of another type keep their defaults.
    explicit RecipeGenerator(const nlohmann::json& options);

    // Builds six candidates and keeps the strongest; none when the options
    // leave no character to draw or the length is out of range.
    std::optional<Result> generate() const;
    // password, length, strength
    static nlohmann::json toJson(const Result& result);

    std::int32_t length = 20;
    bool noAmbiguity = false;
    bool uppercases = true;
    std::int32_t nUppercases = 1;
    bool digits = true;
    std::int32_t nDigits = 1;
    bool symbols = true;
    std::int32_t nSymbols = 1;
    std::string includeChars;
    bool isExcludeChar = false;
    std::string excludeChars;
    bool forceAll = true;

private:
    std::unique_ptr<secure_string> candidate(const std::string& pool, const std::string& upper,
                                             const std::string& digitSet, const std::string& symbolSet) const;
};

// Lenient readers of generator options: a member of another type gives the default.
namespace GeneratorOptions {
std::int32_t readInt(const nlohmann::json& options, const char* key, std::int32_t fallback);
bool readBool(const nlohmann::json& options, const char* key, bool fallback);
std::string readText(const nlohmann::json& options, const char* key, const std::string& fallback);
} // namespace GeneratorOptions

} // namespace Ovelin
