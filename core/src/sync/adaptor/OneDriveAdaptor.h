#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Ovelin {

// The OneDrive backend: the vault's sync file lives as "/vault.ovelindbsync" in the program's folder of
// the user's drive. Listings are followed page by page; an upload opens an upload session (asking
// again once when the program's folder did not exist yet) and sends the whole file into it.
// One adaptor serves one worker at a time; it takes no lock.
class OneDriveAdaptor : public RemoteParserAdaptor<OneDriveSDK, OneDriveParser> {
public:
    // The sync information's "auth_info" gives the app folder id and the location ("url"); either may be empty.
    OneDriveAdaptor(const AuthID& id, const std::string& baseUrl, std::string appFolderId,
                    const std::string& location);

    bool updateUrlFromSyncInfo(const nlohmann::json& syncInfo) override;
    std::string download(const std::string& remotePath, const std::string& localPath) override;
    std::string upload(const std::string& localPath, const std::string& remotePath) override;
    std::string getFileMeta(const std::string& remotePath) override;
    bool clearAllDataFromAdaptor() override;
    bool usesOAuth() override { return true; }
    nlohmann::json getAccountInfo() override;

    // Points the requests at the program's folder; {"result": true}.
    virtual nlohmann::json prepareVaultLocation();
    // {"have_write_permission": true, "result": true}.
    virtual nlohmann::json checkWritePermission();
    // Stands for the program's folder; never empty here.
    virtual std::string getParentFolderId();

    const std::string& appFolderId() const { return m_appFolderId; }

    // Completes a sign-in from the address the browser ended at ("auth_result_url"): {"auth_info",
    // "user_info", "result": true, "team_id", "cloud_id", "cloud"}, or {"error", "error_code", "result": false}.
    static secure_json prepareUserInformation(const nlohmann::json& request, int remoteID);

    struct Exchange {
        std::optional<AuthInfo> credentials;
        nlohmann::json reply;
    };
    static Exchange exchangeAuthCode(const std::string& code, bool organizations, bool errorDetails);
    static nlohmann::json makeAuthFailureReply(const std::string& text, int code);

private:
    std::string m_appFolderId;
};

} // namespace Ovelin
