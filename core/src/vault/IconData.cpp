#include "vault/IconData.h"

#include "security/Crypto.h"

namespace Ovelin {

IconData::IconData(std::int32_t iconType, const std::string& text) : type(iconType), file(), uuid(), fav() {
    if (iconType == 1)
        file = text;
    else if (iconType == 2)
        uuid = text;
}

IconData IconData::fromJson(const nlohmann::json& value) {
    static const nlohmann::json kNull;
    auto member = [&](const char* key) -> const nlohmann::json& {
        if (!value.is_object())
            return kNull;
        auto found = value.find(key);
        return found == value.end() ? kNull : *found;
    };
    if (!value.is_object() && !value.is_null())
        throw nlohmann::json::type_error::create(
            306, std::string("cannot use operator[] with a string argument with ") + value.type_name(),
            &value);
    IconData icon;
    const nlohmann::json& type = member("type");
    if (type.is_boolean())
        icon.type = type.get<bool>() ? 1 : 0;
    else if (type.is_number_float())
        icon.type = static_cast<std::int32_t>(type.get<double>());
    else
        icon.type = type.get<std::int32_t>();
    const nlohmann::json& image = member("image");
    if (!image.is_null()) {
        const nlohmann::json& file = image.is_object() && image.contains("file") ? image["file"] : kNull;
        icon.file = file.get<std::string>();
    }
    if (!member("fav").is_null() || (value.is_object() && value.contains("fav")))
        icon.fav = member("fav").get<std::string>();
    if (!member("uuid").is_null() || (value.is_object() && value.contains("uuid")))
        icon.uuid = member("uuid").get<std::string>();
    return icon;
}

namespace {

// A JSON text value at text[at] made of printable ASCII without quote or
// backslash, so that its characters are its value; moves past the closing quote.
bool plainString(std::string_view text, std::size_t& at, std::string_view& value) {
    if (at >= text.size() || text[at] != '"')
        return false;
    const std::size_t begin = ++at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            value = text.substr(begin, at - begin);
            ++at;
            return true;
        }
        if (c < 0x20 || c > 0x7e || c == '\\')
            return false;
    }
    return false;
}

bool literal(std::string_view text, std::size_t& at, std::string_view expected) {
    if (text.substr(at, expected.size()) != expected)
        return false;
    at += expected.size();
    return true;
}

// An integer of at most nine digits, as JSON writes it.
bool smallInteger(std::string_view text, std::size_t& at, std::int32_t& value) {
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    const std::size_t begin = at;
    std::int32_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - begin == 9)
            return false;
        number = number * 10 + (text[at] - '0');
        ++at;
    }
    if (at == begin || (at - begin > 1 && text[begin] == '0'))
        return false;
    value = negative ? -number : number;
    return true;
}

} // namespace

// Lists read an icon per row, and nearly every stored icon has this form, so
// it is read without building a JSON document.
bool IconData::readCompactText(std::string_view text, IconData& icon) {
    std::size_t at = 0;
    std::string_view fav;
    std::string_view file;
    std::string_view uuid;
    std::int32_t type = 0;
    if (!literal(text, at, "{\"fav\":") || !plainString(text, at, fav) ||
        !literal(text, at, ",\"image\":{\"file\":") || !plainString(text, at, file) ||
        !literal(text, at, "},\"type\":") || !smallInteger(text, at, type) ||
        !literal(text, at, ",\"uuid\":") || !plainString(text, at, uuid) || !literal(text, at, "}") ||
        at != text.size())
        return false;
    icon.type = type;
    icon.file.assign(file);
    icon.uuid.assign(uuid);
    icon.fav.assign(fav);
    return true;
}

IconData IconData::fromJsonText(std::string_view text) {
    if (text.empty())
        return IconData();
    IconData icon;
    if (readCompactText(text, icon))
        return icon;
    try {
        return fromJson(nlohmann::json::parse(text, nullptr, true, false));
    } catch (const std::exception&) {
        return IconData();
    }
}

std::string IconData::toJsonText(const IconData& icon) {
    nlohmann::json object = {
        {"type", icon.type}, {"image", {{"file", icon.file}}}, {"uuid", icon.uuid}, {"fav", icon.fav}};
    try {
        return object.dump();
    } catch (const nlohmann::json::type_error&) {
        object["fav"] = "";
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

nlohmann::json IconData::toJson(const IconData& icon) {
    return nlohmann::json::parse(toJsonText(icon));
}

std::string generateVaultIconName() {
    return "vault/v" + std::to_string(3 + Crypto::randomBelow(7));
}

} // namespace Ovelin
