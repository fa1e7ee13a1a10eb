#include "teams/TeamShareProcessor.h"

#include "account/AccountServerApiHandler.h"
#include "commands/CommandRouter.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "hub/HubSharingServices.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "security/TeamPwdManager.h"
#include "teams/ITeamAccount.h"
#include "teams/ITeamShareAdaptor.h"
#include "utils/StringUtils.h"

#include <exception>
#include <stdexcept>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr const char* kDispatchContext = "Ovelin::TeamShareProcessor::processCommand";
constexpr std::int32_t kLocationError = -1691;

// The "success" flag of an account answer, false when absent. An answer that
// is not an object (an operation the account kind does not implement answers
// null) throws the JSON library's type error.
bool succeeded(const json& answer) {
    return answer.value("success", false);
}

// A reply that is a JSON string holding the compact error object: what the
// folder chooser expects when the organisation sets no vault path.
json stringWrappedError(const std::string& message) {
    return json(makeErrorResponse(message, 0).dump());
}

// The organisation's vault path, with a leading "/"; empty when not set.
std::string policyVaultPath() {
    std::string path = AccountStatus::allowedVaultPath().value_or(std::string());
    if (!path.empty() && !StringUtils::startsWith(path, "/"))
        path.insert(path.begin(), '/');
    return path;
}

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

TeamShareProcessor& TeamShareProcessor::instance() {
    return Core::instance().teamShareProcessor();
}

std::shared_ptr<ITeamAccount> TeamShareProcessor::teamAccount(const std::string& teamId) {
    std::shared_ptr<ITeamAccount> account = TeamManager::instance().getTeamAccount(teamId);
    if (!account)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return account;
}

std::string TeamShareProcessor::handleCommand(const std::string& action, const json& data) {
    // Strict: a reply holding text that is not UTF-8 is the caller's error,
    // not a silently altered answer.
    return processCommand(action, data).dump(-1, ' ', false, json::error_handler_t::strict);
}

json TeamShareProcessor::processCommand(const std::string& action, const json& data) {
    json reply = json::object();
    try {
        if (action == "get_primary_business_team_info")
            return getPrimaryBusinessTeamInfo(reply);

        const std::string team = data.value("team_id", std::string());
        if (team == "local")
            return makeErrorResponse("Team Sharing not supported for local team", 0);
        if (team.empty())
            return makeErrorResponse("Empty team_id !!! Please send team_id in data", 0);
        if (!TeamManager::instance().hasTeam(team))
            return makeErrorResponse("No team exists for given id", 0);

        if (action == "shared_with_me")
            return listSharedWithMe(reply, data, team);
        if (action == "get_directory_items")
            return getDirectoryItems(reply, data, team);
        if (action == "fetch_shared_vault")
            return fetchSharedVault(reply, data, team, 0, false);
        if (action == "get_vault_spaces")
            return getVaultSpaces(reply, team, data.at("is_sharing_vault").get<bool>());
        if (action == "get_onedrive_search_sites") {
            const bool isSharingVault = data.at("is_sharing_vault").get<bool>();
            return searchVaultSpaces(reply, team, data.value("search_text", std::string()), isSharingVault);
        }
        if (action == "get_vault_space_data")
            return getVaultSpaceData(reply, data);
        if (action == "get_vault_space_dir_items")
            return getVaultSpaceDirItems(reply, team, data);
        if (action == "fetch_starred_vaults")
            return fetchStarredVaults(reply, data, team);
        if (action == "get_my_joined_teams")
            return getMyJoinedTeams(reply, data);
        if (action == "get_teams_channels")
            return getTeamsChannels(reply, data);
        if (action == "get_teams_channel_folders")
            return getTeamsChannelFolders(reply, data);
        if (action == "share_vault_with_link")
            return shareVaultWithMembers(reply, team, data);
        if (action == "download_vault_from_link")
            return downloadVaultFromLink(team, data.value("link", std::string()), false);
        if (action == "get_users_and_groups")
            return getUsersAndGroups(reply, team, data);
        if (action == "search_team_members") {
            const json request = mergeVaultLocation(data);
            return accountServerApi().searchTeamMembers(request.value("search_text", std::string()));
        }
        if (action == "delete_share_link")
            return revokeMemberAccess(reply, team, data);
        if (action == "list_permissions")
            return listPermissions(reply, team, data);
        if (action == "get_site_members")
            return getSiteMembers(reply, team, data);
        if (action == "share_to_vault_space_members")
            return shareToVaultSpaceMembers(reply, team, data);
        if (action == "revoke_access_from_space_members")
            return revokeAccessFromSpaceMembers(reply, team, data);
        if (action == "create_vault_space_path")
            return createVaultSpacePath(reply, data);
        if (action == "get_vault_from_path")
            return getVaultFromPath(reply, data);
        return makeErrorResponse("Unknown type command for team processor", 0);
    } catch (const CommandException& e) {
        return e.toJson();
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, kDispatchContext).append(e.what());
        return makeErrorResponse(e.what(), 0);
    } catch (...) {
        return makeErrorResponse("Unknown error", 0);
    }
}

