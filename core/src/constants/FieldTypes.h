#pragma once

#include <array>
#include <string_view>

namespace Ovelin {

// The field types the core recognises, in their fixed order. A template field
// that names no type is a "text" field.
inline constexpr std::array<std::string_view, 23> fieldTypeNames{
    "text",     "password",  "pin",        "numeric", "date",          "email",      "url",        "phone",
    "section",  "multiline", "apppackage", "none",    "username",      "totp",       "ccName",     "ccType",
    "ccNumber", "ccCvc",     "ccExpiry",   "ccPin",   "ccTxnpassword", "ccBankname", "ccValidfrom"};

// Exact, case-sensitive membership in fieldTypeNames.
constexpr bool isFieldType(std::string_view type) {
    for (std::string_view name : fieldTypeNames) {
        if (name == type)
            return true;
    }
    return false;
}

} // namespace Ovelin
