#pragma once

#include "sync/adaptor/GoogleDriveAdaptor.h"
#include "teams/ITeamShareAdaptor.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>

namespace Ovelin {

// The storage backend of business vaults kept on Google Drive (remote ID 16): in the account's
// application-data space or a program folder "Ovelin" on My Drive (private vaults), in a folder
// named after the vault inside a chosen folder or shared drive (created vaults), or in an existing
// vault folder (restored vaults). The transfers are the Google Drive backend's; this class finds,
// checks and re-creates the vault folder and reads whether the user may write to it. Every change
// it learns of the location (item URL, folder name, folder id) is reported to the sync controller,
// so the team's other members get it with the next sync of the team's primary vault. Service
// failures come back as status codes or error objects, never as exceptions.
class GoogleDriveTeamAdaptor : public GoogleDriveAdaptor, public ITeamShareAdaptor {
public:
    GoogleDriveTeamAdaptor(const AuthID& id, const std::string& baseUrl, const std::string& appFolderId,
                           const std::string& location, const TeamShareInfo& share,
                           std::set<std::string> accessFlags, bool useAppDataSpace);

    // The backend of a vault's sync information: "auth_info" gives the app folder id and the item
    // URL, "shared_vault_info" the share location. A private vault keeps its file in the
    // application-data space when the organisation's policy says so, and searches the drive and
    // that space unless the sync information sets "has_drive_access" or "has_appdata_access" false.
    static std::unique_ptr<GoogleDriveTeamAdaptor> fromSyncInfo(const AuthID& id,
                                                                const nlohmann::json& syncInfo);

    int getSyncType() override;
    // A team vault's folder is never wiped through the backend: true, nothing sent.
    bool clearAllDataFromAdaptor() override;
    std::string checkIfVaultExistsInAppDataSpace(const std::string& remotePath) override;

    // {"result": true} when the vault's folder is usable, else
    // {"result": false, "error_code": status, "error_state": 4} (or the failed lookup).
    nlohmann::json validateSyncLocation();
    // {"have_write_permission", "result": true}, or the failed reading.
    nlohmann::json getVaultPermission(const std::string& fileId);
    // The id of the folder the sync file goes into; empty when it can be neither found nor made.
    std::string getUploadFolderId();

    std::int32_t checkCreatedVaultFolder() override;
    std::int32_t checkRestoredVaultFolder() override;
    std::string createFolderForCreatedVault() override;
    std::string createFolderForRestoredVault() override;
    std::string getSharedFolderURL(bool parent) override;

    // Takes a name of the vault folder read from the drive: stores it and reports it to the sync
    // controller, unless it is the stored one and `force` is false.
    void updateFolderName(const std::string& name, bool force);
    // Stores the item URL of the vault folder and reports it; nothing happens when it is the
    // stored one and `force` is false.
    void setSyncUrl(const std::string& url, bool force);
    const std::string& syncUrl() const { return sdk.getBaseUrl(); }

    // The folder of that name made by the program among the parent's children, or an error object
    // (404 "File not found" when there is none).
    nlohmann::json findAppFolderByName(const std::string& name, const std::string& parentId);
    nlohmann::json createFolderInParent(const std::string& name, const std::string& parentId);
    // The program's folder on My Drive, made when missing: {"ovelin_folder_id"} or an error object.
    nlohmann::json getOrCreateRootAppFolder();
    // Finds or makes the vault's folder: {"id", "success": true}, {"success": false} or an error object.
    nlohmann::json createFolderForSharingSync();
    // {"id", "name", "trashed", "capabilities", "success"} of the item, or the sharing error reply.
    nlohmann::json getItemByUrl(const std::string& url);
    nlohmann::json getSharedDrive(const std::string& driveId);

    struct ItemError {
        bool notFound = false;
        bool forbidden = false;
        bool unauthenticated = false;
        bool trashed = false;
        bool any() const { return notFound || forbidden || unauthenticated || trashed; }
    };
    static ItemError classifyItemError(const nlohmann::json& answer);

    // The Google Drive backend's hooks, answered by the share location.
    nlohmann::json verifySyncFolder() override { return validateSyncLocation(); }
    nlohmann::json getWritePermission(const std::string& fileId) override {
        return getVaultPermission(fileId);
    }
    std::string getSyncFolderID() override { return getUploadFolderId(); }

    static constexpr const char* kAppFolderName = "Ovelin";
    // The user may not edit the shared drive that should hold the vault.
    static constexpr std::int32_t kSharedDriveReadOnly = -951;

private:
    // The result of a folder the lookup could not use, for the location's sync type.
    std::int32_t unusableFolderStatus(const ItemError& flags, bool missingIsLocation) const;
    bool isVaultSpaceType() const;
    bool sharedDriveIsGone();
    nlohmann::json namedChildren(const std::string& parentId, const std::string& name);

    bool useAppDataSpace;
};

} // namespace Ovelin
