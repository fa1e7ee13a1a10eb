#pragma once

#include "hub/IAuxAPIWorker.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

class AuxServices;
class HttpRequest;
class HttpResponse;

// Sends the organisation's audit events and vault audit summaries to the hub
// and turns each answer into a uniform result for the uploader: the hub's
// answer with "result" and, when the call failed, "error_code" (the raw
// status). Failures are recorded in the hub connection state, never thrown.
class AuditAPIWorker : public IAuxAPIWorker {
public:
    AuditAPIWorker(AuxServices& services, std::shared_ptr<AuxAuthHandler> handler)
        : IAuxAPIWorker(handler.get()), m_services(services), m_handler(std::move(handler)) {}

    std::string uploadAuditEvents(const std::string& events);
    nlohmann::json uploadVaultAuditInfo(const nlohmann::json& summary);
    nlohmann::json parseResult(const HttpResponse& response);

private:
    HttpRequest buildRequest(const std::string& path, const std::string& body);

    AuxServices& m_services;
    std::shared_ptr<AuxAuthHandler> m_handler; // keeps the base's handler alive
};

} // namespace Ovelin
