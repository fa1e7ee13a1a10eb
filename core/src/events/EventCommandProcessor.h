#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// The core's handler of commands of type "event": audit events reported by
// the desktop layer, and the credential store's answer for the event cache.
class EventCommandProcessor {
public:
    EventCommandProcessor() = delete;

    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json processLogEvent(const nlohmann::json& data);
    // Always answers null; an unknown action or key is ignored.
    static std::unique_ptr<secure_string> processSecureDataCommand(const std::string& action,
                                                                   const nlohmann::json& data,
                                                                   const secure_string* value);
};

} // namespace Ovelin
