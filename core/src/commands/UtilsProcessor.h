#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Commands of type "utils": a fresh UUID, the current one-time code of a TOTP
// secret, a line in the core's log. Admitted in every application state.
class UtilsProcessor {
public:
    UtilsProcessor() = delete;
    // The reply as compact JSON text.
    static std::string processCommand(const std::string& action, const nlohmann::json& data);
};

} // namespace Ovelin
