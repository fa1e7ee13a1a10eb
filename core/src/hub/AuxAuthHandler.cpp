#include "hub/AuxAuthHandler.h"

#include "commands/Core.h"
#include "events/EventCacheManager.h"
#include "events/EventManager.h"
#include "events/EventWorker.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxServices.h"
#include "hub/HubReplies.h"
#include "network/HttpClient.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/TimerRegistry.h"

#include <stdexcept>

namespace Ovelin {

namespace {

constexpr std::int32_t kHubCategory = 3;
constexpr std::int32_t kAuthRequired = -1884;
constexpr std::int32_t kNoHubData = -1886;
constexpr std::int32_t kInvalidCert = -1880;
// libcurl: the peer certificate failed verification / the pinned key did not match.
constexpr std::int32_t kPeerFailedVerification = 60;
constexpr std::int32_t kPinnedKeyMismatch = 90;
// Hubs hosted under our own service domain get our user agent.
constexpr const char* kOwnServiceSuffix = ".ovelin.app/";

std::mutex g_seamMutex;
AuxAuthHandler::Transport g_transport;
AuxAuthHandler::Clock g_clock;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// A stored JSON record of the secure settings; an empty object when it is
// missing or does not parse.
secure_json storedJson(const char* key) {
    const secure_string text = SecureSettings::instance().getSecureValueForKey(key, "{}");
    auto [value, ok] = JsonUtils::parseSecureJson(text);
    if (!ok || !value.is_object())
        return secure_json::object();
    return value;
}

secure_string secureText(const secure_json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_string())
        return {};
    return object.at(key).get<secure_string>();
}

// A stored time read as a 32-bit signed number, 0 when absent.
std::int64_t storedTime(const secure_json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_number())
        return 0;
    return static_cast<std::int32_t>(object.at(key).get<std::int64_t>());
}

bool hasAllTokenKeys(const nlohmann::json& answer) {
    for (const char* key : {"access", "expires_at", "refresh", "refresh_expires_at"})
        if (!answer.contains(key) || answer.at(key).is_null())
            return false;
    return true;
}

// A member's text; empty when it is missing or not a text.
std::string textOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int32_t emailUpdateCode(const std::string& code) {
    if (code == "invalid_email")
        return -1499;
    if (code == "already_changed")
        return -1498;
    if (code == "update_failed")
        return -1497;
    if (code == "verification_failed")
        return -1496;
    return -1500;
}

std::string bearer(const secure_string& token) {
    return "Bearer " + std::string(token.data(), token.size());
}

void notifyAuthUpdated(const AuthID& id) {
    Core::instance().notificationManager().notify(
        "cloud_auth_updated", "master", nlohmann::json{{"remote_id", id.remoteId}, {"server_type", 3}}.dump(),
        "primary", "local");
}

} // namespace

AuxAuthHandler::AuxAuthHandler(AuxServices& services, AuthID authId, std::string serverUrl,
                               std::string serverUuid)
    : m_services(services), m_authId(std::move(authId)), m_serverUrl(std::move(serverUrl)),
      m_serverUuid(std::move(serverUuid)) {}

void AuxAuthHandler::setTransport(Transport transport) {
    std::lock_guard lock(g_seamMutex);
    g_transport = std::move(transport);
}

void AuxAuthHandler::setClock(Clock clock) {
    std::lock_guard lock(g_seamMutex);
    g_clock = std::move(clock);
}

HttpResponse AuxAuthHandler::perform(const HttpRequest& request) {
    Transport transport;
    {
        std::lock_guard lock(g_seamMutex);
        transport = g_transport;
    }
    return transport ? transport(request) : HttpClient::performQuery(request);
}

std::int64_t AuxAuthHandler::now() {
    Clock clock;
    {
        std::lock_guard lock(g_seamMutex);
        clock = g_clock;
    }
    return clock ? clock() : static_cast<std::int64_t>(currentTimeSeconds());
}

HubRequestContext AuxAuthHandler::getHubContext() const {
    HubRequestContext context = AuxServices::setupCertificatePin();
    if (context.serverUrl.empty() || context.teamId.empty())
        throw RuntimeError("Ovelin Hub Data does not exist.", kNoHubData);
    return context;
}