// ---- browsing -----------------------------------------------------------------

json TeamShareProcessor::getPrimaryBusinessTeamInfo(json& reply) {
    const TeamAccountInfo first = SecureSettings::instance().teamAccountsDatabase().getFirstBusinessTeam();
    if (first.team_id.empty()) {
        reply = makeErrorResponse("No team found", 0);
        return reply;
    }
    reply = json::object();
    reply["cloud_id"] = first.cloud_id;
    reply["team_id"] = first.team_id;
    reply["team_company_slug"] = first.team_slug;
    reply["email_id"] = first.email_id;
    reply["is_first_team"] = first.is_first_business_team;
    reply["success"] = true;
    return reply;
}

json TeamShareProcessor::splitVaultFolders(const json& listing, bool isSharingVault) {
    json result = listing;
    if (!isSharingVault || !listing.is_object())
        return result;
    auto folders = listing.find("folders");
    if (folders == listing.end() || !folders->is_array())
        return result;
    json vaults = json::array();
    json others = json::array();
    for (const json& folder : *folders) {
        // A folder without a text name is a malformed listing: the type error
        // ends the command rather than hiding the folder.
        const std::string name = folder.value("name", json()).get<std::string>();
        (StringUtils::endsWith(name, ".ovelin") ? vaults : others).push_back(folder);
    }
    result["vault_folders"] = std::move(vaults);
    result["folders"] = std::move(others);
    return result;
}

json TeamShareProcessor::getVaultSpaces(json& reply, const std::string& teamId, bool isSharingVault) {
    reply = teamAccount(teamId)->getVaultSpaces(isSharingVault);
    return reply;
}

json TeamShareProcessor::searchVaultSpaces(json& reply, const std::string& teamId,
                                           const std::string& searchText, bool isSharingVault) {
    reply = teamAccount(teamId)->searchVaultSpaces(searchText, isSharingVault);
    return reply;
}

json TeamShareProcessor::getDirectoryItems(json& reply, const json& data, const std::string& teamId) {
    const std::string directoryId = data.value("directory_id", std::string());
    const bool isSharingVault = data.value("is_sharing_vault", false);
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const json listing = account->getUserDriveFolderItems(directoryId);
    if (!succeeded(listing)) {
        reply = listing;
        return reply;
    }
    reply = splitVaultFolders(listing, isSharingVault);
    if (directoryId.empty()) {
        json root = account->getUserDriveRoot();
        if (!succeeded(root)) {
            reply = std::move(root);
            return reply;
        }
        reply["root_directory_info"] = std::move(root);
    }
    return reply;
}

