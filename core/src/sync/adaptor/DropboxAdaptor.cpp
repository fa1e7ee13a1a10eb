#include "sync/adaptor/DropboxAdaptor.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/OAuthSignInSupport.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <functional>

namespace Ovelin {

using nlohmann::json;

namespace {

using OAuthSignInSupport::firstQueryValue;
using OAuthSignInSupport::signInError;

constexpr const char* kEmptyDownload = "Empty file downloaded from cloud.";
constexpr const char* kMissingLocalFile = "Local File does not exists.";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// A successful answer the parser could not read.
json malformedAnswer(int state, const std::exception& error) {
    return {{"error_code", 500},
            {"error_state", state},
            {"error_string", std::string("Unreadable answer from Dropbox: ") + error.what()},
            {"result", false}};
}


} // namespace

DropboxAdaptor::DropboxAdaptor(const AuthID& id, const std::string& baseUrl)
    : RemoteParserAdaptor<DropboxSDK, DropboxParser>(id, baseUrl) {}

std::string DropboxAdaptor::exchange(const std::function<HttpRequest()>& build, int state) {
    try {
        return parser.parseAdaptor(HttpClient::performQuery(build()), state).dump();
    } catch (const json::exception& error) {
        return malformedAnswer(state, error).dump();
    }
}

std::string DropboxAdaptor::download(const std::string& remotePath, const std::string& localPath) {
    logDebug("Ovelin::DropboxAdaptor::download", remotePath);
    try {
        HttpResponse response = HttpClient::performQuery(sdk.downloadReq(remotePath, localPath));
        if (FileUtils::getFileSize(localPath) == 0)
            FileUtils::deleteFile(localPath);
        if (!response.hasError() && !FileUtils::fileExists(localPath))
            response = HttpResponse(-978, kEmptyDownload);
        return parser.parseAdaptor(response, ParserState::Download).dump();
    } catch (const json::exception& error) {
        return malformedAnswer(ParserState::Download, error).dump();
    }
}

std::string DropboxAdaptor::upload(const std::string& localPath, const std::string& remotePath) {
    logDebug("Ovelin::DropboxAdaptor::upload", remotePath);
    if (!FileUtils::fileExists(localPath))
        return parser.parseAdaptor(HttpResponse(-988, kMissingLocalFile), ParserState::Upload).dump();
    return exchange([&] { return sdk.uploadReq(localPath, remotePath); }, ParserState::Upload);
}

std::string DropboxAdaptor::deleteFile(const std::string& remotePath) {
    return exchange([&] { return sdk.deleteReq(remotePath); }, ParserState::Delete);
}

std::string DropboxAdaptor::createFolder(const std::string& folder) {
    return exchange([&] { return sdk.createFolderReq(folder); }, ParserState::CreateFolder);
}

std::string DropboxAdaptor::getFileMeta(const std::string& remotePath) {
    return exchange([&] { return sdk.fileMetaReq(remotePath); }, ParserState::FileMeta);
}

std::string DropboxAdaptor::getFolderMeta(const std::string& remoteFolder) {
    return exchange([&] { return sdk.folderMetaReq(remoteFolder); }, ParserState::FolderMeta);
}

bool DropboxAdaptor::clearAllDataFromAdaptor() {
    const json listing = json::parse(getFolderMeta(std::string()), nullptr, false);
    if (listing.is_object() && listing.contains("error_code"))
        return false;
    if (listing.is_null())
        return true; // nothing to remove
    if (!listing.is_array())
        return false;
    json entries = json::array();
    for (const json& entry : listing)
        entries.push_back({{"path", entry.value("path", std::string())}});
    try {
        // The delete request brings the headers and the token renewal; only
        // its address and body differ for the batch.
        HttpRequest request = sdk.deleteReq(std::string());
        request.setUrl(sdk.getBaseUrl() + "files/delete_batch");
        request.setBody(json{{"entries", entries}}.dump());
        // The batch runs as a job on Dropbox's side; it is not followed.
        HttpClient::performQuery(request);
    } catch (const json::exception& error) {
        logDebug("Ovelin::DropboxAdaptor::clearAllDataFromAdaptor", error.what());
        return false;
    }
    return true;
}

json DropboxAdaptor::getAccountInfo() {
    try {
        return DropboxParser().parseAdaptor(HttpClient::performQuery(sdk.userInfoReq()),
                                            ParserState::UserInfo);
    } catch (const json::exception& error) {
        return malformedAnswer(ParserState::UserInfo, error);
    }
}

std::pair<std::optional<AuthInfo>, secure_json> DropboxAdaptor::exchangeAuthCode(const std::string& code) {
    const HttpResponse response = HttpClient::performQuery(DropboxSDK::authTokenFromCodeReq(code));
    if (response.hasError()) {
        const std::string body = response.getBody();
        return {std::nullopt, signInError(body, response.getStatusCode())};
    }
    auto [credentials, answer] = OAuthSignInSupport::readCodeAnswer(response.getBody());
    return {std::move(credentials), std::move(answer)};
}

secure_json DropboxAdaptor::prepareUserInformation(const nlohmann::json& request) {
    const std::string address = request.value("auth_result_url", std::string());
    Url redirect(address);
    const std::vector<Url::QueryEntry>& query = redirect.query();
    const std::string error = firstQueryValue(query, "error");
    const std::string code = error.empty() ? firstQueryValue(query, "code") : std::string();
    if (code.empty())
        return signInError(error, error == "access_denied" ? -949 : -983);

    auto [credentials, answer] = exchangeAuthCode(code);
    auto result = answer.find("result");
    if (result == answer.end() || !result->is_boolean() || !result->get<bool>())
        return answer;
    if (!credentials)
        return signInError("Error in getting auth", -963);

    json account;
    try {
        account = DropboxParser().parseAdaptor(
            HttpClient::performQuery(DropboxSDK::userInfoReq(*credentials)), ParserState::UserInfo);
    } catch (const json::exception& readError) {
        account = malformedAnswer(ParserState::UserInfo, readError);
    }
    return OAuthSignInSupport::signInReply(account, *credentials, RemoteID::Dropbox);
}

} // namespace Ovelin
