#include "sync/clients/DropboxSDK.h"

#include "network/HttpClient.h"
#include "sync/clients/DropboxParser.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace Ovelin {

using nlohmann::json;

namespace {

constexpr int dropboxRemoteID = 2;

// The host part of a configured Dropbox address that may end with the API
// version ("https://api.example/2/" gives "https://api.example").
std::string hostOf(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    if (url.size() >= 2 && url.compare(url.size() - 2, 2, "/2") == 0)
        url.erase(url.size() - 2);
    return url;
}

std::string plain(const secure_string& text) {
    return std::string(text.data(), text.size());
}

// list_folder and create_folder: the empty path is the top of the app folder.
std::string folderPath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    return "/" + path;
}

// Files always have a path of their own: "" becomes "/".
std::string filePath(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    return "/" + path;
}

// Header values must stay ASCII: anything else is written as \u escapes.
std::string headerJson(const json& value) {
    return value.dump(-1, ' ', true);
}

HttpRequest jsonPost(const std::string& url, CloudSDK::Headers headers, const json& body) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders(headers);
    request.setBody(body.dump());
    request.setMethod(HttpMethod::POST);
    return request;
}

HttpRequest formPost(const std::string& url, const std::string& form) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders({{"Content-Type", "application/x-www-form-urlencoded"}});
    request.setBody(form);
    request.setMethod(HttpMethod::POST);
    return request;
}

} // namespace

DropboxSDK::DropboxSDK(const AuthID& id, std::string baseUrl) : CloudSDK(id, std::move(baseUrl)) {}

std::string DropboxSDK::tokenUrl() {
    return hostOf(CloudSettings::value(CloudSettings::kDropboxApiUrl)) + "/oauth2/token";
}

std::string DropboxSDK::accountUrl() {
    return hostOf(CloudSettings::value(CloudSettings::kDropboxApiUrl)) + "/2/users/get_current_account";
}

std::string DropboxSDK::contentUrl(const std::string& operation) {
    return hostOf(CloudSettings::value(CloudSettings::kDropboxContentUrl)) + "/2/files/" + operation;
}

std::string DropboxSDK::authPageUrl() {
    std::string page = CloudSettings::value(CloudSettings::kDropboxAuthUrl);
    const std::string path = "/oauth2/authorize";
    while (!page.empty() && page.back() == '/')
        page.pop_back();
    if (page.size() < path.size() || page.compare(page.size() - path.size(), path.size(), path) != 0)
        page += path;
    return page;
}

HttpRequest DropboxSDK::createFolderReq(const std::string& folder) {
    refreshTokens();
    const json body = {{"autorename", false}, {"path", folderPath(folder)}};
    HttpRequest request = jsonPost(baseUrl + "files/create_folder", getDefaultHeaders(), body);
    Headers headers = request.getHeaders();
    headers["Content-Length"] = std::to_string(body.dump().size());
    request.setHeaders(headers);
    return request;
}

HttpRequest DropboxSDK::folderMetaReq(const std::string& folder) {
    refreshTokens();
    const json body = {{"include_deleted", false},
                       {"include_has_explicit_shared_members", false},
                       {"include_media_info", false},
                       {"path", folderPath(folder)},
                       {"recursive", false}};
    return jsonPost(baseUrl + "files/list_folder", getDefaultHeaders(), body);
}

HttpRequest DropboxSDK::fileMetaReq(const std::string& file) {
    refreshTokens();
    const json body = {{"include_deleted", false},
                       {"include_has_explicit_shared_members", false},
                       {"include_media_info", false},
                       {"path", filePath(file)}};
    return jsonPost(baseUrl + "files/get_metadata", getDefaultHeaders(), body);
}

HttpRequest DropboxSDK::downloadReq(const std::string& file, const std::string& localPath) {
    refreshTokens();
    HttpRequest request;
    request.setUrl(contentUrl("download"));
    Headers headers;
    headers["Authorization"] = plain(getBearerToken());
    headers["Dropbox-API-Arg"] = headerJson({{"path", filePath(file)}});
    request.setHeaders(headers);
    request.setFilePath(localPath);
    request.setMethod(HttpMethod::GET);
    return request;
}

