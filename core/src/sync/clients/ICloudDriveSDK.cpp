#include "sync/clients/ICloudDriveSDK.h"

#include "network/HttpClient.h"
#include "security/AuthManager.h"
#include "sync/adaptor/AdaptorSupport.h"
#include "sync/cloud/CloudSettings.h"
#include "url/Url.h"
#include "utils/StringUtils.h"

#include <utility>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;
using json = nlohmann::json;

constexpr const char* kRecordType = "OvelinRecord";
constexpr const char* kAssetField = "TarnvexFile";
constexpr const char* kJson = "application/json";

std::string cloudKitHost() {
    return CloudSettings::value(CloudSettings::kCloudKitUrl);
}

std::string withTokens(const std::string& address, const ICloudAuth& auth) {
    Url url(address);
    url.query(); // parse errors leave here, before anything is added
    url.addQuery("ckAPIToken", auth.cloudApiToken);
    url.addQuery("ckWebAuthToken", std::string(auth.webAuthToken.begin(), auth.webAuthToken.end()));
    url.build();
    return url.toString();
}

HttpRequest unsupported(const char* context) {
    logDebug(context, "NOT SUPPORTED...");
    return HttpRequest();
}

} // namespace

ICloudDriveSDK::ICloudDriveSDK(const AuthID& id, std::string baseUrl) : CloudSDK(id, std::move(baseUrl)) {}

std::string ICloudDriveSDK::privateDatabaseUrl(const std::string& container) {
    return cloudKitHost() + "/database/1/" + container + "/production/private";
}

std::string ICloudDriveSDK::authenticatedUrl(const std::string& endpoint) const {
    const ICloudAuth auth = getICloudAuth();
    return withTokens(privateDatabaseUrl(auth.cloudContainer) + "/" + endpoint, auth);
}

HttpRequest ICloudDriveSDK::makeRequest(const std::string& url, const std::string& body,
                                        const std::string& contentType) {
    HttpRequest request;
    request.setUrl(url);
    request.setHeaders({{"Content-Type", contentType.empty() ? std::string(kJson) : contentType}});
    request.setBody(body);
    request.setMethod(HttpMethod::GET);
    return request;
}

HttpRequest ICloudDriveSDK::postJson(const std::string& endpoint, const json& body) const {
    HttpRequest request = makeRequest(authenticatedUrl(endpoint), body.dump(), kJson);
    request.setMethod(HttpMethod::POST);
    return request;
}

HttpRequest ICloudDriveSDK::createRecordForFileNameReq(const std::string& recordName) {
    const json body = {{"operations",
                        json::array({{{"operationType", "create"},
                                      {"record", {{"recordName", recordName}, {"recordType", kRecordType}}}}})}};
    return postJson("records/modify", body);
}

HttpRequest ICloudDriveSDK::fileMetaReq(const std::string& recordName) {
    return postJson("records/lookup", {{"records", json::array({{{"recordName", recordName}}})}});
}

HttpRequest ICloudDriveSDK::queryRecordsReq() {
    return postJson("records/query", {{"query", {{"recordType", kRecordType}}}});
}

HttpRequest ICloudDriveSDK::assetUploadUrlReq(const std::string& recordName) {
    const json token = {{"fieldName", kAssetField}, {"recordName", recordName}, {"recordType", kRecordType}};
    return postJson("assets/upload", {{"tokens", json::array({token})}});
}

HttpRequest ICloudDriveSDK::uploadReq(const std::string& uploadUrl, const std::string& localPath) {
    HttpRequest request = makeRequest(uploadUrl, std::string(), "application/octet-stream");
    request.setMethod(HttpMethod::POST);
    request.setFilePath(localPath);
    return request;
}

HttpRequest ICloudDriveSDK::updateUploadedAssetInRecordReq(const std::string& recordName, const json& asset,
                                                           const std::string& recordChangeTag) {
    const json record = {{"fields", {{kAssetField, {{"value", asset}}}}},
                         {"recordChangeTag", recordChangeTag},
                         {"recordName", recordName},
                         {"recordType", kRecordType}};
    return postJson("records/modify",
                    {{"operations", json::array({{{"operationType", "forceUpdate"}, {"record", record}}})}});
}

HttpRequest ICloudDriveSDK::downloadReq(const std::string& downloadUrl, const std::string& localPath) {
    HttpRequest request = makeRequest(downloadUrl, std::string(), kJson);
    request.setFilePath(localPath);
    return request;
}

HttpRequest ICloudDriveSDK::deleteReq(const std::string& recordName) {
    return deleteRecordsForFileNamesReq({recordName});
}

HttpRequest ICloudDriveSDK::deleteRecordsForFileNamesReq(std::vector<std::string> recordNames) {
    json operations; // stays null for an empty list: nothing to delete
    for (const std::string& name : recordNames)
        operations.push_back({{"operationType", "forceDelete"}, {"record", {{"recordName", name}}}});
    return postJson("records/modify", {{"operations", operations}});
}

HttpRequest ICloudDriveSDK::userInformationReq(const ICloudAuth& auth) {
    const std::string address =
        cloudKitHost() + "/database/1/" + auth.cloudContainer + "/production/public/users/caller";
    return makeRequest(withTokens(address, auth), std::string(), std::string());
}

HttpRequest ICloudDriveSDK::createFolderReq(const std::string&) {
    return unsupported("Ovelin::ICloudDriveSDK::createFolderReq");
}

HttpRequest ICloudDriveSDK::folderMetaReq(const std::string&) {
    return unsupported("Ovelin::ICloudDriveSDK::folderMetaReq");
}

HttpRequest ICloudDriveSDK::refreshAuthReq() {
    return unsupported("Ovelin::ICloudDriveSDK::refreshAuthReq");
}

secure_json ICloudDriveSDK::authLink(const OAuthClientInfo& client) {
    if (client.apiToken.empty() || client.container.empty())
        return secure_json("");
    const std::string address = StringUtils::format("%s/users/current?ckAPIToken=%s",
                                                    privateDatabaseUrl(client.container).c_str(),
                                                    client.apiToken.c_str());
    const HttpResponse response = HttpClient::performQuery(makeRequest(address, std::string(), std::string()));
    std::string link;
    bool success = true;
    try {
        const json answer = json::parse(response.getBody());
        link = answer.value("redirectURL", std::string());
    } catch (const std::exception& error) {
        logDebug("Ovelin::ICloudDriveSDK::authLink", error.what());
        link.clear();
        success = false;
    }
    secure_json result = secure_json::object();
    result["success"] = success;
    result["auth_url"] = secure_string(link.begin(), link.end());
    result["error_code"] = response.getStatusCode();
    return result;
}

void ICloudDriveSDK::updateWebAuthToken(const secure_string& token) {
    const ICloudAuth current = getICloudAuth();
    secure_json credential = secure_json::object();
    credential["cloud_api_token"] = secure_string(current.cloudApiToken.begin(), current.cloudApiToken.end());
    credential["cloud_container"] = secure_string(current.cloudContainer.begin(), current.cloudContainer.end());
    credential["webAuthToken"] = token;
    // The renewed token is in memory before it is saved; a save that cannot run now (the secure
    // settings closed) must not fail the storage operation that brought the token.
    try {
        authManager().updateCloudAuth(getAuthID(), credential, true);
    } catch (const std::exception& error) {
        logDebug("Ovelin::ICloudDriveSDK::updateWebAuthToken", error.what());
    }
}

} // namespace Ovelin
