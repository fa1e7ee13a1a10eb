#pragma once

#include "network/HttpResponse.h"
#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/clients/ICloudDriveParser.h"
#include "sync/clients/ICloudDriveSDK.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

// The iCloud backend: every remote file is one CloudKit record named by its remote path, whose asset
// field holds the bytes. An upload looks the record up (creating it on first use), asks for an asset
// upload address, posts the bytes and attaches the new asset to the record; a download looks the
// record up and fetches its asset. There are no folders. CloudKit renews the account's web-auth token
// in its answers; the renewed token is kept for the next request.
class ICloudAdaptor : public RemoteParserAdaptor<ICloudDriveSDK, ICloudDriveParser> {
public:
    ICloudAdaptor(const AuthID& id, const std::string& baseUrl);

    std::string download(const std::string& remoteName, const std::string& localPath) override;
    std::string upload(const std::string& localPath, const std::string& remoteName) override;
    std::string deleteFile(const std::string& remoteName) override;
    std::string createFolder(const std::string& folder) override;
    std::string getFileMeta(const std::string& remoteName) override;
    std::string getFolderMeta(const std::string& folder) override;
    // Deletes every record the service lists; always answers false.
    bool clearAllDataFromAdaptor() override;

    // Completes a sign-in: reads the web-auth token from the sign-in callback address
    // ("auth_result_url") and asks CloudKit who signed in. {"auth_info", "user_info", "result": true,
    // "cloud", "cloud_id": 3}, or {"result": false, "error", "error_code": -983}.
    static secure_json prepareUserInformation(const secure_json& signInData);

    HttpResponse fetchRecordForFilename(const std::string& name);
    HttpResponse createRecordForFilename(const std::string& name);
    HttpResponse getAssetUrlForUpload(const std::string& name);
    HttpResponse uploadAssetToUrl(const std::string& uploadUrl, const std::string& localPath);
    HttpResponse updateUploadedAssetInRecord(const std::string& name, const nlohmann::json& asset,
                                             const std::string& changeTag);
    HttpResponse downloadAssetFromUrl(const std::string& downloadUrl, const std::string& localPath);
    HttpResponse deleteRecordsForFilenames(const std::vector<std::string>& names);
    HttpResponse deleteAllRecords();

private:
    // Keeps a renewed web-auth token from the answer's header (saved and announced).
    void storeRenewedToken(const HttpResponse& response);
    std::string uploadResult(const HttpResponse& response);
};

} // namespace Ovelin
