#include "sync/clients/OneDriveSDK.h"

#include "foundation/Config.h"
#include "network/HttpClient.h"
#include "security/AuthManager.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <utility>
#include <vector>

namespace Ovelin {

namespace {

constexpr const char* kBaseScopes = "User.Read+Files.ReadWrite.AppFolder+offline_access+Sites.ReadWrite.All";
// Carried by every sign-in address; nothing reads it back.
constexpr const char* kSignInState = "ovelin-sign-in";
constexpr const char* kFormType = "application/x-www-form-urlencoded";

std::string identityUrl(bool organizations, const char* endpoint) {
    return CloudSettings::value(CloudSettings::kMicrosoftLoginUrl) +
           (organizations ? "/organizations/oauth2/v2.0/" : "/common/oauth2/v2.0/") + endpoint;
}

std::string plain(const secure_string& text) {
    return std::string(text.begin(), text.end());
}

// A form body: the fields as query entries of an empty address, without the leading "?".
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    Url form;
    for (const auto& [key, value] : fields)
        form.addQuery(key, value);
    const std::string text = form.toString();
    return !text.empty() && text.front() == '?' ? text.substr(1) : text;
}

HttpRequest formPost(const std::string& address, const std::string& body, bool trace) {
    HttpRequest request;
    request.setUrl(address);
    request.setHeaders({{"Content-Type", kFormType}});
    request.setMethod(HttpMethod::POST);
    request.setBody(body);
    if (trace)
        request.setDebug(true);
    return request;
}

std::string joinedScopes(const nlohmann::json& list) {
    std::string text;
    if (!list.is_array())
        return text;
    for (const nlohmann::json& entry : list)
        text += "+" + entry.get<std::string>();
    return text;
}

} // namespace

OneDriveSDK::OneDriveSDK(const AuthID& id, std::string baseUrl) : CloudSDK(id, std::move(baseUrl)) {}

std::string OneDriveSDK::graphUrl() {
    return CloudSettings::value(CloudSettings::kGraphUrl) + "/v1.0";
}

std::string OneDriveSDK::appRootUrl() {
    return graphUrl() + "/me/drive/special/approot";
}

CloudSDK::Headers OneDriveSDK::getDefaultHeaders() const {
    Headers headers = CloudSDK::getDefaultHeaders();
    if (isvUserAgent)
        headers["User-Agent"] = "ISV|Marlo|Ovelin/" + Config::instance().getAppVersion();
    return headers;
}

HttpRequest OneDriveSDK::graphRequest(const std::string& address, HttpMethod method, bool trace) const {
    HttpRequest request;
    request.setUrl(address);
    request.setHeaders(getDefaultHeaders());
    request.setMethod(method);
    if (trace && enableErrorDetails)
        request.setDebug(true);
    return request;
}

HttpRequest OneDriveSDK::createFolderReq(const std::string& name) {
    refreshTokens();
    HttpRequest request = graphRequest(baseUrl + "/children", HttpMethod::POST, true);
    request.setBody(nlohmann::json{{"@microsoft.graph.conflictBehavior", "replace"},
                                   {"folder", nlohmann::json::object()},
                                   {"name", name}}
                        .dump());
    return request;
}

HttpRequest OneDriveSDK::folderMetaReq(const std::string&) {
    refreshTokens();
    return graphRequest(baseUrl, HttpMethod::GET, true);
}

HttpRequest OneDriveSDK::fileMetaReq(const std::string&) {
    refreshTokens();
    return graphRequest(baseUrl + "/children", HttpMethod::GET, true);
}

HttpRequest OneDriveSDK::downloadReq(const std::string& path, const std::string& localPath) {
    refreshTokens();
    HttpRequest request = graphRequest(baseUrl + ":" + path + ":/content", HttpMethod::GET, true);
    request.setFilePath(localPath);
    return request;
}

HttpRequest OneDriveSDK::uploadReq(const std::string& localPath, const std::string& sessionUrl) {
    refreshTokens();
    const auto size = static_cast<unsigned long long>(FileUtils::getFileSize(localPath));
    HttpRequest request = graphRequest(sessionUrl, HttpMethod::PUT, true);
    Headers headers = getDefaultHeaders();
    // The session address carries its own authorisation.
    headers.erase("Authorization");
    headers["Content-Type"] = "application/octet-stream";
    headers["Content-Length"] = std::to_string(size);
    headers["Content-Range"] =
        "bytes 0-" + std::to_string(size == 0 ? 0 : size - 1) + "/" + std::to_string(size);
    request.setHeaders(headers);
    request.setFilePath(localPath);
    return request;
}

HttpRequest OneDriveSDK::deleteReq(const std::string& itemId) {
    refreshTokens();
    return graphRequest(graphUrl() + "/me/drive/items/" + itemId, HttpMethod::DELETE, true);
}

HttpRequest OneDriveSDK::createUploadSessionReq(const std::string& path) {
    refreshTokens();
    HttpRequest request = graphRequest(baseUrl + ":" + path + ":/createUploadSession", HttpMethod::POST, true);
    const std::string name = !path.empty() && path.front() == '/' ? path.substr(1) : path;
    request.setBody(
        nlohmann::json{{"item", {{"@microsoft.graph.conflictBehavior", "replace"}, {"name", name}}}}.dump());
    return request;
}

HttpRequest OneDriveSDK::uploadContentReq(const std::string& name, const std::string& text) {
    refreshTokens();
    HttpRequest request = graphRequest(baseUrl + ":/" + name + ":/content", HttpMethod::PUT, true);
    Headers headers = getDefaultHeaders();
    headers["Content-Type"] = "application/octet-stream";
    request.setHeaders(headers);
    request.setBody(text);
    return request;
}

