#pragma once

#include "security/AuthID.h"
#include "teams/ITeamAccount.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Ovelin {

class GoogleDriveParser;
class GoogleDriveSDK;
class HttpRequest;
class HttpResponse;

// The account of a business team whose vaults live on Google Drive: shared
// drives (the vault spaces), the user's own My Drive and the folders other
// people shared with the user. Every answer comes from the Drive v3 API through
// the team's own Drive client; requests run synchronously on the caller's thread.
//
// The browsing and folder operations answer a failed request with the sharing
// error reply {"success": false, "error_code", "error_string", ...}; the
// permission reads and removals throw CloudException (the HTTP status) instead.
class GoogleDriveTeamAccount : public ITeamAccount {
public:
    // Throws std::runtime_error "ID not present in AuthManager" when no
    // credentials are stored for the team's account.
    GoogleDriveTeamAccount(const TeamAccountInfo& info, const AuthID& authId, const std::string& baseUrl);
    ~GoogleDriveTeamAccount() override;

    // Makes the accounts of cloud id 16 through the team account factory.
    static void registerWithFactory();

    // ---- drives, folders and vault paths --------------------------------------------
    // The folders shared with the user, or with a folder id the folders inside it.
    json getSharedWithMe(const std::string& driveId, const std::string& folderId,
                         const json& sharedBy) override;
    json getUserDriveRoot() override;
    json getUserDriveFolderItems(const std::string& folderId) override;
    // {"shared_drives", "success"}; hidden drives left out, and with
    // isSharingVault the drives the user cannot edit.
    json getVaultSpaces(bool isSharingVault) override;
    json getVaultSpaceRoot(const std::string& vaultSpaceId) override;
    json getVaultSpaceRootItems(const std::string& vaultSpaceId) override;
    json getVaultSpaceFolderItems(const std::string& driveId, const std::string& folderId) override;
    json getStarredItems(bool userDriveOnly) override;
    json searchVaultSpaces(const std::string& searchText, bool isSharingVault) override;
    // {"success", "folder_exists"[, "name", "id", "folderInfo"]}: the newest
    // folder of exactly that name among the parent's children.
    json checkIfFolderExists(const std::string& folder, const std::string& driveOrParentId) override;
    json getDriveOwner(const std::string& driveId) override;
    json getFolderInfo(const std::string& driveId, const std::string& itemId) override;
    // Nothing to check on Google Drive: always {"success": true}.
    json validateRecipients(const json& emails) override;
    json createVaultSpaceToPathAndGetData(const std::string& path, const json& request) override;
    json getVaultFromPath(const std::string& path, const json& request) override;

    // ---- permissions and sharing ----------------------------------------------------
    TextMap getPermissionIdsByEmail(const json& permissions) override;
    // {"direct_permissions": {"value": [...]}}, up to about a thousand entries.
    json getFolderPermissions(const json& request) override;
    // The folder's permissions as {"value": [...]} with "canShare".
    json checkCanShare(const json& request) override;
    // E-mail -> display name of a shared drive's members, the user left out.
    TextMap getDriveGroupMembers(const std::string& driveId) override;
    json removePermission(const json& request) override;
    // {"sharing_success": [e-mails], "sharing_failed": [{email, error_code, error_message}], "success":
    // true}.
    json shareFolderWithUsers(const json& request) override;

    // Lower-cased e-mail -> role of the permission entries.
    static TextMap getRolesByEmail(const json& permissions);
    // Whether a permission with `existingRole` must change to give `wantedRole` ("reader" or "writer").
    static bool roleNeedsChange(const std::string& existingRole, const std::string& wantedRole);

    // The walk along a vault path: where it ends, or where creation must begin
    // ("parent_folder_id", "location_index").
    json checkIfFolderPathExists(const std::string& path, const json& request);
    json createTeamFolder(const std::string& name, const std::string& parentId);
    json createFolderPath(const std::string& path, const json& request);

    // A permission listing stops following pages once it holds this many entries.
    static constexpr std::size_t kMaxPermissions = 1000;
    // The user may not add folders to the parent.
    static constexpr std::int32_t kNoParentPermission = -968;

private:
    using Parse = std::function<json(GoogleDriveParser&, const HttpResponse&)>;

    HttpResponse send(const HttpRequest& request);
    // The parsed answer, or the sharing error reply of a failed request.
    json answer(const HttpRequest& request, const Parse& parse);
    // The response of a request that must succeed; a failure throws CloudException.
    HttpResponse require(const HttpRequest& request);
    // The first page's entries and those of the pages after it.
    json fetchAllPermissionPages(const HttpRequest& first, const HttpResponse& firstAnswer);
    json makeShareError(const HttpResponse& response, const std::string& email);

    std::unique_ptr<GoogleDriveSDK> m_sdk;
};

} // namespace Ovelin
