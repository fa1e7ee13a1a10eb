#pragma once

// Small helpers shared by the sources of the cloud command processor.

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace Ovelin::CloudCommandSupport {

// A member of command data. Absent data (null) and absent or null members
// give the fallback; data that is not an object, or a member of the wrong
// type, throws (the command then answers with its error reply).
template <class T> T member(const nlohmann::json& data, const char* key, const T& fallback) {
    if (data.is_null())
        return fallback;
    if (!data.is_object())
        throw std::invalid_argument(std::string("cannot read '") + key +
                                    "': the command data is not an object");
    const auto found = data.find(key);
    if (found == data.end() || found->is_null())
        return fallback;
    return found->template get<T>();
}

inline std::string text(const nlohmann::json& data, const char* key) {
    return member<std::string>(data, key, std::string());
}

// A member that must be an object when present; absent gives {}.
inline nlohmann::json object(const nlohmann::json& data, const char* key) {
    nlohmann::json value = member<nlohmann::json>(data, key, nlohmann::json::object());
    if (!value.is_object())
        throw std::invalid_argument(std::string("'") + key + "' must be an object");
    return value;
}

// Reads a member of a record that is not command data: never throws.
inline std::string lenientText(const nlohmann::json& record, const char* key) {
    if (!record.is_object())
        return std::string();
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

inline int lenientInt(const nlohmann::json& record, const char* key, int fallback) {
    if (!record.is_object())
        return fallback;
    const auto found = record.find(key);
    return found != record.end() && found->is_number_integer() ? found->get<int>() : fallback;
}

inline nlohmann::json lenientObject(const nlohmann::json& record, const char* key) {
    if (!record.is_object())
        return nlohmann::json::object();
    const auto found = record.find(key);
    return found != record.end() && found->is_object() ? *found : nlohmann::json::object();
}

inline bool isEmptyRecord(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

inline void logDebug(const char* context, const std::string& message) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(message);
}

inline bool isLocalOrTeamPrimary(const std::string& vaultUuid, const std::string& teamId) {
    return vaultUuid == "team-primary" || teamId == "local";
}

} // namespace Ovelin::CloudCommandSupport
