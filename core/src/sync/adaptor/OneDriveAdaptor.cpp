#include "sync/adaptor/OneDriveAdaptor.h"

#include "sync/adaptor/OAuthSignInSupport.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <utility>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr const char* kSyncFile = "/vault.ovelindbsync";
// A failed request that opens an upload session: the parser reads it as an error answer.
constexpr int kSessionState = 12;

void logInfo(const char* context, const HttpResponse& response) {
    if (response.hasError() && Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, context).append(response.getBody());
}

} // namespace

OneDriveAdaptor::OneDriveAdaptor(const AuthID& id, const std::string& baseUrl, std::string appFolderId,
                                 const std::string& location)
    : RemoteParserAdaptor(id, baseUrl), m_appFolderId(std::move(appFolderId)) {
    sdk.setBaseUrl(location);
}

bool OneDriveAdaptor::updateUrlFromSyncInfo(const json& syncInfo) {
    const json authInfo = syncInfo.is_object() ? syncInfo.value("auth_info", json::object()) : json::object();
    if (!authInfo.is_object() || !authInfo.contains("url"))
        return false;
    sdk.setBaseUrl(authInfo["url"].get<std::string>());
    return true;
}

json OneDriveAdaptor::prepareVaultLocation() {
    sdk.setBaseUrl(OneDriveSDK::appRootUrl());
    return {{"result", true}};
}

json OneDriveAdaptor::checkWritePermission() {
    return {{"have_write_permission", true}, {"result", true}};
}

std::string OneDriveAdaptor::getParentFolderId() {
    return "appFolderID";
}

std::string OneDriveAdaptor::getFileMeta(const std::string& remotePath) {
    const json location = prepareVaultLocation();
    if (!location.at("result").get<bool>())
        return location.dump();
    json reply = parser.parseAdaptor(HttpClient::performQuery(sdk.fileMetaReq()), ParserState::FileMeta);
    // The sync file may sit on any page of the folder's listing.
    while (reply.value("error_code", 0) == 404) {
        const std::string next = reply.value("@odata.nextLink", std::string());
        if (next.empty())
            break;
        reply = parser.parseAdaptor(HttpClient::performQuery(sdk.makeRequest(next, HttpMethod::GET, nullptr)),
                                    ParserState::FileMeta);
    }
    if (reply.is_object() && reply.contains("error"))
        return reply.dump();
    if (remotePath == kSyncFile)
        m_appFolderId = reply.value("id", std::string());
    if (remoteID == RemoteID::OneDriveTeam)
        reply["vault_permission"] = checkWritePermission();
    return reply.dump();
}

std::string OneDriveAdaptor::download(const std::string& remotePath, const std::string& localPath) {
    if (FileUtils::fileExists(localPath))
        FileUtils::deleteFile(localPath);
    const HttpResponse response = HttpClient::performQuery(sdk.downloadReq(remotePath, localPath));
    const json reply = parser.parseAdaptor(response, ParserState::Download);
    if (reply.is_object() && reply.contains("error_code")) {
        // A refused download leaves the service's error text in the file: never keep it as the copy.
        FileUtils::deleteFile(localPath);
        return reply.dump();
    }
    return getFileMeta(std::string());
}

std::string OneDriveAdaptor::upload(const std::string& localPath, const std::string& remotePath) {
    if (getParentFolderId().empty())
        return json{{"error_code", -956}, {"error_state", ParserState::Upload}, {"result", false}}.dump();
    if (!FileUtils::fileExists(localPath))
        return parser.parseAdaptor(HttpResponse(-988, "Local File does not exists."), ParserState::Upload).dump();

    const HttpRequest sessionRequest = sdk.createUploadSessionReq(remotePath);
    HttpResponse session = HttpClient::performQuery(sessionRequest);
    logInfo("OneDrive: Got error while creating upload session:", session);
    if (session.getStatusCode() == 404) {
        // The program's folder is made by asking for it; then the session can be opened.
        const HttpResponse appRoot = HttpClient::performQuery(sdk.folderMetaReq());
        logInfo("OneDrive: App root folder response:", appRoot);
        if (appRoot.hasError())
            return parser.parseAdaptor(appRoot, kSessionState).dump();
        session = HttpClient::performQuery(sessionRequest);
        logInfo("OneDrive: Creating upload session attempt 2:", session);
    }
    if (session.hasError()) {
        json reply = parser.parseAdaptor(session, kSessionState);
        int code = session.getStatusCode();
        const std::string reason = reply.is_object() ? reply.value("errorReason", std::string()) : std::string();
        if (code == 401 || (code == 403 && reason == "accessDenied"))
            code = -968;
        reply["error_code"] = code;
        return reply.dump();
    }
    const std::string uploadUrl = json::parse(session.getBody()).value("uploadUrl", std::string());

    const HttpResponse sent = HttpClient::performQuery(sdk.uploadReq(localPath, uploadUrl));
    logInfo("OneDrive: upload file response:", sent);
    json reply = parser.parseAdaptor(sent, ParserState::Upload);
    if (sent.hasError() && reply.value("errorReason", std::string()) == "resourceLocked" &&
        reply.value("error_code", sent.getStatusCode()) == 423)
        reply["error_code"] = -950;
    if (reply.is_object() && reply.contains("app_folder_id") && remotePath == kSyncFile)
        m_appFolderId = reply["app_folder_id"].get<std::string>();
    return reply.dump();
}

