#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace Ovelin {

// The icon of an item or template: type 1 a built-in icon named by file, type 2
// a custom icon named by the uuid of a custom_icon row. Stored as compact JSON
// text {"fav","image":{"file"},"type","uuid"}.
class IconData {
public:
    IconData() = default;
    IconData(std::int32_t iconType, const std::string& text);

    bool operator==(const IconData& other) const {
        return type == other.type && file == other.file && uuid == other.uuid && fav == other.fav;
    }
    bool operator!=(const IconData& other) const { return !(*this == other); }

    // Throws the JSON library's errors on malformed members.
    static IconData fromJson(const nlohmann::json& value);
    // Never throws: the default icon for empty or broken text.
    static IconData fromJsonText(std::string_view text);
    // Only the exact text toJsonText writes for printable ASCII values and a
    // type of at most nine digits; false, with the icon unchanged, for any
    // other text. Where it answers true, fromJsonText gives the same record.
    static bool readCompactText(std::string_view text, IconData& icon);
    static std::string toJsonText(const IconData& icon);
    static nlohmann::json toJson(const IconData& icon);

    std::int32_t type = 1;
    std::string file = "misc/login";
    std::string uuid;
    std::string fav;
};

// The item model calls the same record Icon.
using Icon = IconData;

// "vault/v3" .. "vault/v9", chosen uniformly.
std::string generateVaultIconName();

} // namespace Ovelin
