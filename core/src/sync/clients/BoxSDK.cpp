#include "sync/clients/BoxSDK.h"

#include "network/HttpClient.h"
#include "sync/clients/BoxParser.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace Ovelin {

using nlohmann::json;

namespace {

constexpr int boxRemoteID = 6;

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A configured endpoint that may be given as the host alone or as the whole address.
std::string endpoint(const char* key, const std::string& path) {
    std::string url = withoutTrailingSlashes(CloudSettings::value(key));
    if (!endsWith(url, path))
        url += path;
    return url;
}

std::string plain(const secure_string& text) {
    return std::string(text.data(), text.size());
}

HttpRequest formPost(const std::string& url, Url& form) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders({{"Content-Type", "application/x-www-form-urlencoded"}});
    // The built text is "?" and the encoded pairs.
    request.setBody(form.toString().substr(1));
    request.setMethod(HttpMethod::POST);
    return request;
}

HttpRequest withHeaders(const std::string& url, const CloudSDK::Headers& headers, HttpMethod method) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders(headers);
    request.setMethod(method);
    return request;
}

} // namespace

BoxSDK::BoxSDK(const AuthID& id, std::string baseUrl) : CloudSDK(id, std::move(baseUrl)) {}

std::string BoxSDK::tokenUrl() {
    return endpoint(CloudSettings::kBoxTokenUrl, "/oauth2/token");
}

std::string BoxSDK::accountUrl() {
    std::string api = withoutTrailingSlashes(CloudSettings::value(CloudSettings::kBoxApiUrl));
    if (endsWith(api, "/2.0"))
        api.erase(api.size() - 4);
    return api + "/2.0/users/me";
}

std::string BoxSDK::uploadUrl() {
    return endpoint(CloudSettings::kBoxUploadUrl, "/api/2.0") + "/files/";
}

std::string BoxSDK::authPageUrl() {
    return endpoint(CloudSettings::kBoxAuthUrl, "/api/oauth2/authorize");
}

HttpRequest BoxSDK::createFolderReq(const std::string& name) {
    refreshTokens();
    const json body = {{"name", name}, {"parent", {{"id", "0"}}}, {"sync_state", "synced"}};
    HttpRequest request = withHeaders(baseUrl + "folders", getDefaultHeaders(), HttpMethod::POST);
    request.setBody(body.dump());
    return request;
}

HttpRequest BoxSDK::folderMetaReq(const std::string& folderId) {
    refreshTokens();
    // One page of at most 1000 entries; further pages are never asked for.
    return withHeaders(baseUrl + "folders/" + folderId + "/items?limit=1000", getDefaultHeaders(),
                       HttpMethod::GET);
}

HttpRequest BoxSDK::fileMetaReq(const std::string& fileId) {
    refreshTokens();
    return withHeaders(baseUrl + "files/" + fileId, getDefaultHeaders(), HttpMethod::GET);
}

HttpRequest BoxSDK::downloadReq(const std::string& fileId, const std::string& localPath) {
    refreshTokens();
    HttpRequest request = withHeaders(baseUrl + "files/" + fileId + "/content",
                                      {{"Authorization", plain(getBearerToken())}}, HttpMethod::GET);
    request.setFilePath(localPath);
    return request;
}

HttpRequest BoxSDK::uploadReq(const std::string& fileId, const std::string& bodyPath) {
    refreshTokens();
    Headers headers = getDefaultHeaders();
    headers["Content-Type"] = std::string("multipart/form-data; boundary=") + boundary;
    const std::string url = uploadUrl() + (fileId.empty() ? std::string("content") : fileId + "/content");
    HttpRequest request = withHeaders(url, headers, HttpMethod::POST);
    // No body text: the client sends the whole body file.
    request.setFilePath(bodyPath);
    return request;
}

HttpRequest BoxSDK::deleteReq(const std::string& folderId) {
    refreshTokens();
    Url url(baseUrl + "folders/" + folderId);
    url.addQuery("recursive", "true");
    return withHeaders(url.toString(), getDefaultHeaders(), HttpMethod::DELETE);
}

HttpRequest BoxSDK::refreshAuthReq() {
    Url form;
    {
        const OAuthTokens tokens = getOAuthTokens();
        form.addQuery("grant_type", "refresh_token");
        form.addQuery("refresh_token", plain(tokens.refreshToken));
    }
    form.addQuery("client_id", clientInfo.clientId);
    form.addQuery("client_secret", clientInfo.clientSecret);
    form.addQuery("redirect_uri", clientInfo.redirectUri);
    return formPost(tokenUrl(), form);
}

void BoxSDK::refreshTokens() {
    // Box answers a refresh with a new refresh token as well; both replace the stored ones.
    refreshExpiringToken([](const HttpResponse& response) {
        return BoxParser().parseAdaptor(response, ParserState::TokenRefresh);
    });
}

HttpRequest BoxSDK::userInfoReq() {
    refreshTokens();
    const OAuthTokens tokens = getOAuthTokens();
    return userInfoReq(tokens);
}

HttpRequest BoxSDK::userInfoReq(const OAuthTokens& tokens) {
    secure_string bearer("Bearer ");
    bearer += tokens.accessToken;
    return withHeaders(accountUrl(), {{"Authorization", plain(bearer)}, {"Content-Type", "application/json"}},
                       HttpMethod::GET);
}

secure_json BoxSDK::authLink(const OAuthClientInfo& client) {
    Url link(authPageUrl());
    link.addQuery("response_type", "code");
    link.addQuery("client_id", client.clientId);
    link.addQuery("redirect_uri", client.redirectUri);
    link.addQuery("force_reapprove", "true");
    link.addQuery("state", authState);
    link.addQuery("token_access_type", "offline");
    secure_json result = secure_json::object();
    result["success"] = true;
    const std::string& text = link.toString();
    result["auth_url"] = secure_string(text.data(), text.size());
    return result;
}

HttpRequest BoxSDK::authTokenFromCodeReq(const std::string& code) {
    const OAuthClientInfo client = getOAuthClientInfo(boxRemoteID, "Ovelin");
    Url form;
    form.addQuery("code", code);
    form.addQuery("client_id", client.clientId);
    form.addQuery("client_secret", client.clientSecret);
    form.addQuery("grant_type", "authorization_code");
    return formPost(tokenUrl(), form);
}

} // namespace Ovelin