HttpRequest OneDriveSDK::createFolderByPathReq(const std::string& address) {
    refreshTokens();
    HttpRequest request = graphRequest(address, HttpMethod::PATCH, false);
    request.setBody(
        nlohmann::json{{"@microsoft.graph.conflictBehavior", "replace"}, {"folder", nlohmann::json::object()}}
            .dump());
    return request;
}

HttpRequest OneDriveSDK::driveItemPath(const std::string& itemId, const std::string& driveId) {
    return graphRequest(baseUrl + "/drives/" + driveId + "/items/" + itemId, HttpMethod::GET, true);
}

HttpRequest OneDriveSDK::makeRequest(const std::string& address, HttpMethod method, const nlohmann::json& body) {
    refreshTokens();
    HttpRequest request = graphRequest(address, method, true);
    if (!body.is_null() && !((body.is_object() || body.is_array()) && body.empty()))
        request.setBody(body.dump());
    return request;
}

HttpRequest OneDriveSDK::getMyDriveReq() {
    return graphRequest(baseUrl + "/me/drive", HttpMethod::GET, false);
}

HttpRequest OneDriveSDK::getMyDriveChildrenReq(const std::string& itemId) {
    refreshTokens();
    const std::string tail = itemId.empty() ? "/root/children" : "/items/" + itemId + "/children";
    return graphRequest(baseUrl + "/me/drive" + tail, HttpMethod::GET, false);
}

HttpRequest OneDriveSDK::userInfoReq() {
    refreshTokens();
    return userInfoReqWithTokens(getOAuthTokens(), false);
}

HttpRequest OneDriveSDK::userInfoReqWithTokens(const OAuthTokens& tokens, bool trace) {
    HttpRequest request;
    request.setUrl(graphUrl() + "/me/");
    request.setHeaders({{"Authorization", "Bearer " + plain(tokens.accessToken)}, {"Content-Type", "application/json"}});
    request.setMethod(HttpMethod::GET);
    if (trace)
        request.setDebug(true);
    return request;
}

HttpRequest OneDriveSDK::refreshAuthReq() {
    const OAuthTokens tokens = getOAuthTokens();
    const OAuthClientInfo& client = getClientInfo();
    std::vector<std::pair<std::string, std::string>> fields = {
        {"grant_type", "refresh_token"}, {"refresh_token", plain(tokens.refreshToken)}, {"client_id", client.clientId}};
    // An app signed in natively is a public client: it has no secret to send.
    if (!tokens.isNativeAuth)
        fields.emplace_back("client_secret", client.clientSecret);
    fields.emplace_back("redirect_uri", client.redirectUri);
    return formPost(identityUrl(false, "token/"), formBody(fields), true);
}

void OneDriveSDK::refreshTokens() {
    refreshExpiringToken(
        [](const HttpResponse& response) {
            OneDriveParser parser;
            return parser.parseAdaptor(response, ParserState::TokenRefresh);
        },
        [this](secure_json& answer) { answer["is_native_auth"] = getOAuthTokens().isNativeAuth; });
}

HttpRequest OneDriveSDK::authTokenFromCodeReq(const std::string& code, bool organizations, bool trace) {
    const OAuthClientInfo client =
        getOAuthClientInfo(organizations ? RemoteID::OneDriveTeam : RemoteID::OneDrive, "Ovelin");
    const std::string body = formBody({{"code", code},
                                       {"client_id", client.clientId},
                                       {"client_secret", client.clientSecret},
                                       {"code_verifier", plain(CloudSDK::codeVerifier)},
                                       {"redirect_uri", client.redirectUri},
                                       {"grant_type", "authorization_code"}});
    return formPost(identityUrl(organizations, "token/"), body, trace);
}

std::string OneDriveSDK::teamScopes(const nlohmann::json& options) {
    const nlohmann::json policy =
        options.is_object() ? options.value("policy_data", nlohmann::json::object()) : nlohmann::json::object();
    if (policy.value("is_cloud_scope_enabled", false))
        return joinedScopes(policy.value("cloud_scopes", nlohmann::json::array()));
    std::string scopes = "+Team.ReadBasic.All+User.ReadBasic.All+Channel.ReadBasic.All";
    bool teamsOrSites = false;
    for (const nlohmann::json& place : policy.value("allowed_vault_location", nlohmann::json::array()))
        teamsOrSites = teamsOrSites || (place.is_string() && (place == "teams" || place == "sites"));
    if (!(policy.value("is_vault_location_enabled", false) && !teamsOrSites))
        scopes += "+Group.Read.All";
    return scopes;
}

std::string OneDriveSDK::additionalScopes(const nlohmann::json& options) {
    return joinedScopes(options.is_object() ? options.value("additional_scopes", nlohmann::json::array())
                                            : nlohmann::json::array());
}

nlohmann::json OneDriveSDK::getAuthUrl(const OAuthClientInfo& client, bool business, const nlohmann::json& options) {
    std::string scopes = kBaseScopes;
    if (business)
        scopes += teamScopes(options) + additionalScopes(options);
    const std::string address = identityUrl(business, "authorize?") + "&client_id=" + client.clientId +
                                "&scope=" + scopes + "&redirect_uri=" + client.redirectUri +
                                "&response_type=code&state=" + kSignInState + "&prompt=select_account" +
                                "&code_challenge=" + CloudSDK::generateCodeChallenge() +
                                "&code_challenge_method=S256";
    return {{"success", true}, {"auth_url", address}, {"scopes", StringUtils::split(scopes, '+', -1)}};
}

} // namespace Ovelin
