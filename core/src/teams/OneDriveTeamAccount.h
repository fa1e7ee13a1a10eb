#pragma once

#include "security/AuthID.h"
#include "teams/ITeamAccount.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class HttpRequest;
class HttpResponse;
class OneDriveSDK;
class OneDriveParser;

// The account of a business team whose vaults live in Microsoft 365: SharePoint
// document libraries, the files folders of Teams channels, or the user's own
// OneDrive for work. Every answer comes from Microsoft Graph through the team's
// own Graph client; requests run synchronously on the caller's thread.
//
// A failed request is answered either with the error answer
// {"success": false, "error", "reason", "error_code"[, "error_details"]} or by
// throwing CloudException (the Graph message and the HTTP status), as each
// operation documents.
class OneDriveTeamAccount : public ITeamAccount {
public:
    // Throws std::runtime_error "ID not present in AuthManager" when no
    // credentials are stored for the team's account.
    OneDriveTeamAccount(const TeamAccountInfo& info, const AuthID& authId, const std::string& baseUrl);
    ~OneDriveTeamAccount() override;

    // Makes the accounts of cloud id 15 through the team account factory.
    static void registerWithFactory();

    // ---- sites, drives, folders and vault paths ------------------------------------
    json getSharedWithMe(const std::string& driveId, const std::string& folderId,
                         const json& sharedBy) override;
    json getUserDriveRoot() override;
    json getUserDriveFolderItems(const std::string& folderId) override;
    // {"success", "followed_sites", "frequent_sites"}; the user's own site is left out.
    json getVaultSpaces(bool isSharingVault) override;
    json getVaultSpaceRoot(const std::string& vaultSpaceId) override;
    json getVaultSpaceRootItems(const std::string& vaultSpaceId) override;
    json getVaultSpaceFolderItems(const std::string& driveId, const std::string& folderId) override;
    json searchVaultSpaces(const std::string& searchText, bool isSharingVault) override;
    json getDriveItem(const std::string& driveId, const std::string& itemId) override;
    json getChannelFilesFolder(const std::string& msTeamId, const std::string& channelId) override;
    json checkIfFolderExists(const std::string& folder, const std::string& driveOrParentId) override;
    // Null for an item that is not a folder.
    json getFolderInfo(const std::string& driveId, const std::string& itemId) override;
    json createVaultSpaceToPathAndGetData(const std::string& path, const json& request) override;
    json getVaultFromPath(const std::string& path, const json& request) override;

    // ---- Teams, channels, groups and members ----------------------------------------
    json getJoinedTeams() override;
    json getTeamChannels(const std::string& msTeamId) override;
    json getTeamDetails(const std::string& msTeamId) override;
    json getChannelDetails(const std::string& msTeamId, const std::string& channelId) override;
    json getDriveOwner(const std::string& driveId) override;
    std::string getDriveGroupName(const std::string& driveId) override;
    TextMap getGroupMembers(const std::string& groupId) override;
    TextMap getDriveGroupMembers(const std::string& driveId) override;
    json searchDriveGroupMembers(const json& request) override;
    json searchUsers(const std::string& searchText) override;
    json getChannelMembers(const json& request) override;

    // ---- permissions, invitations and access changes --------------------------------
    TextMap getPermissionIdsByEmail(const json& permissions) override;
    json getFolderPermissions(const json& request) override;
    json shareFolderWithUsers(const json& request) override;
    json updatePermission(const std::string& permissionId, const json& request) override;
    json removePermission(const json& request) override;
    json checkCanShare(const json& request) override;
    json validateRecipients(const json& emails) override;

    // Whether the site group that owns the folder's library reaches the folder:
    // {"has_access"[, "read_only"]}.
    json getGroupMemberPermission(const json& request);
    // The owning group's access plus "group_id" and "success".
    json getGroupAccessOnFolder(const json& request);
    // Up to five addresses against the directory: {"users", "success": true}, or
    // {"invalid_emails", "success": false}.
    json findUnknownEmails(const std::vector<std::string>& emails);

    // The text of a user's search over this many bytes is not sent.
    static constexpr std::size_t kMaxDisplayNameSearch = 512;
    static constexpr std::size_t kMaxMailPrefixSearch = 120;
    // Addresses checked per directory search.
    static constexpr std::size_t kRecipientsPerSearch = 5;
    // A drive without an owner group, or a group the directory no longer knows.
    static constexpr std::int32_t kNoCloudGroup = -1999;

private:
    using Parse = std::function<json(OneDriveParser&, const HttpResponse&)>;

    HttpResponse send(const HttpRequest& request);
    // The parsed answer, or the error answer of a failed request.
    json answer(const HttpRequest& request, const Parse& parse);
    // The response of a request that must succeed; a failure throws CloudException.
    HttpResponse require(const HttpRequest& request);

    json getUserDriveInfo();
    std::string personalDriveWebUrl();
    json getChannelFilesFolderItem(const std::string& msTeamId, const std::string& channelId);
    json resolveFolderPath(const std::string& path, const json& request);
    json createFolderAtPath(const std::string& path, const json& request);
    json getDirectPermissions(const json& request);
    json searchUsersByDisplayName(const std::string& text);
    json searchUsersByMailPrefix(const std::string& text);
    void collectSearchedUsers(const json& found, const char* tag, json& users,
                              std::vector<std::string>& seen) const;
    [[noreturn]] static void throwNoCloudGroup();

    std::unique_ptr<OneDriveSDK> m_sdk;
};

} // namespace Ovelin
