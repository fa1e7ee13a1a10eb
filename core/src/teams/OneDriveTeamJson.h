#pragma once

// Lenient reads of Graph answers shared by the Microsoft 365 team account and its adaptor: a holder
// that is no object, an absent member and a null member all give the fallback.

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin::OneDriveTeamJson {

inline nlohmann::json memberOr(const nlohmann::json& object, const char* key, nlohmann::json fallback) {
    if (!object.is_object())
        return fallback;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? fallback : *found;
}

// The member's text; empty when it is absent, null or not a string.
inline std::string textOf(const nlohmann::json& object, const char* key) {
    const nlohmann::json value = memberOr(object, key, std::string());
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace Ovelin::OneDriveTeamJson
