// Vaults that reach a team member through the organisation hub: mounting a team vault through
// the hub, and recording the hub permission a member holds for a vault.
#include "commands/VaultProcessor.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "account/AccountStatusUpdater.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "security/AccountStatus.h"
#include "sync/CloudWorker.h"
#include "sync/SyncWorker.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "teams/ITeamAccount.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaultInfoManager.h"
#include "vault/VaultManager.h"
#include "sync/RestoreController.h"
#include "sync/SyncController.h"
#include "teams/TeamVaultAggregator.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultTypes.h"
#include "utils/DateUtils.h"

#include <set>

namespace Ovelin {

namespace {

using json = nlohmann::json;

TeamManager& teams() {
    return Core::instance().teamManager();
}

std::shared_ptr<Vault> openPrimary(const std::string& teamId) {
    auto primary = teams().getPrimaryVault(teamId);
    return primary && primary->isOpen() && primary->sharedVaults() != nullptr ? primary : nullptr;
}

// The record's meta as a hub-mounted vault: the hub permission, the mount flag and the folder path of
// its cloud location.
json hubMountedMeta(const json& recordMeta, int hubPermission) {
    json meta = recordMeta.is_object() ? recordMeta : json::object();
    const json location = VaultHelper::getVaultLocationInfo(meta);
    meta["hub_permission"] = hubPermission;
    meta["is_mounted_through_hub"] = true;
    if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
        meta["folderInfo"] = json::object();
    meta["folderInfo"]["path"] =
        location.is_object() && location.contains("path") && location["path"].is_string() ? location["path"] : json("");
    return meta;
}

void announceMetaChange(const std::string& vaultUuid, const std::string& teamId, const json& fallbackMeta) {
    json meta = teams().teamVaultAggregator()->getVaultMeta(vaultUuid, teamId);
    if (meta.is_null())
        meta = fallbackMeta;
    NotificationManager::instance().notify("vault_meta_changed", "vault", meta.dump(), vaultUuid, teamId);
}

void markPrimaryChanged(const std::shared_ptr<Vault>& primary, const std::string& teamId) {
    primary->setDirty(0x80800, false);
    SyncController::instance().scheduleSyncForVault({VaultIds::kTeamPrimary, teamId}, 5);
}

// A team vault the restore controller downloaded, added to its team with the
// hub permission it holds. A vault that does not open leaves no folder behind.
int restoreDownloadedTeamVault(const VaultParams& params, const VaultPasswordInfo& info, int downloadType,
                               int hubPermission) {
    auto manager = teams().getVaultManager(params.teamId);
    if (!manager)
        return static_cast<int>(VaultOpenResult::FileMissing);
    const std::string target = VaultManager::joinFolder(manager->getRootFolder(), params.uuid);
    const bool existedBefore = FileUtils::directoryExists(target);
    const PermissionScope scope = hubPermission >= 0 && hubPermission <= 3 ? static_cast<PermissionScope>(hubPermission)
                                                                           : PermissionScope::None;
    int errorCode = 0;
    int result = static_cast<int>(VaultOpenResult::OpenFailed);
    try {
        result = teams().teamVaultAggregator()->addDownloadedVault(params, info, errorCode, downloadType, scope);
    } catch (const std::exception&) {
        result = static_cast<int>(VaultOpenResult::OpenFailed);
    }
    if (result != static_cast<int>(VaultOpenResult::Opened)) {
        if (!existedBefore && !manager->getVault(params.uuid))
            FileUtils::deleteDirectory(target);
    } else {
        // The download's own working files came along with the vault's two.
        FileUtils::deleteDirectory(VaultManager::joinFolder(target, "restore"));
    }
    return result;
}

} // namespace

json VaultProcessor::updateVaultHubPermission(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                              int hubPermission) {
    SharedVaults* registry = primary ? primary->sharedVaults() : nullptr;
    if (registry == nullptr)
        return {{"success", false}};
    auto record = registry->getVaultRecord(vaultUuid, true);
    if (!record)
        return {{"success", false}};
    record->meta_info = hubMountedMeta(record->meta_info, hubPermission);
    record->updated_at = currentTimeSeconds();
    const bool saved = registry->updateVaultRecord(*record);
    if (saved) {
        markPrimaryChanged(primary, primary->getTeamId());
        announceMetaChange(vaultUuid, record->team_id.empty() ? primary->getTeamId() : record->team_id,
                           record->meta_info);
    }
    return {{"success", saved}};
}

json VaultProcessor::setVaultHubPermission(const std::string& vaultUuid, const std::string& teamId, bool first,
                                           bool second, bool third) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return {{"success", false}};
    json result = updateVaultHubPermission(primary, vaultUuid, hubPermissionLevel(first, second, third));
    if (result.value("success", false)) {
        HubVaultSharing::instance().addSharedVaultInfo(vaultUuid, teamId, first, second, third);
        primary->setDirty(0x8000, false);
        SyncController::instance().scheduleSyncForVault({VaultIds::kTeamPrimary, teamId}, 5);
    }
    return result;
}

json VaultProcessor::applyPendingHubPermission(const std::string& vaultUuid, const std::string& teamId) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return {{"success", false}};
    auto aggregator = teams().teamVaultAggregator();
    const PendingMount pending = aggregator->getPendingMount(vaultUuid);
    if (pending.details.is_null() || pending.details.empty())
        return {{"success", false}};
    int permission = 0;
    const auto found = pending.details.find("hub_permission");
    if (found != pending.details.end() && found->is_number_integer())
        permission = found->get<int>();
    json result = updateVaultHubPermission(primary, vaultUuid, permission);
    aggregator->removePendingMount(vaultUuid);
    return result;
}

