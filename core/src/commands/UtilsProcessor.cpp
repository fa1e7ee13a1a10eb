#include "commands/UtilsProcessor.h"

#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "utils/DateUtils.h"
#include "utils/TotpGenerator.h"

namespace Ovelin {

namespace {

std::string textOr(const nlohmann::json& data, const char* key, const std::string& fallback) {
    if (!data.is_object())
        return fallback;
    return data.value(key, fallback);
}

} // namespace

std::string UtilsProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    nlohmann::json reply = nlohmann::json::object();
    if (action == "generate_uuid") {
        reply["uuid"] = generateUuid();
    } else if (action == "generate_totp") {
        std::string key = textOr(data, "key", "");
        const TotpCode code = TotpGenerator::generateCode(key, false);
        reply["value"] = code.code;
        reply["period"] = code.period;
        reply["success"] = !code.code.empty();
    } else if (action == "type_utils_action_logging") {
        const std::string message = textOr(data, "message", "");
        const std::string scope = textOr(data, "scope", "Unknown Scope");
        if (!message.empty() && Logger::isLevelEnabled(LogLevel::Info))
            LogMessage(LogLevel::Info, scope).append(message);
        reply["success"] = true;
    } else {
        reply = makeErrorResponse("Unknown Utils type command", 0);
    }
    return reply.dump();
}

} // namespace Ovelin
