#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The saved sharing passphrases of the teams (commands of type "sharing",
// routed by the dispatcher) and the share cards of items (commands of type
// "share", handed over as whole command texts). Keeps no state.
class ShareProcessor {
public:
    ShareProcessor() = delete;

    // Type "sharing". Errors of malformed data (a missing or non-text
    // team_id, a list that is not an array of texts) are thrown for the
    // dispatcher to answer.
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    // Type "share": the command text in, the compact reply text out. Never throws.
    static std::string processShare(const std::string& commandText);

private:
    static nlohmann::json processShareCommand(const std::string& action, const nlohmann::json& data);
};

} // namespace Ovelin