json TeamShareProcessor::listSharedWithMe(json& reply, const json& data, const std::string& teamId) {
    const json folderInfo = data.value("folderInfo", json::object());
    const json parent = folderInfo.value("parent_details", json::object());
    const std::string driveId = parent.value("driveId", std::string());
    const std::string itemId = folderInfo.value("id", std::string());
    const json sharedBy = folderInfo.value("shared_by", json::object());
    const json result = teamAccount(teamId)->getSharedWithMe(driveId, itemId, sharedBy);
    reply = succeeded(result) ? splitVaultFolders(result, data.value("is_sharing_vault", false)) : result;
    return reply;
}

json TeamShareProcessor::getTeamsChannels(json& reply, const json& data) {
    const std::string teamId = data.value("team_id", std::string());
    // A missing ms_team_details is malformed: value() on null throws.
    const std::string msTeamId = data.value("ms_team_details", json()).value("id", std::string());
    if (teamId.empty() || msTeamId.empty()) {
        reply = makeErrorResponse("Empty OD teamID or empty microsoft teamID", 0);
        return reply;
    }
    reply = teamAccount(teamId)->getTeamChannels(msTeamId);
    return reply;
}

json TeamShareProcessor::createVaultSpacePath(json& reply, const json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    // The place is the organisation's to choose: the command never names it.
    const std::string path = policyVaultPath();
    if (path.empty()) {
        reply = stringWrappedError("Path to create vault on cloud is empty");
        return reply;
    }
    reply = splitVaultFolders(teamAccount(teamId)->createVaultSpaceToPathAndGetData(path, data), true);
    return reply;
}

json TeamShareProcessor::getMyJoinedTeams(json& reply, const json& data) {
    reply = teamAccount(data.at("team_id").get<std::string>())->getJoinedTeams();
    return reply;
}

json TeamShareProcessor::getTeamsChannelFolders(json& reply, const json& data) {
    const std::string teamId = data.value("team_id", std::string());
    const std::string msTeamId = data.value("ms_team_details", json()).value("id", std::string());
    const std::string channelId = data.value("ms_team_channel_details", json()).value("id", std::string());
    if (teamId.empty() || msTeamId.empty() || channelId.empty()) {
        reply = makeErrorResponse("Malformed or empty data", 0);
        return reply;
    }
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const json folder = account->getChannelFilesFolder(msTeamId, channelId);
    if (!succeeded(folder)) {
        reply = folder;
        return reply;
    }
    const std::string driveId = folder.value("driveId", std::string());
    const std::string itemId = folder.value("id", std::string());
    json listing = splitVaultFolders(folder, data.value("is_sharing_vault", false));
    json item = account->getDriveItem(driveId, itemId);
    if (!succeeded(item)) {
        reply = std::move(item);
        return reply;
    }
    listing["root_directory_info"] = std::move(item);
    reply = std::move(listing);
    return reply;
}

json TeamShareProcessor::getVaultSpaceData(json& reply, const json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultSpaceId = data.value("vault_space_id", std::string());
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const json items = account->getVaultSpaceRootItems(vaultSpaceId);
    if (!succeeded(items)) {
        reply = items;
        return reply;
    }
    json listing = splitVaultFolders(items, data.value("is_sharing_vault", false));
    json root = account->getVaultSpaceRoot(vaultSpaceId);
    if (!succeeded(root)) {
        reply = std::move(root);
        return reply;
    }
    listing["root_directory_info"] = std::move(root);
    reply = std::move(listing);
    return reply;
}

json TeamShareProcessor::getVaultSpaceDirItems(json& reply, const std::string& teamId, const json& data) {
    const std::string driveId = data.at("drive_id").get<std::string>();
    const std::string itemId = data.value("item_id", std::string());
    const json answer = teamAccount(teamId)->getVaultSpaceFolderItems(driveId, itemId);
    reply = succeeded(answer) ? splitVaultFolders(answer, data.value("is_sharing_vault", false)) : answer;
    return reply;
}

