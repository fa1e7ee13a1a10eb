#include "hub/AuditAPIWorker.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/JsonUtils.h"

namespace Ovelin {

namespace {

void eventLogLine(const char* where, int line, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "--eventlogs--")
            .append(where)
            .append(" : ")
            .append(std::to_string(line))
            .append(" : ")
            .append(text);
}

} // namespace

HttpRequest AuditAPIWorker::buildRequest(const std::string& path, const std::string& body) {
    const HubRequestContext context = AuxServices::setupCertificatePin();
    return AuxAuthHandler::buildRequest(context, path, body,
                                        authHandler->buildAuthHeaders(true, AuxTokenType::Access));
}

std::string AuditAPIWorker::uploadAuditEvents(const std::string& events) {
    const HttpRequest request = buildRequest("api/v1/audit/event/push/", events);
    return parseResult(AuxAuthHandler::perform(request)).dump();
}

nlohmann::json AuditAPIWorker::uploadVaultAuditInfo(const nlohmann::json& summary) {
    const HttpRequest request = buildRequest("api/v1/vault/summary/push/", summary.dump());
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        HttpRequest shown = request;
        auto headers = shown.getHeaders();
        if (headers.count("Authorization"))
            headers["Authorization"] = "<redacted>";
        shown.setHeaders(headers);
        eventLogLine("Ovelin::AuditAPIWorker::uploadVaultAuditInfo", __LINE__, shown.toString());
    }
    return parseResult(AuxAuthHandler::perform(request));
}

nlohmann::json AuditAPIWorker::parseResult(const HttpResponse& response) {
    eventLogLine("Ovelin::AuditAPIWorker::parseResult", __LINE__, response.getBody());
    auto [answer, parsed] = JsonUtils::parseJson(response.getBody());
    const bool transportFailed = response.hasError();
    if (transportFailed) {
        const std::int32_t code = m_services.authHandler()->handleErrorCode(response.getStatusCode());
        m_services.setHubConnectionState(AuxAuthHandler::kConnectionFailedText, code);
    } else if (parsed) {
        m_services.markHubConnected(true);
    } else {
        m_services.checkHubResponse();
    }
    nlohmann::json result = answer.is_object() ? answer : nlohmann::json::object();
    bool error = false;
    if (result.contains("error"))
        error = result.at("error").get<bool>();
    const bool failed = transportFailed || error;
    result["result"] = !failed;
    if (failed)
        result["error_code"] = response.getStatusCode();
    eventLogLine("Ovelin::AuditAPIWorker::parseResult", __LINE__, result.dump());
    return result;
}

} // namespace Ovelin