json VaultProcessor::mountVaultThroughHub(const std::string& vaultUuid, const std::string& teamId,
                                          int hubPermission) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return {{"success", false}};
    SharedVaults* registry = primary->sharedVaults();
    auto record = registry->getVaultRecord(vaultUuid, true);
    if (!record)
        return {{"success", false}};
    const json meta = hubMountedMeta(record->meta_info, hubPermission);
    SecondaryVault::Info mounted;
    mounted.vault_uuid = vaultUuid;
    mounted.team_id = teamId;
    mounted.sync_url = record->sync_url.empty() ? registry->getVaultSyncURL(vaultUuid) : record->sync_url;
    mounted.meta_info = meta;
    mounted.deleted = 0;
    mounted.updated_at = currentTimeSeconds();
    mounted.isShared = true;
    mounted.permission_scope = hubPermission;

    VaultPasswordInfo secrets = registry->getVaultPasswordInfo(vaultUuid);
    if (!secrets.masterPassword || !secrets.derivedKey)
        return {{"success", false}};
    VaultInfoStore* store = primary->vaultInfoStore();
    // Every step must hold: a half-moved record would leave the vault in neither table.
    const bool moved = store != nullptr && store->removeDerivedKeyForVault(vaultUuid) &&
                       registry->removeVaultRecord(vaultUuid) && registry->saveVaultRecord(mounted) &&
                       registry->setVaultSyncURL(mounted.sync_url, vaultUuid) &&
                       registry->setVaultPasswordInfo(vaultUuid, secrets.masterPassword, secrets.derivedKey,
                                                      secrets.keyFile, true) &&
                       store->addOrUpdateVaultInfo(vaultUuid, secrets.masterPassword, secrets.derivedKey,
                                                   secrets.keyFile, static_cast<PermissionScope>(hubPermission),
                                                   true);
    if (moved) {
        markPrimaryChanged(primary, teamId);
        json location = VaultHelper::getCloudVaultLocation(meta);
        if (!location.is_object())
            location = json::object();
        const json teamInfo = meta.value("teamInfo", json::object());
        location["cloud_id"] = teamInfo.is_object() ? teamInfo.value("cloud_id", 0) : 0;
        NotificationManager::instance().notify("vault_sync_info_changed", "sync", location.dump(), vaultUuid, teamId);
        announceMetaChange(vaultUuid, teamId, meta);
    }
    json reply = meta;
    reply["success"] = moved;
    return reply;
}

} // namespace Ovelin

namespace Ovelin {

void installHubPermissionServices(Core&) {
    RestoreController::Hooks hooks = RestoreController::hooks();
    hooks.applyPendingHubPermission = [](const std::string& vaultUuid, const std::string& teamId) {
        return VaultProcessor::applyPendingHubPermission(vaultUuid, teamId);
    };
    if (!hooks.updateVaultFromHubInfo) {
        hooks.updateVaultFromHubInfo = [](const std::string& vaultUuid, const std::string& teamId) {
            return VaultProcessor::applyPendingHubPermission(vaultUuid, teamId);
        };
    }
    hooks.restoreTeamVault = restoreDownloadedTeamVault;
    // The hub finds the vault's group from its cloud location; throws while
    // the hub client is not set up, which the restore reports as a failure.
    hooks.fetchVaultData = [](const std::string& vaultUuid, const std::string& teamId, const json& data) {
        return SharingSyncWorker::instance().fetchSharedVaultData(vaultUuid, teamId, data);
    };
    hooks.hubSharedVaultUuids = [](const std::string&) {
        std::set<std::string> uuids;
        for (const auto& [uuid, meta] : SharingSyncWorker::instance().hubSharedVaultsData())
            uuids.insert(uuid);
        return uuids;
    };
    hooks.setDataMigrationPending = [](bool pending) { AccountStatusUpdater::setDataMigrationPending(pending); };
    hooks.teamCloudId = [](const std::string& teamId) {
        if (auto account = teams().getTeamAccount(teamId))
            return static_cast<int>(account->getTeamAccountInfo().cloud_id);
        return 0;
    };
    hooks.isTeamCloudConnected = [] { return AccountStatus::isCloudConnected(); };
    RestoreController::install(std::move(hooks));

    HubSharingServices::Hooks hub = HubSharingServices::hooks();
    hub.resumeSyncWithPassword = [](const secure_string& hexPassword, const json& ids) {
        return SyncController::instance().validateCloudPasswordWithDerivedKey(
            ids, std::string(hexPassword.data(), hexPassword.size()));
    };
    hub.fetchCloudUserInfo = [](const std::string& vaultUuid, const std::string& teamId) {
        IRemoteAdaptor* remote = SyncController::instance().getSyncWorker({vaultUuid, teamId}).getCloudWorker().remote();
        return remote ? remote->getAccountInfo() : json();
    };
    hub.syncUsesOAuth = [](const std::string& vaultUuid, const std::string& teamId) {
        SyncController& sync = SyncController::instance();
        if (!sync.hasSyncWorker({vaultUuid, teamId}))
            return false;
        IRemoteAdaptor* remote = sync.getSyncWorker({vaultUuid, teamId}).getCloudWorker().remote();
        return remote != nullptr && remote->usesOAuth();
    };
    HubSharingServices::install(std::move(hub));
}

} // namespace Ovelin
