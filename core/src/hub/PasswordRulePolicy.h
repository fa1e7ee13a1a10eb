#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// The organisation's password rule as the account server delivered it
// (secure setting PASSWORD_RULE): per website domain a recipe with an expiry
// period. This view only reads the expiry periods; the recipes themselves
// belong to the password generator. Nothing is cached.
class PasswordRulePolicy {
public:
    PasswordRulePolicy() = delete;

    // The stored rule; an empty object when missing or not JSON.
    static nlohmann::json load();
    // The rule's domain_recipe object; null when no rule is stored.
    static nlohmann::json domainRecipe();
    // Domain -> expiry in seconds (0 for no expiry); the default recipe is no entry.
    static std::unordered_map<std::string, std::int32_t> domainExpirySeconds();
    // Expiry of the default recipe in days; 0 for none.
    static std::int32_t defaultRecipeExpiryDays();
};

} // namespace Ovelin
