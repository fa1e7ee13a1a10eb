#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Ovelin {

// Field types of the older tab-separated cards, by their numeric code. Look
// codes up with at(): a code outside 0 to 11 throws std::out_of_range.
inline constexpr std::array<std::string_view, 12> legacyFieldTypeNames{
    "text", "password", "pin",       "numeric", "date", "email",
    "url",  "phone",    "separator", "note",    "none", "username"};

// Older JSON card field types and the field types they become; any other type
// passes through unchanged.
extern const std::unordered_map<std::string, std::string> legacyCardFieldTypes;

// The field type of an older JSON card field.
std::string convertLegacyCardFieldType(const std::string& type);

} // namespace Ovelin