HttpRequest DropboxSDK::uploadReq(const std::string& localPath, const std::string& remote) {
    refreshTokens();
    HttpRequest request;
    request.setUrl(contentUrl("upload"));
    Headers headers = getDefaultHeaders();
    headers["Content-Type"] = "application/octet-stream";
    headers["Dropbox-API-Arg"] = headerJson(
        {{"autorename", true}, {"mode", "overwrite"}, {"mute", false}, {"path", filePath(remote)}});
    request.setHeaders(headers);
    // No body text: the client sends the whole local file.
    request.setFilePath(localPath);
    request.setMethod(HttpMethod::POST);
    return request;
}

HttpRequest DropboxSDK::deleteReq(const std::string& remote) {
    refreshTokens();
    return jsonPost(baseUrl + "files/delete_v2", getDefaultHeaders(), {{"path", remote}});
}

HttpRequest DropboxSDK::refreshAuthReq() {
    Url form;
    form.addQuery("grant_type", "refresh_token");
    form.addQuery("refresh_token", plain(getOAuthTokens().refreshToken));
    form.addQuery("client_id", clientInfo.clientId);
    form.addQuery("client_secret", clientInfo.clientSecret);
    // The built text is "?" and the encoded pairs.
    return formPost(tokenUrl(), form.toString().substr(1));
}

void DropboxSDK::refreshTokens() {
    refreshExpiringToken(
        [](const HttpResponse& response) {
            return DropboxParser().parseAdaptor(response, ParserState::TokenRefresh);
        },
        // Dropbox's refresh answer carries no refresh token: the stored one stays valid.
        [this](secure_json& answer) { answer["refresh_token"] = getOAuthTokens().refreshToken; });
}

HttpRequest DropboxSDK::userInfoReq() {
    refreshTokens();
    AuthInfo credentials;
    credentials.oauth = getOAuthTokens();
    return userInfoReq(credentials);
}

HttpRequest DropboxSDK::userInfoReq(const AuthInfo& credentials) {
    secure_string bearer("Bearer ");
    bearer += credentials.oauth.accessToken;
    HttpRequest request;
    request.setUrl(accountUrl());
    request.setHeaders({{"Authorization", plain(bearer)}, {"Content-Type", "application/json"}});
    request.setMethod(HttpMethod::POST);
    return request;
}

secure_json DropboxSDK::authLink(const OAuthClientInfo& client) {
    Url link(authPageUrl());
    link.addQuery("response_type", "code");
    link.addQuery("client_id", client.clientId);
    link.addQuery("redirect_uri", client.redirectUri);
    link.addQuery("force_reapprove", "true");
    link.addQuery("state", authState);
    link.addQuery("token_access_type", "offline");
    link.addQuery("code_challenge", generateCodeChallenge());
    link.addQuery("code_challenge_method", "S256");
    secure_json result = secure_json::object();
    result["success"] = true;
    const std::string& text = link.toString();
    result["auth_url"] = secure_string(text.data(), text.size());
    return result;
}

HttpRequest DropboxSDK::authTokenFromCodeReq(const std::string& code) {
    const OAuthClientInfo client = getOAuthClientInfo(dropboxRemoteID, "Ovelin");
    // Every value is escaped, so a code taken from the redirect address cannot
    // add pairs of its own to the form; the service's codes and the verifier
    // are made of characters that escaping leaves as they are.
    std::string form = "code=" + HttpClient::urlEscape(code);
    form += "&grant_type=authorization_code";
    form += "&client_id=" + HttpClient::urlEscape(client.clientId);
    form += "&code_verifier=" + HttpClient::urlEscape(plain(codeVerifier));
    form += "&redirect_uri=" + HttpClient::urlEscape(client.redirectUri);
    return formPost(tokenUrl(), form);
}

} // namespace Ovelin
