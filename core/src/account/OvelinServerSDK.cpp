#include "account/OvelinServerSDK.h"

#include "commands/Core.h"
#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "url/Url.h"

#include <stdexcept>

namespace Ovelin {

namespace {

constexpr const char* kNoCredentials = "ID not present in AuthManager";
// Default address of the maker's REST service for the alert check.
constexpr const char* kDefaultAlertBase = "https://rest.ovelin.app/ovelin/alert/";

std::mutex& refreshLock() {
    static std::mutex lock;
    return lock;
}

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string rebuilt(const std::string& joined) {
    Url url(joined);
    return url.toString();
}

HttpRequest makeRequest(const std::string& url, const std::map<std::string, std::string>& headers,
                        const nlohmann::json* body, bool configuredAgent, HttpMethod method) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders(std::unordered_map<std::string, std::string>(headers.begin(), headers.end()));
    if (body)
        request.setBody(body->dump());
    if (configuredAgent)
        request.setUserAgent(Config::instance().getUserAgent());
    request.setMethod(method);
    return request;
}

const std::map<std::string, std::string> kJsonOnly{{"Content-Type", "application/json"}};

// The business team id, else the request's own slug; left out when both are empty.
void putTeamSlug(nlohmann::json& body, const std::string& requestSlug) {
    const std::string team = AccountStatus::teamId();
    if (!team.empty())
        body["team_slug"] = team;
    else if (!requestSlug.empty())
        body["team_slug"] = requestSlug;
}

std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text;
    for (const auto& [key, value] : pairs) {
        if (!text.empty())
            text += '&';
        text += Url::encodeQueryKey(key) + "=" + Url::encodeQueryValue(value);
    }
    return text;
}

} // namespace

OvelinServerSDK::OvelinServerSDK(const AuthID& id, const std::string& baseUrl) : m_id(id), m_baseUrl(baseUrl) {
    if (!authManager().oauthTokens(id))
        throw std::runtime_error(kNoCredentials);
}

void OvelinServerSDK::setAuthID(const AuthID& id, const std::string& baseUrl) {
    if (!authManager().contains(id))
        debug("Ovelin::OvelinServerSDK::setAuthID", kNoCredentials);
    std::lock_guard lock(m_mutex);
    m_id = id;
    m_baseUrl = baseUrl;
}

AuthID OvelinServerSDK::authID() const {
    std::lock_guard lock(m_mutex);
    return m_id;
}

std::string OvelinServerSDK::baseUrl() const {
    std::lock_guard lock(m_mutex);
    return m_baseUrl;
}

// ---- tokens -------------------------------------------------------------------

AuthManager::OAuthTokens OvelinServerSDK::accountTokens() const {
    return authManager().getOAuthTokens(authID());
}

secure_string OvelinServerSDK::makeAccessToken() const {
    try {
        return accountTokens().accessToken;
    } catch (const std::exception& e) {
        debug("Ovelin::OvelinServerSDK::makeAccessToken",
              std::string("Unable to fetch authorization tokens. ") + e.what());
        throw std::runtime_error(kNoCredentials);
    }
}

std::map<std::string, std::string> OvelinServerSDK::makeHeaders() const {
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    const secure_string token = makeAccessToken();
    if (!token.empty())
        headers["Authorization"] = "Bearer " + std::string(token.c_str());
    return headers;
}

HttpRequest OvelinServerSDK::refreshTokensReq() const {
    const OAuthClientInfo client = getOAuthClientInfo(kAccountServerRemoteId, "Ovelin");
    const secure_string refresh = accountTokens().refreshToken;
    std::vector<std::pair<std::string, std::string>> pairs{{"grant_type", "refresh_token"},
                                                            {"refresh_token", std::string(refresh.c_str())},
                                                            {"client_id", client.clientId},
                                                            {"client_secret", client.clientSecret}};
    const std::string team = AccountStatus::teamId();
    if (!team.empty())
        pairs.emplace_back("team_slug", team);
    debug("Ovelin::OvelinServerSDK::refreshTokensReq", "building the token renewal request");
    HttpRequest request = makeRequest(baseUrl() + "oauth/refresh/token/?",
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}, nullptr, true,
                                      HttpMethod::POST);
    request.setBody(encodeForm(pairs));
    return request;
}

