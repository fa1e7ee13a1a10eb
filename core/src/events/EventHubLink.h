#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/HubServerInfo.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <unordered_map>

namespace Ovelin {

// What the audit uploads use of the organisation hub's client: its live
// connection data and tokens, its transport and connection state, its audit
// worker and the chain of hub jobs. Bound to the hub services when the core
// root starts its services; an unbound entry fails its call with
// std::runtime_error, which the uploaders treat like a failed hub request.
class EventHubLink {
public:
    using Headers = std::unordered_map<std::string, std::string>;

    struct Hooks {
        // The signed-in hub account's connection data; throws when it is missing.
        std::function<HubServerInfo()> serverData;
        // The hub connection record of cached hub settings (empty texts when incomplete).
        std::function<HubServerInfo(const nlohmann::json& settings)> serverDataFromJson;
        // "Content-Type" and "Authorization" for a token type (0 access, 1 secured); throws on an empty
        // token.
        std::function<Headers(int tokenType)> authHeaders;
        std::function<bool()> hasAuditTokens;
        std::function<bool()> hasHubAuth;
        std::function<bool(const nlohmann::json& answer)> saveAuditTokens;
        std::function<HttpResponse(const HttpRequest& request)> perform;
        // Starts fetching a new audit token pair in the background.
        std::function<void(bool force)> fetchSecureToken;
        std::function<bool()> lastRequestFailed;
        std::function<bool()> isHubAccessDenied;
        // The hub audit worker: older events and the vault summary.
        std::function<std::string(const std::string& payload)> uploadAuditEvents;
        std::function<nlohmann::json(const nlohmann::json& summary)> uploadVaultAuditInfo;
        // The vault audit summary of the first business team; null when there is none.
        std::function<nlohmann::json()> buildVaultsAuditSummary;
        // Lets the hub job chain go on after the summary step.
        std::function<void()> continueHubChain;
    };

    EventHubLink() = delete;

    static Hooks hooks();
    static void install(Hooks hooks);

    static HubServerInfo serverData();
    static HubServerInfo serverDataFromJson(const nlohmann::json& settings);
    static Headers authHeaders(int tokenType);
    static bool hasAuditTokens();
    static bool hasHubAuth();
    static bool saveAuditTokens(const nlohmann::json& answer);
    static HttpResponse perform(const HttpRequest& request);
    static void fetchSecureToken(bool force);
    static bool lastRequestFailed();
    static bool isHubAccessDenied();
    static std::string uploadAuditEvents(const std::string& payload);
    static nlohmann::json uploadVaultAuditInfo(const nlohmann::json& summary);
    static nlohmann::json buildVaultsAuditSummary();
    static void continueHubChain();
};

} // namespace Ovelin