json TeamShareProcessor::fetchStarredVaults(json& reply, const json& data, const std::string& teamId) {
    const bool userDriveOnly = data.value("user_drive_only", false);
    const json answer = teamAccount(teamId)->getStarredItems(userDriveOnly);
    reply = succeeded(answer) ? splitVaultFolders(answer, data.value("is_sharing_vault", false)) : answer;
    return reply;
}

json TeamShareProcessor::getSiteMembers(json& reply, const std::string& teamId, const json& data) {
    const json request = mergeVaultLocation(data);
    const std::string driveId = request.value("drive_id", std::string());
    json users = json::array();
    for (const auto& [email, name] : teamAccount(teamId)->getDriveGroupMembers(driveId))
        users.push_back({{"email", email}, {"name", name}});
    reply = json::object();
    reply["users"] = std::move(users);
    reply["success"] = true;
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::TeamShareProcessor::getSiteMembers")
            .append(1390)
            .append(reply.dump());
    return reply;
}

json TeamShareProcessor::getVaultFromPath(json& reply, const json& data) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::TeamShareProcessor::getVaultFromPath").append(data.dump());
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string path = policyVaultPath();
    if (path.empty()) {
        reply = stringWrappedError("Path to restore vault from cloud is empty");
        return reply;
    }
    reply = teamAccount(teamId)->getVaultFromPath(path, data);
    return reply;
}

// ---- vault location and member search -------------------------------------------

json TeamShareProcessor::mergeVaultLocation(const json& data) {
    const json info = data.value("cloud_vault_info", json::object());
    if (isEmptyValue(info))
        throw SharingCommandException("Vault location is empty", kLocationError, 0, json::object());
    const auto usable = [&info](const char* key) {
        auto found = info.find(key);
        return found != info.end() && !isEmptyValue(*found);
    };
    if (!info.is_object() || !usable("folder_id") || !usable("drive_id"))
        throw SharingCommandException("Invalid folderID or driveID.", kLocationError, 0, json::object());

    json request = json::object();
    request["folder_id"] = info.at("folder_id").get<std::string>();
    request["drive_id"] = info.at("drive_id").get<std::string>();
    for (const char* key : {"site_id", "ms_team_id", "channel_id", "channel_type", "vault_space"})
        request[key] = info.value(key, std::string());
    request["sync_type"] = info.value("sync_type", std::int32_t{0});
    request["creator_email"] = info.value("creator_email", std::string());
    request["cloud_id"] = info.value("cloud_id", std::int32_t{1});
    for (const auto& [key, value] : data.items())
        request[key] = value;
    return request;
}

json TeamShareProcessor::getUsersAndGroups(json& reply, const std::string& teamId, const json& data) {
    const json request = mergeVaultLocation(data);
    const std::string searchText = request.value("search_text", std::string());
    if (searchText.empty()) {
        reply = makeErrorResponse("Empty search text", 0);
        return reply;
    }
    switch (static_cast<VaultSyncType>(request.value("sync_type", std::int32_t{0}))) {
    case VaultSyncType::CREATE_ON_VAULT_SPACE:
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE:
    case VaultSyncType::CREATE_ON_TEAM:
    case VaultSyncType::RESTORE_FROM_TEAM:
        // The vault's place belongs to a group: search among its members.
        reply = teamAccount(teamId)->searchDriveGroupMembers(request);
        break;
    default:
        reply = teamAccount(teamId)->searchUsers(searchText);
        break;
    }
    return reply;
}

void installTeamShareServices(Core& core) {
    core.commandRouter().setTextProcessor("team_share", [](const std::string& action, const json& data) {
        return TeamShareProcessor::instance().handleCommand(action, data);
    });
    // The hub's automatic mounting opens shared vaults through the same link
    // handling as the command.
    auto hooks = HubSharingServices::hooks();
    hooks.mountSharedVaultFromLink = [](const std::string& teamId, const std::string& link, bool automount) {
        return TeamShareProcessor::instance().downloadVaultFromLink(teamId, link, automount);
    };
    HubSharingServices::install(std::move(hooks));
}

} // namespace Ovelin