HubRequestContext AuxAuthHandler::hubContextFromJson(const nlohmann::json& value) {
    HubRequestContext context;
    if (!value.is_object() || !value.contains("team_id") || !value.contains("server_url") ||
        !value.contains("server_id"))
        return context;
    context.teamId = value.at("team_id").get<std::string>();
    context.serverUrl = value.at("server_url").get<std::string>();
    context.serverId = value.at("server_id").get<std::string>();
    const nlohmann::json hash = value.value("server_certificate_sha256_hash", nlohmann::json());
    if (hash.is_string() && !hash.get<std::string>().empty()) {
        const std::string pin = "sha256//" + hash.get<std::string>();
        context.pinnedKey.assign(pin.data(), pin.size());
    }
    applyUserAgentRule(context);
    return context;
}

void AuxAuthHandler::applyUserAgentRule(HubRequestContext& context) {
    context.userAgent =
        endsWith(context.serverUrl, kOwnServiceSuffix) ? Config::instance().getUserAgent() : "";
}

HttpRequest AuxAuthHandler::buildRequest(const HubRequestContext& context, const std::string& path,
                                         const std::string& body,
                                         const std::unordered_map<std::string, std::string>& headers) {
    HttpRequest request;
    request.setUrl(context.serverUrl + path);
    request.setMethod(HttpMethod::POST);
    request.setHeaders(headers);
    request.setBody(body);
    if (!context.pinnedKey.empty())
        request.setPinnedPublicKey(std::string(context.pinnedKey.data(), context.pinnedKey.size()));
    if (!context.userAgent.empty())
        request.setUserAgent(context.userAgent);
    return request;
}

void AuxAuthHandler::addDeviceData(nlohmann::json& payload, const HubRequestContext& context) {
    const Config& config = Config::instance();
    payload["team_slug"] = context.teamId;
    payload["device"] = config.getDeviceInfo().toJson();
    payload["software"] = config.getSoftwareInfo().toJson();
}

nlohmann::json AuxAuthHandler::parseResponse(const HttpResponse& response) {
    const std::string body = response.getBody();
    if (body.empty())
        return m_services.checkHubResponse();
    nlohmann::json answer = nlohmann::json::parse(body);
    m_services.markHubConnected(true);
    const std::string code = answer.value("code", nlohmann::json()).get<std::string>();
    if (code == "success") {
        answer["success"] = true;
        return answer;
    }
    HubReplies::logFailedQuery("Ovelin::AuxAuthHandler::parseResponse", response);
    answer["error_code"] = emailUpdateCode(code);
    answer["success"] = false;
    return answer;
}

std::int32_t AuxAuthHandler::handleErrorCode(std::int32_t status) {
    if (status == 401) {
        if (!AccountStatus::hasAuxService())
            return kNoHubData;
        m_services.fetchLatestPolicy();
        return kAuthRequired;
    }
    if (status == kPeerFailedVerification || status == kPinnedKeyMismatch) {
        notifyIfInvalidCertHash();
        EventManager::instance().logUserEvent("ssl_validation_failed", "", {{"url", m_serverUrl}},
                                              nlohmann::json::object(), true);
        return kInvalidCert;
    }
    return status;
}

void AuxAuthHandler::notifyIfInvalidCertHash() {
    if (!m_services.markCertNoticeSent())
        return;
    // The notice waits a moment so that the failing call's own error reaches
    // the user interface first.
    TimerRegistry::instance().schedule(
        [](const std::string&) {
            Core::instance().notificationManager().notify(
                "invalid_hub_ssl_cert", "alert",
                makeErrorResponse("Invalid SSL Cert Hash", kInvalidCert).dump(), "primary", "local");
        },
        1, "{}");
}

void AuxAuthHandler::failCall(const HttpResponse& response) {
    const std::int32_t code = handleErrorCode(response.getStatusCode());
    m_services.setHubConnectionState(kConnectionFailedText, code);
    throw CommandException(response.getBody(), code, kHubCategory, nlohmann::json::object());
}

nlohmann::json AuxAuthHandler::createTokens(const HubRequestContext& context) {
    std::lock_guard lock(m_signInLock);
    const secure_json code = storedJson(kJwtTokenKey);
    if (code.empty())
        throw CommandException("JWT code received from server is empty.", -1);
    const secure_string access = secureText(code, "access");
    if (access.empty())
        throw CommandException("JWT Access token is empty.", -1);

    nlohmann::json payload = nlohmann::json::object();
    addDeviceData(payload, context);
    const HttpRequest request =
        buildRequest(context, "api/v1/auth/token/", payload.dump(),
                     {{"Content-Type", "application/json"}, {"Authorization", bearer(access)}});
    const HttpResponse response = perform(request);
    if (response.hasError())
        failCall(response);
    const nlohmann::json answer = parseResponse(response);
    if (answer.value("success", false) && answer.value("code", std::string()) == "success") {
        if (!validateAndSaveToken(answer))
            throw CommandException("Invalid auth for ovelin hub.", -1);
        SecureSettings::instance().removeValueForKey(kJwtTokenKey);
        m_services.setAuthRequired(false);
        return {{"success", true}};
    }
    throw CommandException(textOf(answer, "error"), answer.value("error_code", 0), kHubCategory,
                           nlohmann::json::object());
}

