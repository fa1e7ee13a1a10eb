#include "commands/entities/RecipeGenerator.h"

#include "commands/entities/PasswordRule.h"
#include "security/Crypto.h"

#include <algorithm>
#include <limits>

namespace Ovelin {

namespace GeneratorOptions {

std::int32_t readInt(const nlohmann::json& options, const char* key, std::int32_t fallback) {
    if (!options.is_object() || !options.contains(key))
        return fallback;
    const auto& value = options[key];
    if (value.is_number()) {
        const double d = value.get<double>();
        if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
            return fallback;
        return static_cast<std::int32_t>(d);
    }
    return fallback;
}

bool readBool(const nlohmann::json& options, const char* key, bool fallback) {
    if (!options.is_object() || !options.contains(key))
        return fallback;
    const auto& value = options[key];
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return fallback;
}

std::string readText(const nlohmann::json& options, const char* key, const std::string& fallback) {
    if (!options.is_object() || !options.contains(key) || !options[key].is_string())
        return fallback;
    return options[key].get<std::string>();
}

} // namespace GeneratorOptions

namespace {

std::string without(const std::string& set, const std::string& removed) {
    std::string out;
    for (char c : set) {
        if (removed.find(c) == std::string::npos && out.find(c) == std::string::npos)
            out.push_back(c);
    }
    return out;
}

char pick(const std::string& set) {
    return set[Crypto::randomBelow(static_cast<std::uint32_t>(set.size()))];
}

} // namespace

RecipeGenerator::RecipeGenerator(const nlohmann::json& options) {
    using namespace GeneratorOptions;
    length = readInt(options, "length", length);
    noAmbiguity = readBool(options, "noambiguity", noAmbiguity);
    uppercases = readBool(options, "uppercases", uppercases);
    nUppercases = readInt(options, "nuppercases", nUppercases);
    digits = readBool(options, "r_digits", digits);
    nDigits = readInt(options, "ndigits", nDigits);
    symbols = readBool(options, "symbols", symbols);
    nSymbols = readInt(options, "nsymbols", nSymbols);
    includeChars = readText(options, "includeChars", includeChars);
    isExcludeChar = readBool(options, "isExcludeChar", isExcludeChar);
    excludeChars = readText(options, "excludeChars", excludeChars);
    forceAll = readBool(options, "forceall", forceAll);
}

std::unique_ptr<secure_string> RecipeGenerator::candidate(const std::string& pool, const std::string& upper,
                                                          const std::string& digitSet,
                                                          const std::string& symbolSet) const {
    auto password = SecureMemory::makeSecureString(nullptr);
    password->reserve(static_cast<std::size_t>(length) + 1);
    // The minimum counts come first, then the rest from the whole pool; a
    // shuffle puts them in random places.
    const auto required = [&](const std::string& set, bool on, std::int32_t count) {
        if (!on || set.empty())
            return;
        const std::int32_t n = std::max(forceAll ? 1 : 0, count);
        for (std::int32_t i = 0; i < n && static_cast<std::int32_t>(password->size()) < length; ++i)
            password->push_back(pick(set));
    };
    required(upper, uppercases, nUppercases);
    required(digitSet, digits, nDigits);
    required(symbolSet, symbols, nSymbols);
    while (static_cast<std::int32_t>(password->size()) < length)
        password->push_back(pick(pool));
    for (std::size_t i = password->size() - 1; i > 0; --i)
        std::swap((*password)[i], (*password)[Crypto::randomBelow(static_cast<std::uint32_t>(i + 1))]);
    return password;
}

std::optional<RecipeGenerator::Result> RecipeGenerator::generate() const {
    if (length < kMinLength || length > kMaxLength)
        return std::nullopt;
    using namespace PasswordCharacters;
    std::string removed = isExcludeChar ? excludeChars : std::string();
    if (noAmbiguity)
        removed += kAmbiguous;
    const std::string lower = without(kLower, removed);
    const std::string upper = uppercases ? without(kUpper, removed) : std::string();
    const std::string digitSet = digits ? without(kDigits, removed) : std::string();
    const std::string symbolSet = symbols ? without(kSymbols, removed) : std::string();
    const std::string pool = without(lower + upper + digitSet + symbolSet + includeChars, removed);
    if (pool.empty())
        return std::nullopt;

    std::optional<Result> best;
    for (int i = 0; i < kCandidates; ++i) {
        std::shared_ptr<secure_string> password = candidate(pool, upper, digitSet, symbolSet);
        auto strength = PasswordStrength::evaluate(password.get(), {}, "local", false);
        if (!strength)
            continue;
        if (!best || strength->entropyBits > best->strength.entropyBits)
            best = Result{std::move(password), std::move(*strength)};
    }
    return best;
}

nlohmann::json RecipeGenerator::toJson(const Result& result) {
    return nlohmann::json{{"password", std::string(result.password->c_str(), result.password->size())},
                          {"length", static_cast<std::int32_t>(result.password->size())},
                          {"strength", PasswordStrength::resultToJson(result.strength)}};
}

} // namespace Ovelin
