#pragma once

#include "events/EventRecord.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/HubServerInfo.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

// Builds and sends the organisation's audit pushes and audit-token requests
// and condenses the hub's answers into one reply that tells the caller which
// events the hub accepted. It marks nothing itself and holds no state: the hub
// connection comes from the hub client (EventHubLink).
class AuditLogClient {
public:
    static constexpr std::size_t kBatchSize = 50;
    static constexpr const char* kTokenPath = "api/v1/audit/logs/token/";
    static constexpr const char* kPushPath = "api/v1/audit/logs/push/";

    // Push reply {"audit_logs_config", "uploaded_events", "success"}, or the
    // failure reply of the first batch that failed in transport (then nothing
    // counts as uploaded). Live: the signed-in hub account's connection and
    // secured token; else the given upload token and cached hub data.
    nlohmann::json pushEvents(const std::vector<EventRecord>& events, bool liveHub,
                              const secure_string& token, const HubServerInfo& cachedData);
    std::vector<HttpRequest> buildPushRequests(const std::vector<EventRecord>& events);
    // Performs every request; {"success"} plus the failed bodies as "failed_requests".
    nlohmann::json executeRequests(const std::vector<HttpRequest>& requests);
    nlohmann::json fetchAuditToken();
    bool ensureAuditToken();

    static nlohmann::json eventToJson(const EventRecord& event);
    HttpRequest createRequest(const std::string& path, nlohmann::json body, int tokenType);
    HttpRequest tokenRequest();
    HttpRequest pushRequest(const nlohmann::json& events);
    HttpRequest pushRequestWithToken(const nlohmann::json& events, const secure_string& token,
                                     const HubServerInfo& data);
    static nlohmann::json failureReply(const HttpResponse& response);
    static nlohmann::json parseReply(const HttpResponse& response);
};

} // namespace Ovelin