nlohmann::json OvelinServerSDK::refreshTokens() const {
    const HttpResponse response = HttpClient::performQuery(refreshTokensReq());
    if (response.hasError())
        return {{"error_code", response.getStatusCode()}, {"description", response.getBody()}, {"success", false}};
    const std::string body = response.getBody();
    auto [answer, ok] = JsonUtils::parseSecureJson(secure_string(body.data(), body.size()));
    if (!ok || !answer.is_object())
        answer = secure_json::object();
    if (!answer.contains("error") || !answer.at("error").is_boolean() || answer.at("error").get<bool>())
        return {{"success", false}};
    const secure_json token = answer.contains("token") ? answer.at("token") : secure_json::object();
    return {{"success", authManager().updateServerAuthTokens(authID(), token, true)}};
}

nlohmann::json OvelinServerSDK::refreshTokensIfNeeded(bool force) const {
    std::lock_guard lock(refreshLock());
    if (!authManager().isTokenExpired(authID()) && !force)
        return {{"success", true}};
    const AppState state = Core::instance().getAppState();
    if (SecureSettings::instance().isOpen() || state == AppState::CONFIGURED_BUT_NOT_OPENED ||
        state == AppState::DATA_DOES_NOT_EXIST)
        return refreshTokens();
    if (Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, "Ovelin::OvelinServerSDK::refreshTokensIfNeeded")
            .append("Refresh token called on locked app with db closed.");
    return {{"success", false}};
}

// ---- authenticated builders --------------------------------------------------------

HttpRequest OvelinServerSDK::authenticated(const std::string& path, const nlohmann::json* body, bool refresh,
                                           bool configuredAgent, bool rebuildUrl, const char* logContext) const {
    if (refresh)
        refreshTokensIfNeeded(false);
    const std::string joined = baseUrl() + path;
    if (logContext && body)
        debug(logContext, body->dump());
    return makeRequest(rebuildUrl ? rebuilt(joined) : joined, makeHeaders(), body, configuredAgent,
                       HttpMethod::POST);
}

HttpRequest OvelinServerSDK::addConnectToCloudEventReq(const std::string& event) const {
    const nlohmann::json body{{"team", AccountStatus::teamId()}, {"event", event}};
    return authenticated("/organization/connect/cloud/event/", &body, true, true, true,
                         "Ovelin::OvelinServerSDK::addConnectToCloudEventReq");
}

HttpRequest OvelinServerSDK::fetchMemberEmailsReq(const std::set<std::string>& memberIds) const {
    const nlohmann::json body{{"team", AccountStatus::teamId()},
                              {"members", std::vector<std::string>(memberIds.begin(), memberIds.end())}};
    return authenticated("/api/v1/team/members/ids/", &body, true, false, true,
                         "Ovelin::OvelinServerSDK::fetchMemberEmailsReq");
}

HttpRequest OvelinServerSDK::getLatestAuxServicePolicyReq() const {
    const nlohmann::json body{{"team_slug", AccountStatus::teamId()}};
    return authenticated("/api/v1/policy/services/check/", &body, true, true, true,
                         "Ovelin::OvelinServerSDK::getLatestAuxServicePolicyReq");
}

HttpRequest OvelinServerSDK::passwordRuleReq() const {
    const nlohmann::json body{{"team", AccountStatus::teamId()}};
    return authenticated("api/v1/policy/password/rule/", &body, false, true, false, nullptr);
}

HttpRequest OvelinServerSDK::searchTeamMembers(const std::string& searchValue) const {
    const nlohmann::json body{{"team", AccountStatus::teamId()}, {"search_value", searchValue}};
    return authenticated("/api/v1/team/search/members/", &body, true, false, true,
                         "Ovelin::OvelinServerSDK::searchTeamMembers");
}

