#include "hub/HubReplies.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/IHubConnection.h"

namespace Ovelin::HubReplies {

std::int32_t recordTransportFailure(IHubConnection& hub, const HttpResponse& response) {
    const std::int32_t code = hub.errorCodeFor(response.getStatusCode());
    hub.recordFailure(kConnectionFailedText, code);
    return code;
}

nlohmann::json invalidData(IHubConnection* hub) {
    if (hub)
        hub->recordFailure(kInvalidDataText, kInvalidData);
    return {{"error_code", kInvalidData}, {"error", kInvalidDataText}, {"success", false}};
}

void logFailedQuery(const char* context, const HttpResponse& response) {
    if (Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, context)
            .append("Ovelin Hub Query failed -- ")
            .append("  Endpoint : ")
            .append(response.getUrl())
            .append("  Response : ")
            .append(response.getBody());
}

} // namespace Ovelin::HubReplies
