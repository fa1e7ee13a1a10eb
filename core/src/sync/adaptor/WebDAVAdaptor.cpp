#include "sync/adaptor/WebDAVAdaptor.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/ParserState.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <cstdio>

namespace Ovelin {

namespace {

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string withFinalSlash(std::string url) {
    if (!url.empty() && url.back() != '/')
        url += '/';
    return url;
}

bool hasErrorCode(const nlohmann::json& value) {
    return value.is_object() && value.contains("error_code");
}

bool isTrue(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return false;
    auto found = value.find(key);
    return found != value.end() && found->is_boolean() && found->get<bool>();
}

std::string secureText(const secure_json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    const secure_string& text = found->get_ref<const secure_string&>();
    return std::string(text.data(), text.size());
}

} // namespace

WebDAVAdaptor::WebDAVAdaptor(const AuthID& id, const std::string& baseAddress, const std::string& url,
                             const nlohmann::json& storedHeaders)
    : RemoteParserAdaptor(id, baseAddress) {
    sdk.setBaseUrl(withFinalSlash(url));
    if (storedHeaders.is_object()) {
        for (auto it = storedHeaders.begin(); it != storedHeaders.end(); ++it)
            headers.emplace(it.key(), it.value().get<std::string>());
    } else if (storedHeaders.is_array()) {
        for (std::size_t i = 0; i < storedHeaders.size(); ++i)
            headers.emplace(std::to_string(i), storedHeaders[i].get<std::string>());
    }
}

std::unordered_map<std::string, std::string> WebDAVAdaptor::headerTable() const {
    std::lock_guard lock(headersMutex);
    return headers;
}

bool WebDAVAdaptor::updateUrlFromSyncInfo(const nlohmann::json& syncInfo) {
    logDebug("Ovelin::WebDAVAdaptor::updateUrlFromSyncInfo", "");
    if (!syncInfo.is_object() || syncInfo.empty())
        return false;
    const nlohmann::json authInfo = syncInfo.value("auth_info", nlohmann::json::object());
    const std::string url = authInfo.is_object() ? authInfo.value("url", std::string()) : std::string();
    sdk.setBaseUrl(withFinalSlash(url));
    return true;
}

bool WebDAVAdaptor::appFolderExists() {
    const nlohmann::json listing = parser.parseAdaptor(
        HttpClient::performQuery(sdk.folderMetaReq(std::string())), ParserState::FolderMeta);
    logDebug("Ovelin::WebDAVAdaptor::appFolderExists", listing.dump());
    if (!isTrue(listing, "result"))
        return false;
    const nlohmann::json meta = listing.value("meta", nlohmann::json::array());
    // The first entry is the listed folder itself.
    for (std::size_t i = 1; i < meta.size(); ++i) {
        const nlohmann::json& entry = meta[i];
        if (entry.at("name").get<std::string>() == WebdavSdk::kAppFolder &&
            entry.at("type").get<std::string>() == "folder")
            return true;
    }
    return false;
}

nlohmann::json WebDAVAdaptor::checkandCreateOvelinFolder() {
    if (appFolderExists()) {
        logDebug("Ovelin::WebDAVAdaptor::checkandCreateOvelinFolder", "folder exists");
        return {{"result", true}};
    }
    nlohmann::json created = nlohmann::json::parse(createFolder(WebdavSdk::kAppFolder));
    logDebug("Ovelin::WebDAVAdaptor::checkandCreateOvelinFolder", created.dump());
    return created;
}

std::string WebDAVAdaptor::createFolder(const std::string& name) {
    logDebug("Ovelin::WebDAVAdaptor::createFolder", name);
    nlohmann::json result =
        parser.parseAdaptor(HttpClient::performQuery(sdk.createFolderReq(name)), ParserState::CreateFolder);
    if (isTrue(result, "result"))
        result["name"] = name;
    return result.dump();
}

std::string WebDAVAdaptor::download(const std::string& remotePath, const std::string& localPath) {
    const HttpResponse response = HttpClient::performQuery(sdk.downloadReq(remotePath, localPath));
    const nlohmann::json result = parser.parseAdaptor(response, ParserState::Download);
    if (isTrue(result, "result"))
        return getFileMeta(remotePath);
    return result.dump();
}

std::string WebDAVAdaptor::uploadAttempt(const std::string& localPath, const std::string& remotePath,
                                         bool emptyExpect) {
    HttpRequest request = sdk.uploadReq(localPath, remotePath);
    {
        std::lock_guard lock(headersMutex);
        headers.clear();
        if (emptyExpect) {
            // An empty "Expect" stops the HTTP library from asking for
            // 100 (Continue) and waiting for it; some servers never send it.
            headers.emplace("Expect", "");
            auto requestHeaders = request.getHeaders();
            requestHeaders.emplace("Expect", "");
            request.setHeaders(requestHeaders);
        }
    }
    return parser.parseAdaptor(HttpClient::performQuery(request), ParserState::Upload).dump();
}

std::string WebDAVAdaptor::upload(const std::string& localPath, const std::string& remotePath) {
    bool readable = false;
    if (FILE* file = FileUtils::openFile(localPath, false)) {
        FileUtils::closeFile(file);
        readable = FileUtils::fileExists(localPath);
    }
    if (!readable)
        return parser
            .parseAdaptor(HttpResponse(localFileMissingCode, "Local File does not exists."),
                          ParserState::Upload)
            .dump();

    const nlohmann::json folder = checkandCreateOvelinFolder();
    if (!isTrue(folder, "result"))
        return folder.dump();

    bool stored = false;
    bool storedExpect = false;
    {
        std::lock_guard lock(headersMutex);
        stored = !headers.empty();
        storedExpect = headers.count("Expect") != 0;
    }
    std::string answer;
    if (stored) {
        answer = uploadAttempt(localPath, remotePath, storedExpect);
    } else {
        answer = uploadAttempt(localPath, remotePath, false);
        if (hasErrorCode(nlohmann::json::parse(answer, nullptr, false)))
            answer = uploadAttempt(localPath, remotePath, true);
    }

    const nlohmann::json parsed = nlohmann::json::parse(answer);
    // A failed transfer is reported as such: the metadata of the file the
    // server still holds would pass for the revision of this upload.
    if (hasErrorCode(parsed))
        return answer;
    if (parsed.is_object()) {
        auto revision = parsed.find("revision");
        if (revision != parsed.end() && revision->is_string() &&
            !revision->get_ref<const std::string&>().empty())
            return answer;
    }
    return getFileMeta(remotePath);
}

std::string WebDAVAdaptor::getFileMeta(const std::string& remotePath) {
    logDebug("Ovelin::WebDAVAdaptor::getFileMeta", remotePath);
    const nlohmann::json result =
        parser.parseAdaptor(HttpClient::performQuery(sdk.fileMetaReq(remotePath)), ParserState::FileMeta);
    if (!result.is_object() || result.value("error_code", nlohmann::json()) != 404)
        return result.dump();
    // Tell a file that is not there yet from a server address that is wrong.
    nlohmann::json check = sdk.checkWebDAVServer();
    if (hasErrorCode(check)) {
        if (check["error_code"] == 404)
            check["error_code"] = serverNotFoundCode;
        return check.dump();
    }
    return result.dump();
}

std::string WebDAVAdaptor::deleteFile(const std::string& remotePath) {
    nlohmann::json result =
        parser.parseAdaptor(HttpClient::performQuery(sdk.deleteReq(remotePath)), ParserState::Delete);
    result["name"] = remotePath;
    return result.dump();
}

bool WebDAVAdaptor::clearAllDataFromAdaptor() {
    const std::string answer = deleteFile("/");
    const nlohmann::json result = nlohmann::json::parse(answer);
    logDebug("Ovelin::WebDAVAdaptor::clearAllDataFromAdaptor", answer);
    // A folder that is already gone holds no data either.
    return !hasErrorCode(result) || result["error_code"] == 404;
}

secure_json WebDAVAdaptor::prepareUserInformation(const nlohmann::json& request) {
    secure_json authInfo = JsonUtils::toSecureJson(request.value("auth_info", nlohmann::json::object()));
    if (!authInfo.is_object())
        authInfo = secure_json::object();
    std::string url = StringUtils::trim(secureText(authInfo, "url"));
    const std::string username = secureText(authInfo, "username");
    secure_string password;
    if (auto found = authInfo.find("password"); found != authInfo.end() && found->is_string())
        password = found->get_ref<const secure_string&>();
    bool bypass = false;
    if (auto found = authInfo.find("bypass_SSL_cert"); found != authInfo.end() && found->is_boolean())
        bypass = found->get<bool>();
    const bool verify = !bypass;

    if (!StringUtils::startsWith(url, "http"))
        url = (verify ? "https://" : "http://") + url;
    url = withFinalSlash(url);
    authInfo["url"] = url;

    const std::string userId = getWebDAVUserID(url, username);
    AuthInfo info;
    info.webdav = WebDAVAuth(username, password, std::string(), std::string(), verify);
    WebdavSdk check(AuthID(userId, RemoteID::WebDAV, std::string()), url, info);
    const nlohmann::json verdict = check.checkWebDAVServer();

    if (hasErrorCode(verdict)) {
        secure_json failure = JsonUtils::toSecureJson(verdict);
        const int code = verdict["error_code"].get<int>();
        failure["sync_error_code_new"] = SyncHelper::composeErrorCode(RemoteID::WebDAV, 10, code);
        failure["cloud"] = "WebDAV";
        failure["cloud_id"] = RemoteID::WebDAV;
        return failure;
    }

    authInfo["type"] = verdict.at("type").get<std::string>();
    secure_json result = secure_json::object();
    result["auth_info"] = std::move(authInfo);
    result["user_info"] = {{"username", username}, {"email", url}, {"url", url}, {"user_id", userId}};
    result["result"] = true;
    result["cloud"] = "WebDAV";
    result["cloud_id"] = RemoteID::WebDAV;
    return result;
}

} // namespace Ovelin