HttpRequest OvelinServerSDK::validateTeamEmailsReq(const std::vector<std::string>& emails) const {
    const nlohmann::json body{{"team_slug", AccountStatus::teamId()}, {"emails", emails}};
    return authenticated("/api/v1/team/validate/email/", &body, true, true, true, nullptr);
}

HttpRequest OvelinServerSDK::updateAddonCloudScopesReq(const std::vector<std::string>& scopes) const {
    const nlohmann::json body{{"team", AccountStatus::teamId()}, {"addon_scopes", scopes}};
    return authenticated("/api/v1/policy/update/cloud/scopes/", &body, true, true, true,
                         "Ovelin::OvelinServerSDK::updateAddonCloudScopesReq");
}

HttpRequest OvelinServerSDK::updateBusinessUserProfileReq(const nlohmann::json& profile) const {
    const bool migrated = profile.is_object() && profile.contains("data_migrated")
                              ? profile.at("data_migrated").get<bool>()
                              : false;
    const nlohmann::json body{{"team", AccountStatus::teamId()}, {"data_migrated", migrated}};
    return authenticated("/organization/user/profile/update/", &body, true, true, true,
                         "Ovelin::OvelinServerSDK::updateBusinessUserProfileReq");
}

HttpRequest OvelinServerSDK::updateUserPreferencesReq(const nlohmann::json& preferences) const {
    return authenticated("/api/v1/product/user-preferences/", &preferences, true, false, true,
                         "Ovelin::OvelinServerSDK::updateUserPreferencesReq");
}

HttpRequest OvelinServerSDK::uploadAnalyticsReq(const nlohmann::json& data) const {
    nlohmann::json body = data.is_object() ? data : nlohmann::json::object();
    body["device"] = Config::instance().getDeviceInfo().toJson();
    body["software"] = Config::instance().getSoftwareInfo().toJson();
    return authenticated("/api/v1/product/config/update/", &body, true, false, true,
                         "Ovelin::OvelinServerSDK::uploadAnalyticsReq");
}

HttpRequest OvelinServerSDK::uploadAnonymousEventReq(const nlohmann::json& data) {
    nlohmann::json body = data.is_object() ? data : nlohmann::json::object();
    body["device"] = Config::instance().getDeviceInfo().toJson();
    debug("Ovelin::OvelinServerSDK::uploadAnonymousEventReq", body.dump());
    return makeRequest(rebuilt(accountServerBaseUrl() + "/api/v1/product/config/update/anonymous/"), kJsonOnly,
                       &body, false, HttpMethod::POST);
}

HttpRequest OvelinServerSDK::settingsReq() const {
    refreshTokensIfNeeded(false);
    return makeRequest(rebuilt(baseUrl() + "/ovelin/settings/"), makeHeaders(), nullptr, false, HttpMethod::GET);
}

HttpRequest OvelinServerSDK::serverTimeReq() {
    return makeRequest(rebuilt(accountServerBaseUrl() + "ovelin/server/time/"), {}, nullptr, true, HttpMethod::GET);
}

HttpRequest OvelinServerSDK::checkDeleteEligibilityReq() const {
    return authenticated("gdpr/verify/user/check/", nullptr, true, true, false, nullptr);
}

HttpRequest OvelinServerSDK::deleteAccountReq() const {
    return authenticated("gdpr/verify/user/account/delete/", nullptr, true, true, false, nullptr);
}

HttpRequest OvelinServerSDK::accountDetailsReq() const {
    return authenticated("gdpr/verify/user/account/details/", nullptr, true, true, false, nullptr);
}

HttpRequest OvelinServerSDK::checkForUpdatedReq(const std::string& after, const std::string& accessToken) {
    const CoreConfigurator::UpdateInfo info = Core::instance().coreConfigurator().getUpdateInfo();
    Url url(info.serverUrl.empty() ? std::string(kDefaultAlertBase) : info.serverUrl + "ovelin/alert/");
    url.addQuery("package", info.appPackageId);
    url.addQuery("os", info.osNameVersion);
    url.addQuery("version", info.appVersion);
    url.addQuery("version_code", info.appVersionCode);
    url.addQuery("language", info.appSystemLanguage);
    url.addQuery("after", after);
    url.addQuery("country", info.country);
    url.addQuery("arch", Config::instance().getDeviceInfo().toJson().value("arch", std::string()));
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    if (!accessToken.empty())
        headers["Authorization"] = "Bearer " + accessToken;
    else
        debug("Ovelin::OvelinServerSDK::checkForUpdatedReq",
              "hitting Alert API : " + url.toString() + "in an unauthorized mode");
    return makeRequest(url.toString(), headers, nullptr, true, HttpMethod::GET);
}