bool AuxAuthHandler::ensureAuthTokens() {
    if (!storedJson(kAuthTokenKey).empty())
        return true;
    bool created = false;
    try {
        created = createTokens(AuxServices::setupCertificatePin()).value("success", false);
    } catch (const std::exception& e) {
        debugLine("Ovelin::AuxAuthHandler::ensureAuthTokens", e.what());
    }
    if (created)
        return true;
    notifyAuthRequired();
    throw RuntimeError("Aux Auth Required.", kAuthRequired);
}

void AuxAuthHandler::refreshTokens() {
    std::lock_guard lock(m_refreshLock);
    const std::int64_t current = now();
    const AuthManager::AuxTokens tokens =
        authManager().auxTokens(m_authId).value_or(AuthManager::AuxTokens{});
    if (!tokens.access.empty() && current < tokens.expiresAt - 30)
        return;
    const AppState state = Core::instance().getAppState();
    if (!SecureSettings::instance().isOpen() && static_cast<int>(state) != 1 &&
        static_cast<int>(state) != 2) {
        if (Logger::isLevelEnabled(LogLevel::Info))
            LogMessage(LogLevel::Info, "Ovelin Hub ::")
                .append("Refresh token called on locked app with db closed.");
        return;
    }
    const HubRequestContext context = AuxServices::setupCertificatePin();
    nlohmann::json payload = nlohmann::json::object();
    addDeviceData(payload, context);
    const HttpRequest request =
        buildRequest(context, "api/v1/auth/token/refresh/", payload.dump(),
                     {{"Content-Type", "application/json"}, {"Authorization", bearer(tokens.refresh)}});
    const HttpResponse response = perform(request);
    if (response.hasError())
        failCall(response);
    const nlohmann::json answer = parseResponse(response);
    if (answer.value("success", false) && answer.value("code", std::string()) == "success") {
        validateAndSaveToken(answer);
        const nlohmann::json config = answer.value("audit_logs_config", nlohmann::json());
        if (!config.is_null() && !config.empty())
            handToEventWorker(config);
        return;
    }
    throw CommandException(textOf(answer, "error"), answer.value("error_code", 0), kHubCategory,
                           nlohmann::json::object());
}

void AuxAuthHandler::handToEventWorker(const nlohmann::json& config) {
    // The tokens are stored by now; without an event worker (audit logs off)
    // the configuration has no reader and the request goes on.
    if (!EventManager::instance().hasEventWorker())
        return;
    m_services.eventWorker().updateAuditLogsConfig(config);
}

std::unordered_map<std::string, std::string> AuxAuthHandler::buildAuthHeaders(bool withAuthorization,
                                                                              AuxTokenType type) {
    std::unordered_map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    if (!withAuthorization)
        return headers;
    refreshTokens();
    const AuthManager::AuxTokens tokens =
        authManager().auxTokens(m_authId).value_or(AuthManager::AuxTokens{});
    secure_string token;
    switch (type) {
    case AuxTokenType::Access:
        token = tokens.access;
        break;
    case AuxTokenType::Secured:
        token = tokens.securedToken;
        break;
    default:
        throw std::invalid_argument("Invalid token type provided.");
    }
    if (token.empty())
        throw std::runtime_error("Required token is empty.");
    headers["Authorization"] = bearer(token);
    return headers;
}

bool AuxAuthHandler::validateAndSaveToken(const nlohmann::json& answer) {
    if (answer.value("error", nlohmann::json()).get<bool>())
        throw CommandException(answer.value("description", std::string()), -1);
    if (!hasAllTokenKeys(answer)) {
        debugLine("Ovelin::AuxAuthHandler::validateAndSaveToken", "The hub's token answer is incomplete.");
        throw CommandException("Invalid Auth Json.", -1);
    }
    secure_json record = secure_json::object();
    record["access"] = secure_string(answer.at("access").get<std::string>().c_str());
    record["expires_at"] = answer.at("expires_at").get<std::int64_t>();
    record["refresh"] = secure_string(answer.at("refresh").get<std::string>().c_str());
    record["refresh_expires_at"] = answer.at("refresh_expires_at").get<std::int64_t>();
    record["hub_version"] = secure_string(answer.value("hub_version", std::string("1.02")).c_str());

    // Kept in memory first, then persisted; both must succeed.
    if (!authManager().setAuxAuthFromJson(m_authId, record))
        return false;
    if (!SecureSettings::instance().setSecureValueForKey(kAuthTokenKey, record.dump()))
        return false;
    notifyAuthUpdated(m_authId);
    return true;
}

