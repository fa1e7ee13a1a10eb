#include "events/AuditLogClient.h"

#include "events/EventHubLink.h"
#include "foundation/Config.h"

#include <algorithm>

namespace Ovelin {

namespace {

bool isPresent(const nlohmann::json& value) {
    return !value.is_null() && !((value.is_object() || value.is_array()) && value.empty());
}

void addInstallation(nlohmann::json& body, const std::string& teamSlug) {
    const Config& config = Config::instance();
    body["team_slug"] = teamSlug;
    body["device"] = config.getDeviceInfo().toJson();
    body["software"] = config.getSoftwareInfo().toJson();
}

void applyConnection(HttpRequest& request, const HubServerInfo& data) {
    if (!data.pinnedKey.empty())
        request.setPinnedPublicKey(std::string(data.pinnedKey.data(), data.pinnedKey.size()));
    if (!data.userAgent.empty())
        request.setUserAgent(data.userAgent);
}

template <typename Visit> void forEachBatch(const std::vector<EventRecord>& events, Visit visit) {
    for (std::size_t start = 0; start < events.size(); start += AuditLogClient::kBatchSize) {
        const std::size_t end = std::min(events.size(), start + AuditLogClient::kBatchSize);
        nlohmann::json array = nlohmann::json::array();
        std::vector<std::string> uuids;
        for (std::size_t i = start; i < end; ++i) {
            array.push_back(AuditLogClient::eventToJson(events[i]));
            uuids.push_back(events[i].uuid);
        }
        if (!visit(array, uuids))
            return;
    }
}

} // namespace

nlohmann::json AuditLogClient::eventToJson(const EventRecord& event) {
    return {{"uuid", event.uuid},
            {"action", event.action},
            {"category", event.category},
            {"priority", event.priority},
            {"ip_address", event.ip_address},
            {"actor", event.actor},
            {"target", event.target},
            {"device", event.device},
            {"software", event.software},
            {"data", event.data},
            {"sdata", event.sdata},
            // The hub takes the time as decimal text, never as a number.
            {"timestamp", std::to_string(event.timestamp)}};
}

HttpRequest AuditLogClient::createRequest(const std::string& path, nlohmann::json body, int tokenType) {
    const HubServerInfo data = EventHubLink::serverData();
    if (!body.is_object())
        body = nlohmann::json::object();
    addInstallation(body, data.teamId);
    HttpRequest request;
    request.setUrl(data.serverUrl + path);
    request.setMethod(HttpMethod::POST);
    request.setHeaders(EventHubLink::authHeaders(tokenType));
    request.setBody(body.dump());
    applyConnection(request, data);
    return request;
}

HttpRequest AuditLogClient::tokenRequest() {
    return createRequest(kTokenPath, nlohmann::json::object(), 0);
}

HttpRequest AuditLogClient::pushRequest(const nlohmann::json& events) {
    return createRequest(kPushPath, {{"events", events}}, 1);
}

HttpRequest AuditLogClient::pushRequestWithToken(const nlohmann::json& events, const secure_string& token,
                                                 const HubServerInfo& data) {
    nlohmann::json body = {{"events", events}};
    addInstallation(body, data.teamId);
    HttpRequest request;
    request.setUrl(data.serverUrl + kPushPath);
    request.setMethod(HttpMethod::POST);
    request.setHeaders({{"Content-Type", "application/json"},
                        {"Authorization", "Bearer " + std::string(token.data(), token.size())}});
    request.setBody(body.dump());
    applyConnection(request, data);
    return request;
}

nlohmann::json AuditLogClient::pushEvents(const std::vector<EventRecord>& events, bool liveHub,
                                          const secure_string& token, const HubServerInfo& cachedData) {
    if (liveHub && !events.empty())
        ensureAuditToken(); // a missing secured token fails the first push request
    nlohmann::json config = nlohmann::json::object();
    nlohmann::json uploaded = nlohmann::json::array();
    bool allSuccessful = true;
    nlohmann::json failure;
    forEachBatch(events, [&](const nlohmann::json& array, const std::vector<std::string>& uuids) {
        const HttpRequest request =
            liveHub ? pushRequest(array) : pushRequestWithToken(array, token, cachedData);
        const HttpResponse response = EventHubLink::perform(request);
        if (response.hasError()) {
            failure = failureReply(response);
            return false;
        }
        const nlohmann::json answer = parseReply(response);
        const bool ok = answer.value("success", false);
        const auto sent = answer.find("audit_logs_config");
        if (sent != answer.end() && isPresent(*sent))
            config = *sent;
        if (ok)
            for (const std::string& uuid : uuids)
                uploaded.push_back(uuid);
        allSuccessful = allSuccessful && ok;
        return true;
    });
    if (!failure.is_null())
        return failure;
    return {{"audit_logs_config", config}, {"uploaded_events", uploaded}, {"success", allSuccessful}};
}

std::vector<HttpRequest> AuditLogClient::buildPushRequests(const std::vector<EventRecord>& events) {
    std::vector<HttpRequest> requests;
    forEachBatch(events, [&](const nlohmann::json& array, const std::vector<std::string>&) {
        requests.push_back(pushRequest(array));
        return true;
    });
    return requests;
}

nlohmann::json AuditLogClient::executeRequests(const std::vector<HttpRequest>& requests) {
    nlohmann::json failed = nlohmann::json::array();
    for (const HttpRequest& request : requests) {
        const HttpResponse response = EventHubLink::perform(request);
        if (response.hasError() || !parseReply(response).value("success", false))
            failed.push_back(request.getBody());
    }
    if (failed.empty())
        return {{"success", true}};
    return {{"success", false}, {"failed_requests", failed}};
}

nlohmann::json AuditLogClient::fetchAuditToken() {
    const HttpResponse response = EventHubLink::perform(tokenRequest());
    return response.hasError() ? failureReply(response) : parseReply(response);
}

bool AuditLogClient::ensureAuditToken() {
    if (EventHubLink::hasAuditTokens())
        return true;
    if (!EventHubLink::hasHubAuth())
        return false;
    const nlohmann::json answer = fetchAuditToken();
    if (!answer.value("success", false))
        return false;
    return EventHubLink::saveAuditTokens(answer);
}

nlohmann::json AuditLogClient::failureReply(const HttpResponse& response) {
    return {{"error", response.getBody()}, {"error_code", response.getStatusCode()}, {"success", false}};
}

nlohmann::json AuditLogClient::parseReply(const HttpResponse& response) {
    nlohmann::json answer = nlohmann::json::parse(response.getBody(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return {{"success", false}};
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_boolean())
        return {{"success", false}};
    if (error->get<bool>()) {
        answer["error_code"] = -1500;
        answer["success"] = false;
    } else {
        answer["success"] = true;
    }
    return answer;
}

} // namespace Ovelin
