// Sync status of a vault, the cloud location of a business team's vaults and
// the restores from a cloud.
#include "sync/CloudCommandProcessor.h"

#include "account/AccountStatusUpdater.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingDataHandler.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/CloudCommandProcessorSupport.h"
#include "sync/RestoreController.h"
#include "sync/RestoreRequest.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"

namespace Ovelin {

using namespace CloudCommandSupport;

namespace {

constexpr const char* kChangeFolderContext = "Ovelin::CloudCommandProcessor::changeSharedFolderLocation";
// The registry of a team's vaults and the vault records in it changed.
constexpr std::uint64_t kTeamRegistryDirty = 0x80800;

bool isBusinessCloud(int remoteID) {
    return remoteID == 15 || remoteID == 16;
}

bool dirtyOf(const Vault& vault) {
    return vault.getDirtyMask() != 1;
}

} // namespace

// ---------------------------------------------------------------------------
// status

nlohmann::json CloudCommandProcessor::getSyncInfo(const VaultKey& key) {
    auto vault = TeamManager::instance().getVault(key.first, key.second);
    if (!vault)
        return SyncHelper::errorResponse("Vault not found with given UUID", -1);
    const int remoteID =
        SecureSettings::instance().getIntValueForKey("sync_enabled", 0, key.first, key.second);
    if (remoteID == 0)
        return {{"sync_enabled", 0}, {"dirty", dirtyOf(*vault)}, {"success", true}};

    nlohmann::json reply = SyncController::instance().getSyncStatus(key);
    if (vault->isOpen())
        reply["dirty"] = dirtyOf(*vault);
    if (vault->getKind() == VaultKind::TeamSecondary) {
        nlohmann::json location = getTeamVaultCloudLocation(*vault);
        location["cloud_id"] = remoteID;
        location["success"] = location.value("success", false);
        reply["sync_info"] = std::move(location);
        return reply;
    }
    nlohmann::json info = JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(key.first, key.second));
    if (!info.is_object())
        info = nlohmann::json::object();
    const int infoCloud = lenientInt(info, "cloud_id", 1);
    if (isBusinessCloud(infoCloud))
        info["vault_cloud_space"] = VaultHelper::cloudKindForLocation(infoCloud, 0);
    info["success"] = true;
    reply["sync_info"] = std::move(info);
    return reply;
}

// ---------------------------------------------------------------------------
// the location of a business team's vault

nlohmann::json CloudCommandProcessor::getTeamVaultCloudLocation(const Vault& vault) {
    const nlohmann::json failure = {{"success", false}};
    auto primary = TeamManager::instance().getPrimaryVault(vault.getTeamId());
    if (!primary || !primary->sharedVaults())
        return failure;
    SharedVaults& registry = *primary->sharedVaults();
    std::optional<SecondaryVault::Info> record = registry.getVaultRecord(vault.getUuid(), true);
    if (!record)
        return failure;
    const nlohmann::json& meta = record->meta_info;
    // Records written before vault names were kept there learn the name now.
    if (!meta.is_object() || !meta.contains("vault_name")) {
        registry.setVaultName(vault.getName(), vault.getUuid());
        registry.setVaultFolderName(vault.getName() + ".ovelin", vault.getUuid());
    }
    nlohmann::json location = VaultHelper::getCloudVaultLocation(meta);
    const nlohmann::json teamInfo = lenientObject(meta, "teamInfo");
    const int remoteID = lenientInt(teamInfo, "cloud_id", 1);
    const int syncType = lenientInt(teamInfo, "sync_type", 0);
    if (isBusinessCloud(remoteID))
        location["vault_cloud_space"] = VaultHelper::cloudKindForLocation(remoteID, syncType);
    const auto hubGroup = location.find("is_hub_group_vault");
    const bool isHubGroup = hubGroup != location.end() && hubGroup->is_boolean() && hubGroup->get<bool>();
    if (lenientText(location, "vault_space_name").empty() && isHubGroup)
        fillVaultSpaceName(*primary, location, *record);
    return location;
}

void CloudCommandProcessor::fillVaultSpaceName(const Vault& teamPrimary, nlohmann::json& location,
                                               SecondaryVault::Info& record) {
    // The team, site or drive is the first part of the path after the scheme.
    std::string name;
    const std::string path = lenientText(location, "path");
    const auto scheme = path.size() > 2 ? path.find("://") : std::string::npos;
    if (scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto slash = path.find('/', start);
        if (slash != std::string::npos)
            name = path.substr(start, slash - start);
    }
    if (record.meta_info.is_object()) {
        for (const char* space : {"ms_team_info", "onedriveSiteInfo"}) {
            auto found = record.meta_info.find(space);
            if (found != record.meta_info.end() && found->is_object() && !found->empty())
                (*found)["displayName"] = name;
        }
    }
    if (teamPrimary.sharedVaults())
        teamPrimary.sharedVaults()->updateVaultRecord(record);
    location["vault_space_name"] = name;
}

nlohmann::json CloudCommandProcessor::makeErrorMessageResponse(const std::string& message) {
    return {{"success", false}, {"error_message", message}};
}

