#include "sync/cloud/AuthJsonRead.h"

namespace Ovelin::AuthJson {

namespace {

const secure_json& member(const secure_json& json, const char* key) {
    static const secure_json null;
    auto found = json.find(key);
    return found == json.end() ? null : *found;
}

} // namespace

secure_string secureText(const secure_json& json, const char* key) {
    return member(json, key).get<secure_string>();
}

std::string text(const secure_json& json, const char* key) {
    return plain(member(json, key).get_ref<const secure_string&>());
}

std::string optionalText(const secure_json& json, const char* key, const std::string& fallback) {
    auto found = json.find(key);
    if (found == json.end())
        return fallback;
    return plain(found->get_ref<const secure_string&>());
}

bool optionalBool(const secure_json& json, const char* key, bool fallback) {
    auto found = json.find(key);
    if (found == json.end())
        return fallback;
    return found->get<bool>();
}

std::uint64_t instant(const secure_json& json, const char* key) {
    const secure_json& value = member(json, key);
    if (value.is_number_float())
        return static_cast<std::uint64_t>(value.get<double>());
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return value.get<std::uint64_t>(); // the library's type error
}

std::string plain(const secure_string& text) {
    return std::string(text.data(), text.size());
}

} // namespace Ovelin::AuthJson
