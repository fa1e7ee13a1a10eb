#include "teams/ITeamAccount.h"

#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultTeamDirectory.h"
#include "vault/VaultTypes.h"

namespace Ovelin {

namespace {

// The team's primary vault from the registry; none for the local team, whose
// vaults are not kept as team records.
std::shared_ptr<Vault> teamPrimaryVault(const std::string& teamId) {
    if (teamId == VaultIds::kLocalTeam)
        return nullptr;
    return VaultTeamDirectory::primaryVault(teamId);
}

} // namespace

ITeamAccount::TextMap ITeamAccount::getPermissionIdsByEmail(const json&) {
    return {};
}

const TeamAccountInfo& ITeamAccount::getTeamAccountInfo() const {
    return teamAccountInfo;
}

void ITeamAccount::setTeamAccountInfo(const TeamAccountInfo& info) {
    if (&info == &teamAccountInfo)
        return;
    teamAccountInfo.team_id = info.team_id;
    teamAccountInfo.email_id = info.email_id;
    teamAccountInfo.cloud_id = info.cloud_id;
    teamAccountInfo.team_slug = info.team_slug;
    teamAccountInfo.is_first_business_team = info.is_first_business_team;
    teamAccountInfo.created_time = info.created_time;
}

ITeamAccount::json ITeamAccount::getSharedWithMe(const std::string&, const std::string&, const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getUserDriveRoot() {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getUserDriveFolderItems(const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getVaultSpaces(bool) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getVaultSpaceRoot(const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getVaultSpaceRootItems(const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getVaultSpaceFolderItems(const std::string&, const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getStarredItems(bool) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::searchVaultSpaces(const std::string&, bool) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getJoinedTeams() {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getDriveItem(const std::string&, const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getTeamChannels(const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getChannelFilesFolder(const std::string&, const std::string&) {
    return nullptr;
}

void ITeamAccount::removeAllTeamVaults() {
    auto primary = teamPrimaryVault(teamAccountInfo.team_id);
    if (!primary || primary->sharedVaults() == nullptr)
        return;
    // Shared records first; the secondary ones only when those went.
    primary->sharedVaults()->removeAllVaults();
}

std::vector<std::string> ITeamAccount::getMountedVaultUUIDs() {
    auto primary = teamPrimaryVault(teamAccountInfo.team_id);
    if (!primary || primary->sharedVaults() == nullptr)
        return {};
    return primary->sharedVaults()->getAllMountedVaultUUIDs();
}

ITeamAccount::json ITeamAccount::checkIfFolderExists(const std::string&, const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::searchUsers(const std::string&) {
    return nullptr;
}
std::string ITeamAccount::getDriveGroupName(const std::string&) {
    return {};
}
ITeamAccount::json ITeamAccount::getDriveOwner(const std::string&) {
    return nullptr;
}
ITeamAccount::TextMap ITeamAccount::getDriveGroupMembers(const std::string&) {
    return {};
}
ITeamAccount::TextMap ITeamAccount::getGroupMembers(const std::string&) {
    return {};
}
ITeamAccount::json ITeamAccount::searchDriveGroupMembers(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::shareFolderWithUsers(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getFolderPermissions(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::reservedOperation() {
    return nullptr;
}
ITeamAccount::json ITeamAccount::updatePermission(const std::string&, const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::removePermission(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getFolderInfo(const std::string&, const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::checkCanShare(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getTeamDetails(const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getChannelDetails(const std::string&, const std::string&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getChannelMembers(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::validateRecipients(const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::createVaultSpaceToPathAndGetData(const std::string&, const json&) {
    return nullptr;
}
ITeamAccount::json ITeamAccount::getVaultFromPath(const std::string&, const json&) {
    return nullptr;
}

} // namespace Ovelin