nlohmann::json CloudCommandProcessor::changeSharedFolderLocation(const VaultKey& key,
                                                                 const nlohmann::json& data) {
    const auto& [vaultUuid, teamId] = key;
    if (vaultUuid == "team-primary" || teamId == "local")
        return makeErrorMessageResponse("This is not a team secondary vault");
    TeamManager& teams = TeamManager::instance();
    auto primary = teams.getVault("team-primary", teamId);
    if (!primary)
        return makeErrorMessageResponse("Primary vault for team not found");
    std::optional<SecondaryVault::Info> record;
    if (primary->sharedVaults())
        record = primary->sharedVaults()->getVaultRecord(vaultUuid, true);
    if (!record)
        return makeErrorMessageResponse("This vault is not added as secondary vault in this team");
    auto vault = teams.getVault(vaultUuid, teamId);
    if (!vault)
        return makeErrorMessageResponse("Vault not found in team");

    // Everything is checked before anything changes.
    const nlohmann::json info =
        SyncHelper::getRequiredSyncInfoFromData(data, vault->getName(), teamId, std::string());
    if (isEmptyRecord(info)) {
        logDebug(kChangeFolderContext, "Unable to auto restore the vault with UUID : " + vaultUuid);
        return makeErrorMessageResponse("Vault sync info couldn't be prepared");
    }
    const nlohmann::json meta = VaultHelper::prepareSecondaryVaultMeta(data, vault->getName());
    if (isEmptyRecord(meta)) {
        logDebug(kChangeFolderContext, "Unable to auto restore the vault with UUID : " + vaultUuid);
        return makeErrorMessageResponse("Data given to command is not valid");
    }

    record->meta_info = meta;
    const bool ok = primary->sharedVaults()->updateVaultRecord(*record);
    if (ok) {
        // The changed registry reaches the other devices with the team
        // primary vault's next round.
        SyncController& controller = SyncController::instance();
        primary->setDirty(kTeamRegistryDirty, false);
        controller.scheduleSyncForVault({"team-primary", teamId}, 5);

        controller.removeSyncWorker(key);
        enableSyncForVault(vaultUuid, teamId, vault->getName(), info);

        nlohmann::json location = getTeamVaultCloudLocation(*vault);
        location["cloud_id"] = lenientInt(info, "cloud_id", 0);
        NotificationManager& notifications = NotificationManager::instance();
        notifications.notify("vault_sync_info_changed", "sync", location.dump(), vaultUuid, teamId);

        const auto metaWithTeam = HubSharingServices::hooks().vaultMetaWithTeamInfo;
        const nlohmann::json vaultMeta = metaWithTeam ? metaWithTeam(vaultUuid, teamId) : nlohmann::json();
        if (isEmptyRecord(vaultMeta))
            return makeErrorResponse("Wrong vaultUUID or teamID", 0);
        notifications.notify("vault_meta_changed", "vault", vaultMeta.dump(), vaultUuid, teamId);
        HubVaultSharing::instance().removeSharedVaultInfo(vaultUuid, teamId);
    }
    return {{"success", ok}};
}

// ---------------------------------------------------------------------------
// the type "restore"

nlohmann::json CloudCommandProcessor::restoreAction(const std::string& action, const nlohmann::json& data) {
    const std::string vaultUuid = member<std::string>(data, "vault_uuid", generateUuid());
    const int remoteID = member<int>(data, "cloud_id", -1);
    if (remoteID == -1)
        return {{"success", false}, {"error", "Remote id not found in data."}};
    const nlohmann::json info = object(data, "sync_info");
    std::optional<nlohmann::json> other = SyncHelper::findVaultSyncedWithAccount(info, remoteID);
    if (other && other->is_object() && !other->empty()) {
        nlohmann::json reply = {{"vault_name", lenientText(*other, "vault_name")},
                                {"vault_uuid", lenientText(*other, "vault_uuid")},
                                {"team_id", lenientText(*other, "team_id")},
                                {"error_code", -984},
                                {"success", false}};
        return reply;
    }

    if (action == "check_vault")
        return RestoreController::instance().downloadVaultFile(RestoreRequest::UserRequested, data);
    if (action == "migrate_cloud_data") {
        const std::string teamId = text(info, "team_id");
        if (teamId.empty())
            throw CommandException("Required parameter teamID is empty!", -1);
        const std::string id = generateUuid();
        const std::string temp = Config::instance().getTempPath();
        const std::string restorePath = temp + id + "/";
        // Without a configured temporary folder the path would fall into the
        // working directory.
        if (temp.empty() || !FileUtils::createDirectory(restorePath, false))
            return makeErrorResponse("Can't create directory to download file", 0);
        RestoreRequest request;
        request.id = id;
        request.restore_path = restorePath;
        request.vault_uuid = vaultUuid;
        request.team_id = teamId;
        request.sync_info = info;
        request.cloud_meta_info = nlohmann::json::object();
        request.download_type = RestoreRequest::UserRequested;
        nlohmann::json result = RestoreController::instance().migrateCloudData(
            request, member<bool>(data, "delete_appdata_vault", false));
        if (result.is_object() && result.contains("error_code"))
            return result;
        AccountStatusUpdater::reportPendingDataMigration();
        return result;
    }
    return makeErrorResponse("Invalid restore command in cloud command processor", 0);
}

} // namespace Ovelin
