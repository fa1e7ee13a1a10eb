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

IconData IconData::fromJsonText(const std::string& text) {
    if (text.empty())
        return IconData();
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