bool AuxAuthHandler::saveSecureTokens(const nlohmann::json& answer) {
    const secure_string secured(answer.value("secured_token", std::string()).c_str());
    bool result = authManager().setAuxSecuredToken(m_authId, secured) &&
                  SecureSettings::instance().setSecureValueForKey(kSecuredTokenKey, secured);
    if (result)
        notifyAuthUpdated(m_authId);
    const std::string unsecured = answer.value("unsecured_token", std::string());
    if (!unsecured.empty())
        EventCacheDB::instance().setAuxServerUnsecuredToken(secure_string(unsecured.c_str()));
    const nlohmann::json config = answer.value("audit_logs_config", nlohmann::json::object());
    if (!config.is_null() && !config.empty())
        handToEventWorker(config);
    return result;
}

bool AuxAuthHandler::hasSecureTokens() {
    const auto tokens = authManager().auxTokens(m_authId);
    return tokens && !tokens->securedToken.empty() &&
           !EventCacheDB::instance().getAuxServerUnsecuredToken().empty();
}

bool AuxAuthHandler::isRefreshTokenValid() {
    const secure_json stored = storedJson(kAuthTokenKey);
    if (stored.empty())
        return false;
    return !secureText(stored, "refresh").empty() && now() < storedTime(stored, "refresh_expires_at") - 120;
}

bool AuxAuthHandler::checkAuthRequired() {
    if (m_services.isAuthRequired())
        return true;
    if (!AccountStatus::hasAuxService())
        return false;
    const std::int64_t current = now();
    const secure_json code = storedJson(kJwtTokenKey);
    if (!code.empty() && !secureText(code, "access").empty() &&
        storedTime(code, "expires_at") - 30 >= current)
        return false;
    const secure_json tokens = storedJson(kAuthTokenKey);
    const bool complete = !tokens.empty() && [&] {
        for (const char* key : {"access", "expires_at", "refresh", "refresh_expires_at"})
            if (!tokens.contains(key) || tokens.at(key).is_null())
                return false;
        return true;
    }();
    if (complete && storedTime(tokens, "refresh_expires_at") - 30 >= current)
        return false;
    return notifyAuthRequired();
}

bool AuxAuthHandler::notifyAuthRequired() {
    if (Config::instance().isSubordinateApp())
        return false;
    if (m_services.isAuthRequired())
        return true;
    // A hub whose certificate does not match its pin cannot be signed in to.
    if (m_services.isCertNoticeSent())
        return false;
    Core::instance().notificationManager().notify("aux_server_auth_required", "master", "{}", "primary",
                                                  "local");
    EventManager::instance().logUserEvent("hub_authentication_required", "", nlohmann::json::object(),
                                          nlohmann::json::object(), false);
    m_services.setAuthRequired(true);
    m_services.setHubConnectionState(kConnectionFailedText, kAuthRequired);
    return true;
}

nlohmann::json AuxAuthHandler::updateUserEmail(const std::string& email) {
    const HubRequestContext context = AuxServices::setupCertificatePin();
    const nlohmann::json payload = {{"team_slug", context.teamId}, {"new_email", email}};
    const HttpRequest request = buildRequest(context, "api/v1/user/update/email/", payload.dump(),
                                             buildAuthHeaders(true, AuxTokenType::Access));
    return parseResponse(perform(request));
}

HttpResponse AuxAuthHandler::post(const std::string& path, const nlohmann::json& payload,
                                  bool withAuthorization) {
    const HubRequestContext context = getHubContext();
    nlohmann::json body = payload;
    addDeviceData(body, context);
    return perform(
        buildRequest(context, path, body.dump(), buildAuthHeaders(withAuthorization, AuxTokenType::Access)));
}

void AuxAuthHandler::recordFailure(const std::string& message, std::int32_t code) {
    m_services.setHubConnectionState(message, code);
}

void AuxAuthHandler::markConnected() {
    m_services.markHubConnected(true);
}

} // namespace Ovelin
