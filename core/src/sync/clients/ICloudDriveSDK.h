#pragma once

#include "network/HttpRequest.h"
#include "security/SecureJson.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/ICloudAuth.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

// Builds the requests of the CloudKit web services for one iCloud account. Every remote file is one
// record of the type "OvelinRecord" in the private database of the program's container; its name is
// the remote path and its asset field holds the bytes. Record requests carry the API token and the
// account's current web-auth token in their query, read afresh from the AuthManager for each request.
// The store has no folders and no token refresh: those builders give an empty request.
class ICloudDriveSDK : public CloudSDK {
public:
    ICloudDriveSDK(const AuthID& id, std::string baseUrl);

    HttpRequest createFolderReq(const std::string& folder) override;
    HttpRequest folderMetaReq(const std::string& folder) override;
    // Record lookup.
    HttpRequest fileMetaReq(const std::string& recordName) override;
    // GET of an asset's download address; the answer goes into localPath.
    HttpRequest downloadReq(const std::string& downloadUrl, const std::string& localPath) override;
    // POST of the local file's bytes to an asset upload address.
    HttpRequest uploadReq(const std::string& uploadUrl, const std::string& localPath) override;
    HttpRequest deleteReq(const std::string& recordName) override;
    HttpRequest refreshAuthReq() override;

    HttpRequest createRecordForFileNameReq(const std::string& recordName);
    HttpRequest queryRecordsReq();
    HttpRequest assetUploadUrlReq(const std::string& recordName);
    HttpRequest updateUploadedAssetInRecordReq(const std::string& recordName, const nlohmann::json& asset,
                                               const std::string& recordChangeTag);
    HttpRequest deleteRecordsForFileNamesReq(std::vector<std::string> recordNames);

    // The signed-in user, asked of the public database with the credential given.
    static HttpRequest userInformationReq(const ICloudAuth& auth);
    // Asks the service for its sign-in page: an empty JSON text when the client record lacks the API
    // token or the container, else {"success", "auth_url", "error_code"}.
    static secure_json authLink(const OAuthClientInfo& client);

    // Stores a renewed web-auth token for this account (saved and announced).
    void updateWebAuthToken(const secure_string& token);

    // "<CloudKit host>/database/1/<container>/production/private".
    static std::string privateDatabaseUrl(const std::string& container);
    // The private database address of an endpoint with "ckAPIToken" and "ckWebAuthToken" added.
    std::string authenticatedUrl(const std::string& endpoint) const;

private:
    static HttpRequest makeRequest(const std::string& url, const std::string& body, const std::string& contentType);
    HttpRequest postJson(const std::string& endpoint, const nlohmann::json& body) const;
};

} // namespace Ovelin
