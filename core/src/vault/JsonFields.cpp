#include "vault/JsonFields.h"

#include <string>

namespace Ovelin {

const nlohmann::json& JsonFields::member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json kNull;
    if (!object.is_object())
        throw nlohmann::json::type_error::create(
            306, std::string("cannot use value() with ") + object.type_name(), &object);
    auto found = object.find(key);
    return found == object.end() ? kNull : *found;
}

std::int64_t JsonFields::number(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float())
        return static_cast<std::int64_t>(value.get<double>());
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return value.get<std::int64_t>();
}

} // namespace Ovelin
