#include "sync/adaptor/GoogleDriveAdaptor.h"

#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/Base64.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace Ovelin {

namespace {

using nlohmann::json;

constexpr const char* kAppDataFolder = "appDataFolder";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// Results serialise with invalid UTF-8 replaced: a malformed service answer
// must still give the caller well-formed JSON, never an exception.
std::string dumpResult(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool hasMember(const json& value, const char* key) {
    return value.is_object() && value.contains(key);
}

json uploadFailure(int code, const char* text) {
    json result = {{"error_code", code}, {"error_state", ParserState::Upload}};
    if (text)
        result["error_string"] = text;
    return result;
}

// Removes the temporary upload body on every way out.
class BodyFile {
public:
    BodyFile() {
        std::string path;
        auto [file, name] = FileUtils::createTempFile(path);
        file_ = file;
        // Without a file the name may be another file's: never delete it.
        if (file_)
            path_ = name;
    }
    ~BodyFile() {
        close();
        if (!path_.empty())
            FileUtils::deleteFile(path_);
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    bool write(const std::string& bytes) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }
    // False when buffered bytes could not be written.
    bool close() {
        if (!file_)
            return true;
        std::rewind(file_);
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    FILE* file_ = nullptr;
    std::string path_;
};

std::string firstQueryValue(Url& url, const std::string& key) {
    for (const auto& entry : url.query())
        if (entry.key == key)
            return entry.value;
    return {};
}

// The parser's reading of a service answer. An answer that lacks what the
// reading needs is the service's failure, reported like any other with the
// answer's status, never as an exception out of a storage operation.
json readAnswer(const HttpResponse& response, int state) {
    GoogleDriveParser parser;
    try {
        return parser.parseAdaptor(response, state);
    } catch (const json::exception& error) {
        logDebug("Ovelin::GoogleDriveAdaptor::readAnswer", std::string("Unexpected answer: ") + error.what());
        return {{"error_code", response.getStatusCode()},
                {"error_state", state},
                {"error_string", "Unexpected answer from Google Drive."},
                {"result", false}};
    }
}

json signInFailure(const std::string& error, int code) {
    return {{"error", error}, {"error_code", code}, {"result", false}};
}

secure_json toSecure(const json& value) {
    return JsonUtils::toSecureJson(value);
}

} // namespace

GoogleDriveAdaptor::GoogleDriveAdaptor(const AuthID& id, const std::string& baseUrl,
                                       const std::string& appFolderId, const std::string& url)
    : RemoteParserAdaptor(id, baseUrl), appFolderId(appFolderId) {
    sdk.setBaseUrl(url);
}

json GoogleDriveAdaptor::notFoundResult() {
    return {{"error_code", 404},
            {"error_state", ParserState::FileMeta},
            {"error_string", "File not found"},
            {"result", false}};
}

std::string GoogleDriveAdaptor::getAppFolderId() const {
    std::lock_guard lock(appFolderMutex);
    return appFolderId;
}

void GoogleDriveAdaptor::setAppFolderId(const std::string& id) {
    std::lock_guard lock(appFolderMutex);
    appFolderId = id;
}

json GoogleDriveAdaptor::verifySyncFolder() {
    return {{"result", true}};
}

json GoogleDriveAdaptor::getWritePermission(const std::string&) {
    return {{"have_write_permission", true}, {"result", true}};
}

std::string GoogleDriveAdaptor::getSyncFolderID() {
    return kAppDataFolder;
}

json GoogleDriveAdaptor::getFileIDByName(const std::string& remoteName, bool appData) {
    const std::string folder = appData ? std::string(kAppDataFolder) : folderId;
    const std::string name = stripLeadingSlash(remoteName);
    const json listing =
        readAnswer(HttpClient::performQuery(sdk.fileByNameReq(folder, name)), ParserState::FolderMeta);
    logDebug("Ovelin::GoogleDriveAdaptor::getFileIDByName", dumpResult(listing));
    if (hasMember(listing, "error_code"))
        return listing;
    if (listing.is_null())
        return notFoundResult();
    // Newest first: of several files with one name the latest is used.
    for (const json& entry : listing) {
        if (!entry.is_object())
            continue;
        if (entry.value("type", std::string()) == "file" && entry.value("name", std::string()) == name)
            return entry;
    }
    return notFoundResult();
}

std::string GoogleDriveAdaptor::download(const std::string& remoteName, const std::string& localPath) {
    return downloadFile(remoteName, localPath, false);
}

std::string GoogleDriveAdaptor::downloadFromAppDataSpace(const std::string& remoteName,
                                                         const std::string& localPath) {
    return downloadFile(remoteName, localPath, true);
}

std::string GoogleDriveAdaptor::downloadFile(const std::string& remoteName, const std::string& localPath,
                                             bool appData) {
    // An old copy never survives a download, whatever the outcome.
    if (FileUtils::fileExists(localPath))
        FileUtils::deleteFile(localPath);
    const json entry = getFileIDByName(remoteName, appData);
    if (!hasMember(entry, "id"))
        return dumpResult(entry);
    const std::string id = entry.at("id").get<std::string>();
    logDebug("Ovelin::GoogleDriveAdaptor::downloadFile", id);

    const HttpResponse response = HttpClient::performQuery(sdk.downloadReq(id, localPath));
    logDebug("Ovelin::GoogleDriveAdaptor::downloadFile", response.getUrl());
    if (FileUtils::getFileSize(localPath) == 0)
        FileUtils::deleteFile(localPath);
    if (!response.hasError() && !FileUtils::fileExists(localPath))
        return dumpResult({{"error_code", -978},
                           {"error_state", ParserState::Download},
                           {"error_string", "Empty file downloaded from cloud."}});

    const json result = readAnswer(response, ParserState::Download);
    if (hasMember(result, "error_code"))
        return dumpResult(result);
    if (!appData)
        return getFileMeta(remoteName);
    return dumpResult(result);
}

std::string GoogleDriveAdaptor::getFileMeta(const std::string& remoteName) {
    const json verified = verifySyncFolder();
    if (!verified.at("result").get<bool>())
        return dumpResult(verified);
    logDebug("Ovelin::GoogleDriveAdaptor::getFileMeta", remoteName + " " + stripLeadingSlash(remoteName));

    const json entry = getFileIDByName(remoteName, false);
    if (!hasMember(entry, "id"))
        return dumpResult(entry);
    const std::string id = entry.at("id").get<std::string>();
    logDebug("Ovelin::GoogleDriveAdaptor::getFileMeta", id);

    json result = readAnswer(HttpClient::performQuery(sdk.fileMetaReq(id)), ParserState::FileMeta);
    // A failed query is answered as it is; it must not move the vault's folder.
    if (hasMember(result, "error") || hasMember(result, "error_code"))
        return dumpResult(result);
    if (remoteID == RemoteID::GoogleDriveTeam) {
        const std::string fileId = result.value("id", std::string());
        setAppFolderId(fileId);
        result["vault_permission"] = getWritePermission(fileId);
    }
    return dumpResult(result);
}

std::string GoogleDriveAdaptor::upload(const std::string& localPath, const std::string& remoteName) {
    logDebug("Ovelin::GoogleDriveAdaptor::upload", "Uploading");
    const std::string folder = getSyncFolderID();
    if (folder.empty())
        return dumpResult({{"error_code", -956}, {"error_state", ParserState::Upload}, {"result", false}});
    if (!FileUtils::fileExists(localPath))
        return dumpResult(uploadFailure(-988, "Local File does not exists."));

    const std::string name = stripLeadingSlash(remoteName);
    logDebug("UPLOADING...", name);

    const json entry = getFileIDByName(remoteName, false);
    if (hasMember(entry, "error_code") && entry.at("error_code").get<int>() != 404)
        return dumpResult(entry);
    const std::string fileId = hasMember(entry, "id") ? entry.at("id").get<std::string>() : std::string();
    const bool creation = fileId.empty();
    const std::string boundary = GoogleDriveSDK::kBoundary;

    BodyFile body;
    if (!body.isOpen())
        return dumpResult(uploadFailure(-1, "Cannot create the upload body file"));
    bool written = true;
    if (creation) {
        // Name and folder id go in as JSON strings, so no name can break the metadata part.
        written = body.write("\n--" + boundary + "\nContent-Type: application/json; charset=UTF-8\n\n") &&
                  body.write("{\n\"name\": " + dumpResult(name) + ", \n\"parents\": [ " + dumpResult(folder) +
                             " ] \n}\n--" + boundary + "\n\n");
    }
    std::string content;
    {
        std::ifstream in(localPath, std::ios::binary);
        if (!in)
            return dumpResult(uploadFailure(-1, "Cannot open file to upload"));
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return dumpResult(uploadFailure(-1, "Cannot open file to upload"));
    }
    written = written && body.write(content);
    content.clear();
    content.shrink_to_fit();
    if (creation)
        written = written && body.write("\n--" + boundary + "--\n\n");
    if (!body.close() || !written)
        return dumpResult(uploadFailure(-1, "Cannot write the upload body file"));

    HttpRequest request = sdk.uploadReq(body.path(), fileId);
    if (!creation)
        request.setMethod(HttpMethod::PATCH);
    const HttpResponse response = HttpClient::performQuery(request);

    json result = readAnswer(response, ParserState::Upload);
    if (response.getStatusCode() == 403 && result.is_object()) {
        const std::string reason = result.value("reason", std::string());
        if (reason == "storageQuotaExceeded")
            result["error_code"] = -971;
        else if (reason == "insufficientFilePermissions")
            result["error_code"] = -968;
        else if (reason == "contentRestrictionViolation")
            result["error_code"] = -950;
    }
    if (hasMember(result, "app_folder_id") && result.at("app_folder_id").is_string() &&
        StringUtils::endsWith(name, ".ovelindbsync", false))
        setAppFolderId(result.at("app_folder_id").get<std::string>());
    return dumpResult(result);
}

bool GoogleDriveAdaptor::clearAllDataFromAdaptor() {
    const json listing = json::parse(getFolderMeta(kAppDataFolder));
    for (const json& entry : listing) {
        const std::string name = entry.value("name", json()).get<std::string>();
        const std::string id = entry.value("id", json()).get<std::string>();
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::GoogleDriveAdaptor::clearAllDataFromAdaptor")
                .append("Removing the file with name : ")
                .append(name)
                .append(" and id : ")
                .append(id);
        const json removed = json::parse(deleteFile(id));
        logDebug("Ovelin::GoogleDriveAdaptor::clearAllDataFromAdaptor",
                 "remove result : " + dumpResult(removed));
        // A refused delete (an HTTP failure carries "error_code", not "error")
        // means the data is still there.
        if (hasMember(removed, "error_code") || (hasMember(removed, "error") && removed.at("error") == true))
            return false;
    }
    return true;
}

bool GoogleDriveAdaptor::updateUrlFromSyncInfo(const json& syncInfo) {
    const json authInfo = syncInfo.value("auth_info", json::object());
    if (!hasMember(authInfo, "url"))
        return false;
    sdk.setBaseUrl(authInfo.at("url").get<std::string>());
    return true;
}

json GoogleDriveAdaptor::getAccountInfo() {
    return readAnswer(HttpClient::performQuery(sdk.userInfoReq()), ParserState::UserInfo);
}

std::string GoogleDriveAdaptor::searchByName(const std::string& parentId, const std::string& name) {
    return dumpResult(
        readAnswer(HttpClient::performQuery(sdk.fileByNameReq(parentId, name)), ParserState::FolderMeta));
}

// Sign-in completion.

secure_json GoogleDriveAdaptor::prepareUserInformation(const json& request, int remoteID) {
    const std::string cloud = getCloudDisplayNameForRemoteID(remoteID);
    std::string redirect = request.value("auth_result_url", std::string());
    StringUtils::replaceAll(redirect, " ", "%20");
    Url url(redirect);
    const std::string error = firstQueryValue(url, "error");
    const std::string code = error.empty() ? firstQueryValue(url, "code") : std::string();
    if (!error.empty() || code.empty())
        return toSecure(signInFailure(error, error == "access_denied" ? -949 : -983));

    auto [credentials, answer] = exchangeAuthCode(code, remoteID == RemoteID::GoogleDriveTeam);
    auto result = answer.find("result");
    if (result == answer.end() || !result->is_boolean() || !result->get<bool>())
        return answer;
    if (!credentials)
        return toSecure(signInFailure("Error in getting auth", -963));

    json userInfo =
        readAnswer(HttpClient::performQuery(GoogleDriveSDK::userInfoReqWithTokens(credentials->oauth)),
                   ParserState::UserInfo);
    if (hasMember(userInfo, "error") || hasMember(userInfo, "error_code")) {
        userInfo["result"] = false;
        userInfo["cloud"] = cloud;
        userInfo["cloud_id"] = remoteID;
        return toSecure(userInfo);
    }

    secure_json info = secure_json::object();
    secure_json auth = secure_json::object();
    auth["access_token"] = credentials->oauth.accessToken;
    auth["refresh_token"] = credentials->oauth.refreshToken;
    auth["epoch_expires_in"] = credentials->oauth.epochExpiresIn;
    info["auth_info"] = std::move(auth);
    info["user_info"] = toSecure(userInfo);
    info["result"] = true;
    info["team_id"] = SyncUtils::teamIdForRemoteID(remoteID, userInfo);
    info["cloud"] = cloud;
    info["cloud_id"] = remoteID;
    auto text = [&answer](const char* key) {
        auto found = answer.find(key);
        return found != answer.end() && found->is_string() ? found->get<secure_string>() : secure_string();
    };
    auto flag = [&answer](const char* key) {
        auto found = answer.find(key);
        return found != answer.end() && found->is_boolean() && found->get<bool>();
    };
    info["hd"] = text("hd");
    info["has_appdata_access"] = flag("has_appdata_access");
    info["has_drive_access"] = flag("has_drive_access");
    return info;
}

std::pair<std::optional<AuthInfo>, secure_json> GoogleDriveAdaptor::exchangeAuthCode(const std::string& code,
                                                                                     bool business) {
    const HttpResponse response =
        HttpClient::performQuery(GoogleDriveSDK::authTokenFromCodeReq(code, business));
    if (response.hasError()) {
        secure_json failure = secure_json::object();
        failure["error"] = secure_string(response.getBody().c_str(), response.getBody().size());
        failure["error_code"] = response.getStatusCode();
        failure["result"] = false;
        return {std::nullopt, std::move(failure)};
    }
    const std::string body = response.getBody();
    secure_json answer = secure_json::parse(secure_string(body.data(), body.size()));
    answer["result"] = true;

    auto readText = [&answer](const char* key) {
        auto found = answer.find(key);
        return found != answer.end() && !found->is_null() ? found->get<secure_string>() : secure_string();
    };
    const secure_string scope = readText("scope");
    const json granted =
        checkGrantedScopes(StringUtils::split(std::string(scope.data(), scope.size()), ' '), business);
    answer.merge_patch(toSecure(granted));

    secure_string accessToken = readText("access_token");
    const secure_string idToken = readText("id_token");
    secure_string refreshToken = readText("refresh_token");
    auto expiresIn = answer.find("expires_in");
    const std::int64_t seconds =
        expiresIn != answer.end() && !expiresIn->is_null() ? expiresIn->get<std::int64_t>() : 0;
    const std::uint64_t expiry = currentTimeSeconds() + static_cast<std::uint64_t>(seconds);

    if (business) {
        const std::vector<std::string> pieces =
            StringUtils::split(std::string(idToken.data(), idToken.size()), '.');
        const json claims = Base64::decodeUrlJson(pieces.size() >= 2 ? pieces[1] : std::string());
        const std::string hd = claims.value("hd", std::string());
        const std::string email = claims.value("email", std::string());
        if (hd.empty())
            throw CommandException("The email used is not a business or work email", -962,
                                   json{{"email", email}});
        answer["hd"] = secure_string(hd.data(), hd.size());
    }

    AuthInfo info;
    info.oauth = OAuthTokens(std::move(accessToken), std::move(refreshToken), expiry, false);
    return {std::move(info), std::move(answer)};
}

json GoogleDriveAdaptor::checkGrantedScopes(const std::vector<std::string>& scopes, bool business) {
    bool appData = false;
    bool drive = false;
    for (const std::string& scope : scopes) {
        appData = appData || scope == GoogleDriveSDK::kAppDataScope;
        drive = drive || scope == GoogleDriveSDK::kDriveScope;
    }
    if (business ? !drive : !appData)
        throw CommandException("Insufficient scopes granted.", -958);
    return {{"has_appdata_access", appData}, {"has_drive_access", drive}};
}

} // namespace Ovelin
