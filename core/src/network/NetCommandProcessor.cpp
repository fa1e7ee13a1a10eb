#include "network/NetCommandProcessor.h"

#include "foundation/CommandException.h"
#include "foundation/Logger.h"

namespace Ovelin {

nlohmann::json NetCommandProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "internet_connection_lost") {
        connectionLost();
        return successResponse();
    }
    if (action == "internet_connection_restored") {
        connectionRestored(data);
        return successResponse();
    }
    return makeErrorResponse("Unknown NetCommandProcessor type command", 0);
}

void NetCommandProcessor::connectionLost() {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::NetCommandProcessor::connectionLost").append("CONNECTION LOST");
}

void NetCommandProcessor::connectionRestored(const nlohmann::json& /*data*/) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::NetCommandProcessor::connectionRestored")
            .append("CONNECTION RESTORED");
    if (jobs.checkVaultPasswords)
        jobs.checkVaultPasswords(0, {"all", "all-teams"});
    if (jobs.updateAllFavUrls)
        jobs.updateAllFavUrls(faviconRefreshReasonConnectionRestored, nlohmann::json::object());
}

nlohmann::json NetCommandProcessor::successResponse() {
    return {{"success", true}};
}

} // namespace Ovelin