bool OneDriveAdaptor::clearAllDataFromAdaptor() {
    const json reply = json::parse(deleteFile(m_appFolderId));
    return !reply.contains("error_code") || reply["error_code"].is_null();
}

json OneDriveAdaptor::getAccountInfo() {
    return parser.parseAdaptor(HttpClient::performQuery(sdk.userInfoReq()), ParserState::UserInfo);
}

json OneDriveAdaptor::makeAuthFailureReply(const std::string& text, int code) {
    return {{"error", text}, {"error_code", code}, {"result", false}};
}

OneDriveAdaptor::Exchange OneDriveAdaptor::exchangeAuthCode(const std::string& code, bool organizations,
                                                            bool errorDetails) {
    const HttpResponse response =
        HttpClient::performQuery(OneDriveSDK::authTokenFromCodeReq(code, organizations, errorDetails));
    Exchange exchange;
    if (response.hasError()) {
        exchange.reply = {{"result", false}, {"error", response.getBody()}, {"error_code", response.getStatusCode()}};
        if (!response.getDebugLog().empty())
            exchange.reply["error_details"] = response.getDebugLog();
        return exchange;
    }
    // Tokens are read straight into wiping memory; the reply keeps only the outcome.
    const secure_json answer = secure_json::parse(response.getBody());
    exchange.reply = {{"result", true}};
    const auto text = [&](const char* key) {
        const auto found = answer.find(key);
        return found != answer.end() && found->is_string() ? found->get<secure_string>() : secure_string();
    };
    AuthInfo info;
    const long long expiresIn = answer.value("expires_in", 0LL);
    info.oauth = OAuthTokens(text("access_token"), text("refresh_token"),
                             static_cast<std::uint64_t>(static_cast<long long>(currentTimeSeconds()) + expiresIn), false);
    exchange.credentials = std::move(info);
    return exchange;
}

secure_json OneDriveAdaptor::prepareUserInformation(const json& request, int remoteID) {
    const std::string cloud = getCloudDisplayNameForRemoteID(remoteID);
    const std::string address = request.value("auth_result_url", std::string());
    const bool errorDetails = request.value("enable_error_details", false);
    Url url(address);
    const std::vector<Url::QueryEntry>& query = url.query();
    const std::string error = OAuthSignInSupport::firstQueryValue(query, "error");
    const std::string code = error.empty() ? OAuthSignInSupport::firstQueryValue(query, "code") : std::string();
    if (!error.empty() || code.empty())
        return JsonUtils::toSecureJson(makeAuthFailureReply(error, error == "access_denied" ? -949 : -983));

    const bool business = remoteID == RemoteID::OneDriveTeam;
    const Exchange exchange = exchangeAuthCode(code, business, business && errorDetails);
    if (!exchange.reply.value("result", false))
        return JsonUtils::toSecureJson(exchange.reply);
    if (!exchange.credentials)
        return JsonUtils::toSecureJson(makeAuthFailureReply("Error in getting auth", -963));

    const OAuthTokens& tokens = exchange.credentials->oauth;
    OneDriveParser parser;
    const json user = parser.parseAdaptor(
        HttpClient::performQuery(OneDriveSDK::userInfoReqWithTokens(tokens, false)), ParserState::UserInfo);
    if (user.is_object() && (user.contains("error") || user.contains("error_code")))
        return JsonUtils::toSecureJson(
            makeAuthFailureReply(user.value("error_string", std::string()), user.value("error_code", -1)));

    const std::string teamId =
        (remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam) ? user.value("email", std::string())
                                                                                      : std::string("local");
    secure_json result = JsonUtils::toSecureJson(json{{"user_info", user},
                                                      {"result", true},
                                                      {"team_id", teamId},
                                                      {"cloud_id", remoteID},
                                                      {"cloud", cloud}});
    secure_json authInfo = secure_json::object();
    authInfo["access_token"] = tokens.accessToken;
    authInfo["refresh_token"] = tokens.refreshToken;
    authInfo["epoch_expires_in"] = tokens.epochExpiresIn;
    result["auth_info"] = std::move(authInfo);
    return result;
}

} // namespace Ovelin
