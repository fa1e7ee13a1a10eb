#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// A site's password rule in the "name: value; name: value" form:
//   minlength: 8; maxlength: 20; required: lower; required: upper, digit;
//   allowed: [-_!]; max-consecutive: 2
// Character classes are lower, upper, digit, special, ascii-printable,
// unicode and bracketed character lists.
class PasswordRule {
public:
    static PasswordRule parse(const std::string& text);

    bool isEmpty() const { return !hasAny; }
    bool accepts(std::string_view password) const;

    std::int32_t minLength = 0;
    std::int32_t maxLength = 0; // 0: no upper bound
    std::int32_t maxConsecutive = 0;
    // Each required group must be met by at least one character.
    std::vector<std::string> requiredGroups;
    // Without an "allowed" property every printable character may be used;
    // with one, only the characters of the allowed and required classes.
    bool restrictsCharacters = false;
    std::string allowedChars;
    bool allowsUnicode = false;

private:
    bool hasAny = false;
};

// False for an empty rule text.
bool isCompliantWithRuleString(std::string_view password, const std::string& rule);
// rule: object with the rule text in "rule"; false for an empty rule.
bool isCompliantWithDomainRule(std::string_view password, const nlohmann::json& rule, const std::string& domain);
// The recipe (the built-in recipes for null) with length and character classes
// brought within the rule. userRequested marks a rule the user typed in, which
// is kept in the recipe as "password_rule".
nlohmann::json applyRuleToRecipe(const nlohmann::json& recipe, const std::string& rule, const std::string& domain,
                                 bool userRequested);

// The character sets of the generator, shared with the rule checks.
namespace PasswordCharacters {
inline constexpr const char* kLower = "abcdefghijklmnopqrstuvwxyz";
inline constexpr const char* kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr const char* kDigits = "0123456789";
inline constexpr const char* kSymbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
inline constexpr const char* kAmbiguous = "0O1lI|`'\"";
} // namespace PasswordCharacters

} // namespace Ovelin
