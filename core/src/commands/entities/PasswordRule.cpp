#include "commands/entities/PasswordRule.h"

#include "commands/entities/GeneratorRecipes.h"
#include "utils/StringUtils.h"

#include <algorithm>

namespace Ovelin {

namespace {

std::string classCharacters(const std::string& name, bool& unicode) {
    using namespace PasswordCharacters;
    if (name == "lower")
        return kLower;
    if (name == "upper")
        return kUpper;
    if (name == "digit")
        return kDigits;
    if (name == "special")
        return std::string(kSymbols) + " ";
    if (name == "ascii-printable")
        return std::string(kLower) + kUpper + kDigits + kSymbols + " ";
    if (name == "unicode") {
        unicode = true;
        return std::string(kLower) + kUpper + kDigits + kSymbols + " ";
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        return name.substr(1, name.size() - 2);
    return {};
}

// Splits "a, [b,c], d" at commas outside brackets.
std::vector<std::string> splitClasses(const std::string& value) {
    std::vector<std::string> out;
    std::string current;
    bool inBrackets = false;
    for (char c : value) {
        if (c == '[')
            inBrackets = true;
        else if (c == ']')
            inBrackets = false;
        if (c == ',' && !inBrackets) {
            out.push_back(StringUtils::trim(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!StringUtils::trim(current).empty())
        out.push_back(StringUtils::trim(current));
    return out;
}

bool containsAny(std::string_view password, std::string_view chars) {
    return password.find_first_of(chars) != std::string_view::npos;
}

} // namespace

PasswordRule PasswordRule::parse(const std::string& text) {
    PasswordRule rule;
    for (const std::string& property : StringUtils::tokenize(text, ";")) {
        const auto colon = property.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = StringUtils::toLower(StringUtils::trim(property.substr(0, colon)));
        const std::string value = StringUtils::trim(property.substr(colon + 1));
        if (name == "minlength") {
            rule.minLength = StringUtils::stringToNumType<int>(value, 0);
            rule.hasAny = true;
        } else if (name == "maxlength") {
            rule.maxLength = StringUtils::stringToNumType<int>(value, 0);
            rule.hasAny = true;
        } else if (name == "max-consecutive") {
            rule.maxConsecutive = StringUtils::stringToNumType<int>(value, 0);
            rule.hasAny = true;
        } else if (name == "required" || name == "allowed") {
            std::string group;
            for (const std::string& cls : splitClasses(value)) {
                const std::string chars = classCharacters(cls, rule.allowsUnicode);
                group += chars;
                rule.allowedChars += chars;
            }
            if (name == "allowed")
                rule.restrictsCharacters = true;
            if (name == "required" && !group.empty())
                rule.requiredGroups.push_back(group);
            rule.hasAny = true;
        }
    }
    return rule;
}

bool PasswordRule::accepts(std::string_view password) const {
    std::int32_t length = 0;
    for (unsigned char c : password)
        length += (c & 0xC0) != 0x80 ? 1 : 0;
    if (minLength > 0 && length < minLength)
        return false;
    if (maxLength > 0 && length > maxLength)
        return false;
    for (const std::string& group : requiredGroups) {
        if (!containsAny(password, group))
            return false;
    }
    if (restrictsCharacters && !allowsUnicode) {
        for (char c : password) {
            if (allowedChars.find(c) == std::string::npos)
                return false;
        }
    }
    if (maxConsecutive > 0) {
        std::int32_t run = 0;
        for (std::size_t i = 0; i < password.size(); ++i) {
            run = (i > 0 && password[i] == password[i - 1]) ? run + 1 : 1;
            if (run > maxConsecutive)
                return false;
        }
    }
    return true;
}

bool isCompliantWithRuleString(std::string_view password, const std::string& rule) {
    const PasswordRule parsed = PasswordRule::parse(rule);
    if (parsed.isEmpty())
        return false;
    return parsed.accepts(password);
}

bool isCompliantWithDomainRule(std::string_view password, const nlohmann::json& rule, const std::string&) {
    if (!rule.is_object() || !rule.contains("rule") || !rule["rule"].is_string())
        return false;
    return isCompliantWithRuleString(password, rule["rule"].get<std::string>());
}

nlohmann::json applyRuleToRecipe(const nlohmann::json& recipe, const std::string& ruleText, const std::string&,
                                 bool userRequested) {
    nlohmann::json out = recipe.is_object() && !recipe.empty() ? recipe : getDefaultRecipes();
    const PasswordRule rule = PasswordRule::parse(ruleText);
    if (rule.isEmpty())
        return out;

    std::int32_t length = out.contains("length") && out["length"].is_number_integer() ? out["length"].get<int>()
                                                                                        : kDefaultRecipeLength;
    if (rule.minLength > 0 && length < rule.minLength)
        length = rule.minLength;
    if (rule.maxLength > 0 && length > rule.maxLength)
        length = rule.maxLength;
    out["length"] = length;

    using namespace PasswordCharacters;
    const bool restricted = rule.restrictsCharacters && !rule.allowsUnicode;
    const auto permits = [&](const char* set) { return !restricted || containsAny(rule.allowedChars, set); };
    const auto demands = [&](const char* set) {
        return std::any_of(rule.requiredGroups.begin(), rule.requiredGroups.end(), [&](const std::string& g) {
            return std::all_of(g.begin(), g.end(), [&](char c) { return std::string(set).find(c) != std::string::npos; });
        });
    };

    out["uppercases"] = permits(kUpper);
    out["r_digits"] = permits(kDigits);
    out["symbols"] = permits(kSymbols);
    if (demands(kUpper))
        out["nuppercases"] = std::max(1, out.value("nuppercases", 0));
    if (demands(kDigits))
        out["ndigits"] = std::max(1, out.value("ndigits", 0));
    if (demands(kSymbols))
        out["nsymbols"] = std::max(1, out.value("nsymbols", 0));
    if (restricted) {
        // Only the symbols the site accepts may be drawn.
        std::string excluded;
        for (const char* c = kSymbols; *c; ++c) {
            if (rule.allowedChars.find(*c) == std::string::npos)
                excluded.push_back(*c);
        }
        out["isExcludeChar"] = !excluded.empty();
        out["excludeChars"] = excluded;
    }
    out["diceware"] = false;
    if (userRequested)
        out["password_rule"] = ruleText;
    return out;
}

} // namespace Ovelin
