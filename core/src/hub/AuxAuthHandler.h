#pragma once

#include "hub/HubRequestContext.h"
#include "hub/IHubConnection.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/AuthID.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

class AuxServices;

// Which token goes into a hub request's Authorization header.
enum class AuxTokenType { Access = 0, Secured = 1 };

// Signs the program in to the organisation's hub and keeps the hub tokens
// fresh: exchanges the sign-in code the account server handed over, refreshes
// the tokens before they run out, puts the right token into every hub request,
// keeps the secure token pair and tells the user interface when a new sign-in
// is needed. It also builds and sends the hub requests of the hub workers.
class AuxAuthHandler : public IHubConnection {
public:
    using Transport = std::function<HttpResponse(const HttpRequest&)>;
    using Clock = std::function<std::int64_t()>;

    AuxAuthHandler(AuxServices& services, AuthID authId, std::string serverUrl, std::string serverUuid);

    // Seams: where hub requests go (the HTTP client by default) and the time
    // in whole Unix seconds (the wall clock by default).
    static void setTransport(Transport transport);
    static void setClock(Clock clock);
    static HttpResponse perform(const HttpRequest& request);
    static std::int64_t now();

    AuthID authID() const { return m_authId; }
    std::string serverUuid() const { return m_serverUuid; }
    std::string serverUrl() const { return m_serverUrl; }

    // The context of the stored account status; throws RuntimeError -1886
    // when its server URL or team id is empty.
    HubRequestContext getHubContext() const;
    // Five empty texts unless the object holds "team_id", "server_url" and
    // "server_id"; a non-text value of those raises nlohmann::json::type_error.
    static HubRequestContext hubContextFromJson(const nlohmann::json& value);
    // POST request of the hub recipe: path appended to the server URL, the
    // body compact, pinned key and user agent when the context has them.
    static HttpRequest buildRequest(const HubRequestContext& context, const std::string& path,
                                    const std::string& body,
                                    const std::unordered_map<std::string, std::string>& headers);
    // Hubs hosted under our own service domain get our user agent.
    static void applyUserAgentRule(HubRequestContext& context);
    // "team_slug", "device" and "software" added to a payload.
    static void addDeviceData(nlohmann::json& payload, const HubRequestContext& context);

    nlohmann::json parseResponse(const HttpResponse& response);
    std::int32_t handleErrorCode(std::int32_t status);
    void notifyIfInvalidCertHash();

    nlohmann::json createTokens(const HubRequestContext& context);
    bool ensureAuthTokens();
    void refreshTokens();
    std::unordered_map<std::string, std::string> buildAuthHeaders(bool withAuthorization, AuxTokenType type);
    bool validateAndSaveToken(const nlohmann::json& answer);
    bool saveSecureTokens(const nlohmann::json& answer);
    bool hasSecureTokens();
    static bool isRefreshTokenValid();
    bool checkAuthRequired();
    bool notifyAuthRequired();
    nlohmann::json updateUserEmail(const std::string& email);

    // The hub connection of the key worker.
    HttpResponse post(const std::string& path, const nlohmann::json& payload,
                      bool withAuthorization) override;
    std::int32_t errorCodeFor(std::int32_t status) override { return handleErrorCode(status); }
    void recordFailure(const std::string& message, std::int32_t code) override;
    void markConnected() override;

    static constexpr const char* kJwtTokenKey = "AUX_SERVER_JWT_TOKEN";
    static constexpr const char* kAuthTokenKey = "AUX_SERVER_AUTH_TOKEN";
    static constexpr const char* kSecuredTokenKey = "AUX_SERVER_SECURED_TOKEN";
    static constexpr const char* kConnectionFailedText = "Error occurred while connecting to Ovelin Hub.";

private:
    [[noreturn]] void failCall(const HttpResponse& response);
    void handToEventWorker(const nlohmann::json& config);

    AuxServices& m_services;
    std::mutex m_refreshLock;
    std::mutex m_signInLock;
    AuthID m_authId;
    std::string m_serverUrl;
    std::string m_serverUuid;
};

} // namespace Ovelin
