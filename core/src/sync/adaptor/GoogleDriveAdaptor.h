#pragma once

#include "security/SecureJson.h"
#include "sync/clients/GoogleDriveParser.h"
#include "sync/clients/GoogleDriveSDK.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// The storage backend of a vault synchronised with a personal Google Drive
// (remote ID 4), and the base of the business Google drive adaptor.
//
// Drive addresses files by id: every download, upload and metadata query
// starts with a fresh search by name in the folder that holds the vault's
// files; nothing is cached between calls. The personal adaptor keeps all its
// files directly in the account's hidden application-data folder. A subclass
// changes where the files are and how access is checked through the four
// virtual operations verifySyncFolder, getWritePermission, getSyncFolderID and
// getFileIDByName, which every operation here reaches them through.
//
// deleteFile and getFolderMeta take Drive ids, not names.
class GoogleDriveAdaptor : public RemoteParserAdaptor<GoogleDriveSDK, GoogleDriveParser> {
public:
    // Throws "ID not present in AuthManager" when the account has no stored
    // credentials. `url` replaces the SDK's base address (also when empty).
    GoogleDriveAdaptor(const AuthID& id, const std::string& baseUrl, const std::string& appFolderId,
                       const std::string& url);

    // Takes "url" of the sync information's "auth_info" as the base address;
    // false (nothing changed) without one.
    bool updateUrlFromSyncInfo(const nlohmann::json& syncInfo) override;
    // Answers with the downloaded file's metadata.
    std::string download(const std::string& remoteName, const std::string& localPath) override;
    // Creates the file under its name in the sync folder, or replaces the
    // content of the file of that name (which keeps its id).
    std::string upload(const std::string& localPath, const std::string& remoteName) override;
    std::string getFileMeta(const std::string& remoteName) override;
    // Removes every file the program has in the application-data folder.
    bool clearAllDataFromAdaptor() override;
    bool usesOAuth() override { return true; }
    nlohmann::json getAccountInfo() override;
    // A file of the application-data folder; an empty object on success.
    std::string downloadFromAppDataSpace(const std::string& remoteName,
                                         const std::string& localPath) override;

    virtual nlohmann::json verifySyncFolder();
    virtual nlohmann::json getWritePermission(const std::string& fileId);
    virtual std::string getSyncFolderID();
    // The listing entry of the newest file of that name (a leading "/" is
    // ignored), or an error object: the search's failure or "File not found" (404).
    virtual nlohmann::json getFileIDByName(const std::string& remoteName, bool appData);

    std::string downloadFile(const std::string& remoteName, const std::string& localPath, bool appData);
    // The listing of the entries named `name` in the folder.
    std::string searchByName(const std::string& parentId, const std::string& name);

    std::string getAppFolderId() const;
    std::string getFolderId() const { return folderId; }

    // Completes a Google sign-in from the redirect in "auth_result_url": the
    // user information to keep for the vault, with the tokens, or a failure
    // object ({"error", "error_code", "result": false}). Throws
    // CommandException -958 when the needed scope was not granted and -962
    // for a business account without a hosted domain.
    static secure_json prepareUserInformation(const nlohmann::json& request, int remoteID);
    // The tokens for an authorization code (none on failure) and the token
    // answer with "result" and the granted access.
    static std::pair<std::optional<AuthInfo>, secure_json> exchangeAuthCode(const std::string& code,
                                                                            bool business);
    // {"has_appdata_access", "has_drive_access"}; throws -958 when a business
    // account lacks the whole Drive or a personal one the application-data folder.
    static nlohmann::json checkGrantedScopes(const std::vector<std::string>& scopes, bool business);

    static nlohmann::json notFoundResult();

protected:
    void setAppFolderId(const std::string& id);

    std::string folderId = "appDataFolder";

private:
    // Uploads run on pool threads while other operations read it.
    mutable std::mutex appFolderMutex;
    std::string appFolderId;
};

} // namespace Ovelin
