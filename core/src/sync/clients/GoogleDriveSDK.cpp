#include "sync/clients/GoogleDriveSDK.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/clients/GoogleDriveParser.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"

namespace Ovelin {

namespace {

constexpr const char* kOrderByNewest = "?orderBy=modifiedTime%20desc";
constexpr const char* kNotTrashed = " and trashed = false ";
constexpr const char* kFileMetaFields =
    "kind,id,name,mimeType,size,md5Checksum,trashed,properties,modifiedTime,capabilities";
// Google hands the state back with the code; nothing is read from it.
constexpr const char* kSignInState = "ovelin_google_signin";

std::string plain(const secure_string& text) {
    return std::string(text.data(), text.size());
}

std::string withTrailingSlash(std::string text) {
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

// The text of a form body: the entries' query encoding without the leading "?".
std::string formText(Url& form) {
    const std::string& text = form.toString();
    return !text.empty() && text.front() == '?' ? text.substr(1) : text;
}

HttpRequest formPost(const std::string& url, const std::string& body) {
    HttpRequest request;
    request.setUrl(url);
    request.setMethod(HttpMethod::POST);
    request.setHeaders({{"Content-Type", "application/x-www-form-urlencoded"}});
    request.setBody(body);
    return request;
}

// Drive ids are letters, digits, "-" and "_"; anything else is escaped so
// that an odd id can never reach into the query of the address.
std::string itemPath(const std::string& fileId) {
    return GoogleDriveSDK::filesEndpoint() + HttpClient::urlEscape(fileId);
}

void logDebugNumber(const char* context, int number) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(number);
}

} // namespace

GoogleDriveSDK::GoogleDriveSDK(const AuthID& id, std::string baseUrl) : CloudSDK(id, std::move(baseUrl)) {}

std::string GoogleDriveSDK::filesEndpoint() {
    return withTrailingSlash(CloudSettings::value(CloudSettings::kGoogleDriveApiUrl)) + "files/";
}

std::string GoogleDriveSDK::aboutEndpoint() {
    return withTrailingSlash(CloudSettings::value(CloudSettings::kGoogleDriveApiUrl)) + "about";
}

std::string GoogleDriveSDK::uploadEndpoint() {
    return withTrailingSlash(CloudSettings::value(CloudSettings::kGoogleUploadUrl)) + "files";
}

std::string GoogleDriveSDK::authEndpoint() {
    return CloudSettings::value(CloudSettings::kGoogleAuthUrl);
}

std::string GoogleDriveSDK::tokenEndpoint() {
    return CloudSettings::value(CloudSettings::kGoogleTokenUrl);
}

void GoogleDriveSDK::addSpaceEntries(Url& url, bool withAllDrives) const {
    if (!sharedDrives) {
        url.addQuery("spaces", "appDataFolder");
        return;
    }
    url.addQuery("spaces", accessFlags.count("has_appdata_access") ? "drive,appDataFolder" : "drive");
    url.addQuery("supportsAllDrives", "true");
    if (withAllDrives) {
        url.addQuery("corpora", "allDrives");
        url.addQuery("includeItemsFromAllDrives", "true");
    }
}

void GoogleDriveSDK::addSharedDriveFlag(Url& url) const {
    if (sharedDrives)
        url.addQuery("supportsAllDrives", "true");
}

HttpRequest GoogleDriveSDK::createFolderReq(const std::string& name) {
    refreshTokens();
    const nlohmann::json body = {{"mimeType", "application/vnd.google-apps.folder"},
                                 {"name", name},
                                 {"parents", nlohmann::json::array({"appDataFolder"})},
                                 {"properties", {{"created_by", "Ovelin"}}}};
    HttpRequest request;
    request.setUrl(filesEndpoint());
    request.setMethod(HttpMethod::POST);
    request.setHeaders(getDefaultHeaders());
    request.setBody(body.dump());
    return request;
}

HttpRequest GoogleDriveSDK::folderMetaReq(const std::string& folderId) {
    refreshTokens();
    Url url(filesEndpoint() + kOrderByNewest);
    url.addQuery("q", inParentsClause(folderId) + kNotTrashed);
    url.addQuery("fields", "*");
    addSpaceEntries(url, true);
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::fileMetaReq(const std::string& fileId) {
    refreshTokens();
    Url url(itemPath(fileId));
    url.addQuery("fields", kFileMetaFields);
    addSpaceEntries(url, false);
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::downloadReq(const std::string& fileId, const std::string& localPath) {
    refreshTokens();
    Url url(itemPath(fileId));
    url.addQuery("alt", "media");
    addSharedDriveFlag(url);
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders({{"Authorization", plain(getBearerToken())}});
    request.setFilePath(localPath);
    return request;
}

HttpRequest GoogleDriveSDK::uploadReq(const std::string& bodyPath, const std::string& fileId) {
    refreshTokens();
    const bool creation = fileId.empty();
    Url url(creation ? uploadEndpoint() : uploadEndpoint() + "/" + HttpClient::urlEscape(fileId));
    url.addQuery("uploadType", creation ? "multipart" : "media");
    url.addQuery("fields", "*");
    addSharedDriveFlag(url);
    CloudSDK::Headers headers{{"Authorization", plain(getBearerToken())}};
    if (creation)
        headers["Content-Type"] = std::string("multipart/related; boundary=") + kBoundary;
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::POST);
    request.setHeaders(headers);
    request.setFilePath(bodyPath);
    return request;
}

HttpRequest GoogleDriveSDK::deleteReq(const std::string& fileId) {
    refreshTokens();
    Url url(itemPath(fileId));
    addSharedDriveFlag(url);
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::DELETE);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::appDataFilesReq() {
    refreshTokens();
    Url url(filesEndpoint() + kOrderByNewest);
    url.addQuery("q", inParentsClause("appDataFolder") + kNotTrashed);
    url.addQuery("spaces", "appDataFolder");
    url.addQuery("fields", "*");
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::itemByUrlReq(const std::string& address) {
    refreshTokens();
    Url url(address);
    url.addQuery("fields", "*");
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::fileByNameReq(const std::string& parentId, const std::string& name) {
    refreshTokens();
    Url url(filesEndpoint() + kOrderByNewest);
    url.addQuery("q", inParentsClause(parentId) + " and name = '" + escapeDriveQueryText(name) + "'" +
                          kNotTrashed);
    url.addQuery("fields", "*");
    addSpaceEntries(url, true);
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders(getDefaultHeaders());
    return request;
}

HttpRequest GoogleDriveSDK::userInfoReq() {
    refreshTokens();
    return userInfoReqWithTokens(getOAuthTokens());
}

HttpRequest GoogleDriveSDK::userInfoReqWithTokens(const OAuthTokens& tokens) {
    Url url(aboutEndpoint());
    url.addQuery("fields", "user");
    secure_string bearer("Bearer ");
    bearer += tokens.accessToken;
    HttpRequest request;
    request.setUrl(url.toString());
    request.setMethod(HttpMethod::GET);
    request.setHeaders({{"Authorization", plain(bearer)}, {"cache-control", "no-cache"}});
    return request;
}

HttpRequest GoogleDriveSDK::refreshAuthReq() {
    logDebugNumber("Ovelin::GoogleDriveSDK::refreshAuthReq", 122);
    Url form;
    form.addQuery("client_id", clientInfo.clientId);
    form.addQuery("client_secret", clientInfo.clientSecret);
    {
        OAuthTokens tokens = getOAuthTokens();
        form.addQuery("refresh_token", plain(tokens.refreshToken));
    }
    form.addQuery("grant_type", "refresh_token");
    return formPost(tokenEndpoint(), formText(form));
}

void GoogleDriveSDK::refreshTokens() {
    refreshExpiringToken(
        [](const HttpResponse& response) {
            GoogleDriveParser parser;
            return parser.parseAdaptor(response, ParserState::TokenRefresh);
        },
        // Google's refresh answer carries no refresh token: keep the stored one.
        [this](secure_json& answer) { answer["refresh_token"] = getOAuthTokens().refreshToken; });
}

nlohmann::json GoogleDriveSDK::getAuthUrl(const OAuthClientInfo& clientInfo, bool fullDrive,
                                          const std::string& hostedDomain, bool restrictToDomain) {
    std::string scopes = kAppDataScope;
    if (fullDrive)
        scopes += std::string("+") + kDriveScope;
    scopes += "+email+openid";
    Url url(authEndpoint() + "?scope=" + scopes);
    if (restrictToDomain)
        url.addQuery("hd", hostedDomain);
    url.addQuery("client_id", clientInfo.clientId);
    url.addQuery("redirect_uri", clientInfo.redirectUri);
    url.addQuery("response_type", "code");
    url.addQuery("state", kSignInState);
    url.addQuery("enable_granular_consent", "true");
    url.addQuery("include_granted_scopes", "true");
    url.addQuery("access_type", "offline");
    url.addQuery("prompt", "consent");
    url.addQuery("code_challenge", generateCodeChallenge());
    url.addQuery("code_challenge_method", "S256");
    return {{"success", true}, {"auth_url", url.toString()}};
}

HttpRequest GoogleDriveSDK::authTokenFromCodeReq(const std::string& code, bool business) {
    logDebugNumber("Ovelin::GoogleDriveSDK::authTokenFromCodeReq", 73);
    const OAuthClientInfo client = getOAuthClientInfo(business ? 16 : 4, "Ovelin");
    Url form;
    form.addQuery("code", code);
    form.addQuery("client_id", client.clientId);
    form.addQuery("client_secret", client.clientSecret);
    form.addQuery("code_verifier", plain(codeVerifier));
    form.addQuery("redirect_uri", client.redirectUri);
    form.addQuery("grant_type", "authorization_code");
    return formPost(tokenEndpoint(), formText(form));
}

std::string GoogleDriveSDK::inParentsClause(const std::string& id) {
    return "'" + id + "' in parents";
}

std::string GoogleDriveSDK::escapeDriveQueryText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace Ovelin
