#pragma once

#include "teams/TeamAccountInfo.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// The account of one team on the cloud drive that holds its vaults. Every
// question has a default answer (null JSON, empty map or text), so a team
// whose cloud cannot answer gives an empty answer instead of failing. The
// cloud accounts override what their drive supports; the slot order of the
// operations is part of the interface.
class ITeamAccount {
public:
    using json = nlohmann::json;
    using TextMap = std::unordered_map<std::string, std::string>;

    explicit ITeamAccount(TeamAccountInfo info) : teamAccountInfo(std::move(info)) {}
    ITeamAccount(const ITeamAccount&) = delete;
    ITeamAccount& operator=(const ITeamAccount&) = delete;

    virtual TextMap getPermissionIdsByEmail(const json& permissions);
    virtual ~ITeamAccount() = default;
    virtual const TeamAccountInfo& getTeamAccountInfo() const;
    virtual void setTeamAccountInfo(const TeamAccountInfo& info);
    virtual json getSharedWithMe(const std::string& driveId, const std::string& folderId,
                                 const json& sharedBy);
    virtual json getUserDriveRoot();
    virtual json getUserDriveFolderItems(const std::string& folderId);
    virtual json getVaultSpaces(bool isSharingVault);
    virtual json getVaultSpaceRoot(const std::string& vaultSpaceId);
    virtual json getVaultSpaceRootItems(const std::string& vaultSpaceId);
    virtual json getVaultSpaceFolderItems(const std::string& driveId, const std::string& folderId);
    virtual json getStarredItems(bool userDriveOnly);
    virtual json searchVaultSpaces(const std::string& searchText, bool isSharingVault);
    virtual json getJoinedTeams();
    virtual json getDriveItem(const std::string& driveId, const std::string& itemId);
    virtual json getTeamChannels(const std::string& msTeamId);
    virtual json getChannelFilesFolder(const std::string& msTeamId, const std::string& channelId);
    // Marks every record of the team's shared and secondary vaults deleted in
    // the team's primary vault, secrets blanked. Nothing for the local team.
    virtual void removeAllTeamVaults();
    // The uuids of the team's secondary, then shared vault records that are
    // not deleted; empty for the local team.
    virtual std::vector<std::string> getMountedVaultUUIDs();
    virtual json checkIfFolderExists(const std::string& folder, const std::string& driveOrParentId);
    virtual json searchUsers(const std::string& searchText);
    virtual std::string getDriveGroupName(const std::string& driveId);
    virtual json getDriveOwner(const std::string& driveId);
    virtual TextMap getDriveGroupMembers(const std::string& driveId);
    virtual TextMap getGroupMembers(const std::string& groupId);
    virtual json searchDriveGroupMembers(const json& request);
    virtual json shareFolderWithUsers(const json& request);
    virtual json getFolderPermissions(const json& request);
    virtual json reservedOperation();
    virtual json updatePermission(const std::string& permissionId, const json& request);
    virtual json removePermission(const json& request);
    virtual json getFolderInfo(const std::string& driveId, const std::string& itemId);
    virtual json checkCanShare(const json& request);
    virtual json getTeamDetails(const std::string& msTeamId);
    virtual json getChannelDetails(const std::string& msTeamId, const std::string& channelId);
    virtual json getChannelMembers(const json& request);
    virtual json validateRecipients(const json& emails);
    virtual json createVaultSpaceToPathAndGetData(const std::string& path, const json& request);
    virtual json getVaultFromPath(const std::string& path, const json& request);

protected:
    TeamAccountInfo teamAccountInfo;
};

} // namespace Ovelin
