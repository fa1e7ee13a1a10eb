#include "sync/adaptor/ICloudAdaptor.h"

#include "network/HttpClient.h"
#include "security/AuthManager.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/cloud/ParserState.h"
#include "url/Url.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <cstdio>
#include <exception>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;
using json = nlohmann::json;

constexpr const char* kTokenHeader = "X-Apple-CloudKit-Web-Auth-Token";
constexpr int kSignInError = -983;

void logAnswer(const char* context, const HttpResponse& response) {
    logDebug(context, "Response: " + response.getBody());
}

json signInError(const std::string& message) {
    return {{"result", false}, {"error", message}, {"error_code", kSignInError}};
}

secure_json toSecure(const json& value) {
    return secure_json::parse(value.dump());
}

bool hasTopLevelCode(const json& body) {
    return body.is_object() && body.contains("serverErrorCode") && !body["serverErrorCode"].is_null();
}

const json* firstEntry(const json& body, const char* key) {
    if (!body.is_object())
        return nullptr;
    const auto list = body.find(key);
    if (list == body.end() || !list->is_array() || list->empty())
        return nullptr;
    return &list->front();
}

std::string textIn(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

ICloudAdaptor::ICloudAdaptor(const AuthID& id, const std::string& baseUrl) : RemoteParserAdaptor(id, baseUrl) {}

void ICloudAdaptor::storeRenewedToken(const HttpResponse& response) {
    const std::string token = response.getHeader(kTokenHeader);
    if (!token.empty())
        sdk.updateWebAuthToken(secure_string(token.begin(), token.end()));
}

HttpResponse ICloudAdaptor::fetchRecordForFilename(const std::string& name) {
    const HttpResponse response = HttpClient::performQuery(sdk.fileMetaReq(name));
    logAnswer("Ovelin::ICloudAdaptor::fetchRecordForFilename", response);
    return response;
}

HttpResponse ICloudAdaptor::createRecordForFilename(const std::string& name) {
    const HttpResponse response = HttpClient::performQuery(sdk.createRecordForFileNameReq(name));
    logAnswer("Ovelin::ICloudAdaptor::createRecordForFilename", response);
    return response;
}

HttpResponse ICloudAdaptor::getAssetUrlForUpload(const std::string& name) {
    logDebug("Ovelin::ICloudAdaptor::getAssetUrlForUpload", "");
    const HttpResponse response = HttpClient::performQuery(sdk.assetUploadUrlReq(name));
    logAnswer("Ovelin::ICloudAdaptor::getAssetUrlForUpload", response);
    return response;
}

HttpResponse ICloudAdaptor::uploadAssetToUrl(const std::string& uploadUrl, const std::string& localPath) {
    logDebug("Ovelin::ICloudAdaptor::uploadAssetToUrl", "");
    std::string address;
    try {
        const ICloudAuth auth = sdk.getICloudAuth();
        Url url(uploadUrl);
        url.query();
        url.addQuery("ckAPIToken", auth.cloudApiToken);
        url.addQuery("ckWebAuthToken", std::string(auth.webAuthToken.begin(), auth.webAuthToken.end()));
        url.build();
        address = url.toString();
    } catch (const std::exception& error) {
        return HttpResponse(-1, std::string("Exception thrown in uploadAssetToUrl") + error.what());
    }
    std::FILE* file = FileUtils::openFile(localPath, false);
    if (file == nullptr)
        return HttpResponse(-988, json{{"error", "Local file doesn't exist for upload"}}.dump());
    std::fclose(file);
    const HttpResponse response = HttpClient::performQuery(sdk.uploadReq(address, localPath));
    logAnswer("Ovelin::IcloudAdaptor::uploadAssetToUrl", response);
    return response;
}

HttpResponse ICloudAdaptor::updateUploadedAssetInRecord(const std::string& name, const json& asset,
                                                        const std::string& changeTag) {
    logDebug("Ovelin::IcloudAdaptor::updateUploadedAssetInRecord", "");
    const HttpResponse response =
        HttpClient::performQuery(sdk.updateUploadedAssetInRecordReq(name, asset, changeTag));
    storeRenewedToken(response);
    logAnswer("Ovelin::IcloudAdaptor::updateUploadedAssetInRecord", response);
    return response;
}

HttpResponse ICloudAdaptor::downloadAssetFromUrl(const std::string& downloadUrl, const std::string& localPath) {
    std::FILE* file = FileUtils::openFile(localPath, true);
    if (file == nullptr)
        return HttpResponse(-987, "Cannot open file to write download");
    std::fclose(file);
    const HttpResponse response = HttpClient::performQuery(sdk.downloadReq(downloadUrl, localPath));
    logDebug("Ovelin::ICloudAdaptor::downloadAssetFromUrl",
             response.getBody() + "\nResponse: " + response.getBody());
    return response;
}

HttpResponse ICloudAdaptor::deleteRecordsForFilenames(const std::vector<std::string>& names) {
    logDebug("Ovelin::IcloudAdaptor::deleteRecordsForFilenames", "");
    const HttpResponse response = HttpClient::performQuery(sdk.deleteRecordsForFileNamesReq(names));
    storeRenewedToken(response);
    logAnswer("Ovelin::IcloudAdaptor::deleteRecordsForFilenames", response);
    return response;
}

HttpResponse ICloudAdaptor::deleteAllRecords() {
    logDebug("Ovelin::IcloudAdaptor::deleteAllRecords", "");
    const HttpResponse response = HttpClient::performQuery(sdk.queryRecordsReq());
    storeRenewedToken(response);
    logAnswer("Ovelin::IcloudAdaptor::deleteAllRecords", response);
    const json body = parser.parseResponseJson(response);
    if (hasTopLevelCode(body))
        return HttpResponse();
    std::vector<std::string> names;
    if (body.is_object() && body.contains("records") && body["records"].is_array())
        for (const json& record : body["records"])
            names.push_back(textIn(record, "recordName"));
    return deleteRecordsForFilenames(names);
}

std::string ICloudAdaptor::getFileMeta(const std::string& remoteName) {
    const HttpResponse response = fetchRecordForFilename(remoteName);
    const std::string token = response.getHeader(kTokenHeader);
    if (!token.empty()) {
        // Kept for this session only; the next saved renewal writes it to disk.
        const ICloudAuth stored = sdk.getICloudAuth();
        AuthInfo info;
        info.icloud = ICloudAuth(stored.cloudApiToken, stored.cloudContainer, secure_string(token.begin(), token.end()));
        authManager().setAuthInfo(sdk.getAuthID(), info);
    }
    return parser.parseAdaptor(response, ParserState::FileMeta).dump();
}

std::string ICloudAdaptor::download(const std::string& remoteName, const std::string& localPath) {
    json meta = parser.parseAdaptor(fetchRecordForFilename(remoteName), ParserState::FileMeta);
    if (!meta.is_object() || meta.value("result", false) != true)
        return meta.dump();
    const std::string address = meta.value("downloadURL", std::string());
    if (address.empty()) {
        meta["error_code"] = 404;
        meta["error_state"] = ParserState::Download;
        return meta.dump();
    }
    const HttpResponse response = downloadAssetFromUrl(address, localPath);
    if (parser.hasServerError(response))
        return parser.parseError(response, ParserState::Download).dump();
    if (response.hasError()) {
        // A refused asset download leaves the service's error page in the file: never hand that on
        // as the downloaded copy.
        FileUtils::deleteFile(localPath);
        json failure = parser.parseError(response, ParserState::Download);
        if (!failure.is_object()) {
            failure = {{"error_code", response.getStatusCode()},
                       {"error_string", "Asset download failed."},
                       {"error_state", ParserState::Download}};
        }
        return failure.dump();
    }
    if (!response.getBody().empty())
        return parser.parseAdaptor(response, ParserState::Download).dump();
    return getFileMeta(remoteName);
}

std::string ICloudAdaptor::uploadResult(const HttpResponse& response) {
    return parser.parseAdaptor(response, ParserState::Upload).dump();
}

std::string ICloudAdaptor::upload(const std::string& localPath, const std::string& remoteName) {
    if (!FileUtils::fileExists(localPath)) {
        return json{{"error_code", -988},
                    {"error_string", "Local File does not exists."},
                    {"sync_error_code_new", SyncHelper::composeErrorCode(RemoteID::ICloud, ParserState::Upload, -988)},
                    {"error_state", ParserState::Upload}}
            .dump();
    }
    const HttpResponse lookup = fetchRecordForFilename(remoteName);
    json record; // null: no record yet
    const json lookupBody = parser.parseResponseJson(lookup);
    if (const json* first = firstEntry(lookupBody, "records"); first != nullptr) {
        if (first->is_object() && first->contains("serverErrorCode") && !(*first)["serverErrorCode"].is_null()) {
            if (textIn(*first, "serverErrorCode") != "NOT_FOUND")
                return uploadResult(lookup);
        } else {
            record = *first;
        }
    }
    if (record.is_null()) {
        const HttpResponse created = createRecordForFilename(remoteName);
        const json body = parser.parseResponseJson(created);
        const json* first = firstEntry(body, "records");
        if (hasTopLevelCode(body) || first == nullptr)
            return uploadResult(created);
        record = *first;
        if (textIn(record, "recordChangeTag").empty())
            return uploadResult(created);
    }

    const HttpResponse tokens = getAssetUrlForUpload(remoteName);
    const json tokensBody = parser.parseResponseJson(tokens);
    const json* token = firstEntry(tokensBody, "tokens");
    if (hasTopLevelCode(tokensBody) || token == nullptr)
        return uploadResult(tokens);

    const HttpResponse sent = uploadAssetToUrl(textIn(*token, "url"), localPath);
    storeRenewedToken(sent);
    const json sentBody = parser.parseResponseJson(sent);
    if (hasTopLevelCode(sentBody))
        return uploadResult(sent);
    // Attaching a missing asset would empty the record: the cloud copy would be lost.
    if (sent.hasError() || !sentBody.is_object() || !sentBody.contains("singleFile")) {
        json failure = parser.parseError(sent, ParserState::Upload);
        if (!failure.is_object()) {
            failure = {{"error_code", sent.hasError() ? sent.getStatusCode() : 500},
                       {"error_string", "The file could not be sent to iCloud."},
                       {"error_state", ParserState::Upload}};
        }
        return failure.dump();
    }

    const HttpResponse updated =
        updateUploadedAssetInRecord(remoteName, sentBody["singleFile"], textIn(record, "recordChangeTag"));
    logDebug("Ovelin::ICloudAdaptor::upload", "asset attached to the record");
    return uploadResult(updated);
}

std::string ICloudAdaptor::deleteFile(const std::string& remoteName) {
    return parser.parseAdaptor(deleteRecordsForFilenames({remoteName}), ParserState::Delete).dump();
}

std::string ICloudAdaptor::createFolder(const std::string&) {
    logDebug("Ovelin::ICloudAdaptor::createFolder", "NOT SUPPORTED...");
    return {};
}

std::string ICloudAdaptor::getFolderMeta(const std::string&) {
    logDebug("Ovelin::ICloudAdaptor::getFolderMeta", "NOT SUPPORTED...");
    return {};
}

bool ICloudAdaptor::clearAllDataFromAdaptor() {
    deleteAllRecords();
    return false;
}

secure_json ICloudAdaptor::prepareUserInformation(const secure_json& signInData) {
    logDebug("Ovelin::ICloudAdaptor::prepareUserInformation", "");
    const OAuthClientInfo client = getOAuthClientInfo(RemoteID::ICloud, "Ovelin");
    std::string address;
    if (signInData.is_object() && signInData.contains("auth_result_url") && signInData["auth_result_url"].is_string()) {
        const auto& text = signInData["auth_result_url"].get_ref<const secure_string&>();
        address.assign(text.begin(), text.end());
    }
    if (client.apiToken.empty() || client.container.empty() || address.empty())
        return toSecure(signInError("Empty token/container/authresultUrl sent"));

    // The token is read from the raw query: a "+" in it is part of the token (some browsers hand it
    // back as "%2B"), never a form-encoded blank.
    StringUtils::replaceAll(address, "%2B", "+");
    std::string webToken;
    const std::size_t queryStart = address.find('?');
    if (queryStart != std::string::npos) {
        const std::string query = address.substr(queryStart + 1, address.find('#', queryStart) - queryStart - 1);
        for (const std::string& entry : StringUtils::split(query, '&', -1)) {
            const std::size_t equals = entry.find('=');
            if (Url::percentDecode(entry.substr(0, equals)) != "ckWebAuthToken")
                continue;
            if (equals != std::string::npos)
                webToken = Url::percentDecode(entry.substr(equals + 1));
            break;
        }
    }
    if (webToken.empty())
        return toSecure(signInError("webAuthToken not available in query"));

    const ICloudAuth auth(client.apiToken, client.container, secure_string(webToken.begin(), webToken.end()));
    json account;
    try {
        const HttpResponse response = HttpClient::performQuery(ICloudDriveSDK::userInformationReq(auth));
        ICloudDriveParser parser;
        account = json::parse(parser.parseAdaptor(response, ParserState::UserInfo).dump());
    } catch (const std::exception&) {
        logDebug("Ovelin::ICloudAdaptor::prepareUserInformation", "Exception occured while parsing response.");
        return toSecure(signInError("Exception occured while parsing response."));
    }
    if (!account.is_object() || account.contains("error_code"))
        return toSecure(signInError("Error in getting user info"));

    secure_json result = secure_json::object();
    const auto secureText = [](const std::string& text) { return secure_string(text.begin(), text.end()); };
    result["user_info"] = secure_json{{"username", secureText(account.value("displayName", std::string()))},
                                      {"email", secureText(account.value("email", std::string()))},
                                      {"user_id", secureText(account.value("user_id", std::string()))}};
    result["auth_info"] = auth.toJson();
    result["result"] = true;
    const std::string cloud = getCloudDisplayNameForRemoteID(RemoteID::ICloud);
    result["cloud"] = secureText(cloud);
    result["cloud_id"] = RemoteID::ICloud;
    return result;
}

} // namespace Ovelin
