#pragma once

// How the OneDrive parser reads Graph answers: a member with a default (a holder that is no object,
// or a member of another type, raises the JSON library's type error), an optional member (present
// and not null is read as required), or a required member (absent reads as null and raises the same
// type error as a mistyped one).

#include "sync/adaptor/AdaptorSupport.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin::OneDriveParserSupport {

using json = nlohmann::json;

using AdaptorSupport::logDebug;

inline std::string text(const json& object, const char* key, const std::string& fallback = {}) {
    return object.value(key, fallback);
}

inline json objectOr(const json& object, const char* key) {
    return object.value(key, json::object());
}

inline std::string optionalText(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? std::string() : found->get<std::string>();
}

inline const json& required(const json& object, const char* key) {
    static const json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

inline bool hasValueArray(const json& answer) {
    return answer.is_object() && answer.contains("value") && answer["value"].is_array();
}

} // namespace Ovelin::OneDriveParserSupport
