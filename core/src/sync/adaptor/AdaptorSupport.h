#pragma once

#include "foundation/Logger.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin::AdaptorSupport {

// One Debug line, written only when Debug logging is on.
inline void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// What a transfer task hands on when it could not get an adaptor answer at
// all, so that the queue never waits for a completion that does not come.
inline std::string taskFailure(const std::string& what) {
    return nlohmann::json{{"error_code", 500}, {"error", what}}.dump();
}

// A text member of the sync information's "auth_info" (a cloud's folder id or location); empty when
// there is none or it is no text.
inline std::string authInfoText(const nlohmann::json& syncInfo, const char* key) {
    const nlohmann::json authInfo =
        syncInfo.is_object() ? syncInfo.value("auth_info", nlohmann::json::object()) : nlohmann::json::object();
    if (!authInfo.is_object())
        return {};
    const auto found = authInfo.find(key);
    return found != authInfo.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace Ovelin::AdaptorSupport