// ---- sign-in family -----------------------------------------------------------------

HttpRequest OvelinServerSDK::signInReq(const SignInRequest& request) {
    nlohmann::json body{{"device", Config::instance().getDeviceInfo().toJson()},
                        {"email", request.email},
                        {"registered", request.registered},
                        {"business_registration", request.businessRegistration},
                        {"alphanum_otp", request.alphanumOtp},
                        {"password_recovery", request.passwordRecovery},
                        {"aux_auth_otp_request", request.auxAuthOtpRequest}};
    putTeamSlug(body, request.teamSlug);
    return makeRequest(accountServerBaseUrl() + "api/v1/user/signin/", kJsonOnly, &body, true, HttpMethod::POST);
}

namespace {

nlohmann::json socialBody(const SocialSignInRequest& request) {
    return {{"device", Config::instance().getDeviceInfo().toJson()},
            {"userid", request.userId},
            {"email", request.email},
            {"name", request.name},
            {"authtoken", request.authToken},
            {"registered", request.registered},
            {"client_id", getOAuthClientInfo(kAccountServerRemoteId, "Ovelin").clientId}};
}

} // namespace

HttpRequest OvelinServerSDK::signInWithGoogleReq(const SocialSignInRequest& request) {
    nlohmann::json body = socialBody(request);
    putTeamSlug(body, "");
    return makeRequest(accountServerBaseUrl() + "api/v1/user/signin/google/", kJsonOnly, &body, true,
                       HttpMethod::POST);
}

HttpRequest OvelinServerSDK::signInWithAppleReq(const SocialSignInRequest& request) {
    const nlohmann::json body = socialBody(request);
    return makeRequest(accountServerBaseUrl() + "api/v1/user/signin/apple/", kJsonOnly, &body, true,
                       HttpMethod::POST);
}

HttpRequest OvelinServerSDK::verifyOtpReq(const OtpVerificationRequest& request) {
    nlohmann::json body{{"device", Config::instance().getDeviceInfo().toJson()},
                        {"first_name", request.firstName},
                        {"last_name", request.lastName},
                        {"email", request.email},
                        {"name", request.name},
                        {"otp", request.code},
                        {"client_id", getOAuthClientInfo(kAccountServerRemoteId, "Ovelin").clientId},
                        {"password_recovery", request.passwordRecovery},
                        {"is_mdm_device", request.managedDevice}};
    putTeamSlug(body, request.teamSlug);
    return makeRequest(accountServerBaseUrl() + "api/v1/user/verify/otp/", kJsonOnly, &body, true,
                       HttpMethod::POST);
}

HttpRequest OvelinServerSDK::authUpdateReq() {
    const secure_string legacy =
        SecureSettings::instance().getSecureValueForKey("ACCOUNT_AUTH_TOKEN", "", "primary", "local");
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    if (!legacy.empty())
        headers["Authorization"] = "Token " + std::string(legacy.c_str());
    const nlohmann::json body{{"software", Config::instance().getSoftwareInfo().toJson()},
                              {"device", Config::instance().getDeviceInfo().toJson()},
                              {"client_id", getOAuthClientInfo(kAccountServerRemoteId, "Ovelin").clientId}};
    return makeRequest(accountServerBaseUrl() + "api/v1/user/auth/update/", headers, &body, true, HttpMethod::POST);
}

OvelinServerSDK& accountServerSdk() {
    static OvelinServerSDK* sdk = new OvelinServerSDK;
    return *sdk;
}

} // namespace Ovelin
