#include "hub/PasswordRulePolicy.h"

#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"

#include <limits>

namespace Ovelin {

namespace {

constexpr const char* kRuleKey = "PASSWORD_RULE";
constexpr std::int64_t kSecondsPerDay = 86400;

// expiry_days of a recipe: the integer, or the fallback when the recipe is no
// object or the member is missing or not an integer.
std::int64_t expiryDaysOf(const nlohmann::json& recipe, std::int64_t fallback) {
    if (!recipe.is_object())
        return fallback;
    const auto it = recipe.find("expiry_days");
    if (it == recipe.end() || !it->is_number_integer())
        return fallback;
    return it->get<std::int64_t>();
}

// Periods beyond the 32-bit range are held at its end rather than wrapping
// into a negative (already expired) period.
std::int32_t clamp32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

} // namespace

nlohmann::json PasswordRulePolicy::load() {
    const std::string text = SecureSettings::instance().getValueForKey(kRuleKey, "{}");
    auto [value, ok] = JsonUtils::parseJson(text);
    if (!ok || !value.is_object())
        return nlohmann::json::object();
    return value;
}

nlohmann::json PasswordRulePolicy::domainRecipe() {
    const nlohmann::json rule = load();
    if (!AccountStatus::isPresent(rule))
        return nullptr;
    const auto it = rule.find("domain_recipe");
    if (it == rule.end() || !it->is_object())
        return nlohmann::json::object();
    return *it;
}

std::unordered_map<std::string, std::int32_t> PasswordRulePolicy::domainExpirySeconds() {
    std::unordered_map<std::string, std::int32_t> periods;
    const nlohmann::json recipes = domainRecipe();
    if (!AccountStatus::isPresent(recipes))
        return periods;
    for (const auto& [domain, recipe] : recipes.items()) {
        if (domain == "default_recipe")
            continue;
        const std::int64_t days = expiryDaysOf(recipe, -1);
        periods.emplace(domain, days == -1 ? 0 : clamp32(clamp32(days) * kSecondsPerDay));
    }
    return periods;
}

std::int32_t PasswordRulePolicy::defaultRecipeExpiryDays() {
    const nlohmann::json recipes = domainRecipe();
    if (!AccountStatus::isPresent(recipes))
        return 0;
    const auto it = recipes.find("default_recipe");
    if (it == recipes.end() || !AccountStatus::isPresent(*it))
        return 0;
    const std::int64_t days = expiryDaysOf(*it, 0);
    return days == -1 ? 0 : clamp32(days);
}

} // namespace Ovelin
