#include "sync/SyncController.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "commands/entities/EntityServices.h"
#include "commands/entities/Keyfile.h"
#include "commands/items/ItemCommandServices.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/SyncHelper.h"
#include "sync/SyncWorker.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"

#include <stdexcept>
#include <vector>

namespace Ovelin {

namespace {

constexpr const char* kSyncEnabledKey = "sync_enabled";
constexpr const char* kUserInfoKey = "userinfo";
constexpr std::int32_t kAfterStartSeconds = 5;
constexpr std::int32_t kUpgradedIterations = 320000;

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool isEmptyRecord(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

SyncController::SyncController() = default;

SyncController::~SyncController() {
    // Shutting down ends no vault's sync: the saved keys stay for next time.
    std::unique_lock guard(lock);
    destroyAllWorkersLocked(false);
}

SyncController& SyncController::instance() {
    return Core::instance().syncController();
}

// ---------------------------------------------------------------------------
// life of the workers

void SyncController::startSyncWorkers() {
    for (const std::string& teamId : TeamManager::instance().getAllTeamIds())
        startSyncWorkersForTeam(teamId, false);
    started.store(true);
}

void SyncController::startSyncWorkersForTeam(const std::string& teamId, bool force) {
    TeamManager& teams = TeamManager::instance();
    if (!teams.getPrimaryVault(teamId))
        return;
    std::vector<std::shared_ptr<Vault>> vaults;
    for (const auto& vault : teams.getVaults("all", teamId))
        if (vault && vault->isOpen())
            vaults.push_back(vault);
    for (const auto& vault : vaults) {
        const VaultKey key{vault->getUuid(), teamId};
        if (started.load() && !force) {
            scheduleSyncForVault(key, kAfterStartSeconds);
            continue;
        }
        if (hasSyncWorker(key))
            continue;
        const bool business = vault->getKind() == VaultKind::TeamSecondary;
        const int enabled =
            SecureSettings::instance().getIntValueForKey(kSyncEnabledKey, 0, key.first, teamId);
        nlohmann::json info = getSyncInfoForVault(key);
        if (isEmptyRecord(info) || !info.is_object() || (enabled == 0 && !business))
            continue;
        int cloudId = enabled;
        if (info.contains("cloud_id"))
            cloudId = info["cloud_id"].get<int>(); // a non-number is the caller's type error
        else
            info["cloud_id"] = enabled;
        if (business) {
            if (!SyncHelper::isBusinessCloud(cloudId))
                continue;
            if (force)
                SecureSettings::instance().setIntValueForKey(kSyncEnabledKey, cloudId, key.first, teamId);
        }
        if (cloudId == RemoteID::WlanServer)
            info["auth_result_url"] = Config::instance().getRootPath() + ".wifisync/data/" + key.first;
        if (replaceWorker(key, vault->getName(), info)) {
            std::shared_lock guard(lock);
            auto found = workers.find(key);
            if (found != workers.end())
                found->second->scheduleSync(kAfterStartSeconds);
        }
    }
}

void SyncController::destroyAllWorkersLocked(bool markRemoved) {
    for (auto& [key, worker] : workers) {
        worker->setRemoved(markRemoved);
        worker->scheduleSync(SyncWorker::kParkSeconds);
    }
    workers.clear();
}

bool SyncController::stopSyncWorkers() {
    {
        std::unique_lock guard(lock);
        destroyAllWorkersLocked(true);
    }
    started.store(false);
    return true;
}

void SyncController::removeAllSyncWorkers() {
    std::unique_lock guard(lock);
    destroyAllWorkersLocked(true);
}

bool SyncController::replaceWorker(const VaultKey& key, const std::string& vaultName,
                                   const nlohmann::json& syncInfo) {
    std::unique_lock guard(lock);
    std::unique_ptr<SyncWorker> worker;
    try {
        worker = std::make_unique<SyncWorker>(key.first, key.second, vaultName, syncInfo);
    } catch (const std::exception& e) {
        guard.unlock();
        logDebug("Ovelin::SyncController::replaceWorker",
                 key.first + " : " + key.second + " : " + std::string(e.what()));
        return false;
    }
    if (workers.count(key) != 0)
        return false; // the new worker goes, the running one stays
    workers.emplace(key, std::move(worker));
    return true;
}

void SyncController::removeSyncWorker(const VaultKey& key) {
    {
        std::unique_lock guard(lock);
        auto found = workers.find(key);
        if (found != workers.end()) {
            found->second->setRemoved(true);
            found->second->scheduleSync(SyncWorker::kParkSeconds);
            workers.erase(found);
        }
    }
    clearVaultSyncData(key);
}

bool SyncController::clearVaultSyncData(const VaultKey& key) {
    SecureSettings& settings = SecureSettings::instance();
    bool result = true;
    if (settings.getIntValueForKey(kSyncEnabledKey, 0, key.first, key.second) >= 2) {
        result = settings.removeValueForKey(kSyncEnabledKey, key.first, key.second) &&
                 settings.removeValueForKey(kUserInfoKey, key.first, key.second);
    }
    const std::string folder = Config::instance().getSyncFolderPath(key.first, key.second);
    if (!folder.empty())
        FileUtils::deleteDirectory(folder);
    return result;
}

bool SyncController::removeTeamSyncWorkers(const std::string& teamId) {
    for (const std::string& uuid : TeamManager::instance().getTeamVaultUuids(teamId))
        removeSyncWorker({uuid, teamId});
    if (teamId == VaultIds::kLocalTeam)
        return true;
    const std::string folder = Config::instance().getSyncFolderForTeam(teamId);
    return !folder.empty() && FileUtils::deleteDirectory(folder);
}

// ---------------------------------------------------------------------------
// lookups

bool SyncController::hasSyncWorker(const VaultKey& key) {
    std::shared_lock guard(lock);
    return workers.count(key) != 0;
}

SyncWorker& SyncController::getSyncWorker(const VaultKey& key) {
    std::shared_lock guard(lock);
    auto found = workers.find(key);
    if (found == workers.end())
        throw std::runtime_error("Syncworker not found.");
    return *found->second;
}

nlohmann::json SyncController::getSyncStatus(const VaultKey& key) {
    std::shared_lock guard(lock);
    auto found = workers.find(key);
    if (found == workers.end())
        return {{"success", false}};
    return found->second->getSyncStatus();
}

std::uint64_t SyncController::getLastSyncTime(const VaultKey& key) {
    std::shared_lock guard(lock);
    auto found = workers.find(key);
    return found == workers.end() ? 0 : found->second->lastSyncDoneTime();
}

bool SyncController::isCloudDriveUsed() {
    std::shared_lock guard(lock);
    for (const auto& [key, worker] : workers)
        if (worker->cloudType() == RemoteID::ICloudDrive)
            return true;
    return false;
}

int SyncController::getAttachmentDownloadStatus(const VaultKey& key, const std::string& attachmentUuid) {
    std::shared_lock guard(lock);
    auto found = workers.find(key);
    return found == workers.end()
               ? 0
               : found->second->getCloudWorker().checkStatusOfAttachmentDownload(attachmentUuid);
}

nlohmann::json SyncController::getSyncInfoForVault(const VaultKey& key) {
    if (key.first == VaultIds::kTeamPrimary || key.second == VaultIds::kLocalTeam)
        return JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(key.first, key.second));
    // A business vault's location comes from the team registry in the team's
    // primary vault, on the cloud of that primary vault.
    auto primary = TeamManager::instance().getPrimaryVault(key.second);
    if (!primary || !primary->sharedVaults())
        return nlohmann::json::object();
    const auto record = primary->sharedVaults()->getVaultRecord(key.first, true);
    auto vault = TeamManager::instance().getVault(key.first, key.second);
    if (!record || !vault)
        return nlohmann::json::object();
    const nlohmann::json meta = nlohmann::json::parse(record->meta_info.dump());
    nlohmann::json result =
        SyncHelper::getRequiredSyncInfoFromData(meta, vault->getName(), key.second, std::string());
    result["auth_info"] = {{"url", record->sync_url}};
    return result;
}

SyncController::VaultKey SyncController::getVaultKeyForAdaptor(const IRemoteAdaptor* adaptor) {
    VaultKey key;
    {
        std::shared_lock guard(lock);
        for (const auto& [candidate, worker] : workers) {
            if (worker->getCloudWorker().remote() == adaptor && adaptor != nullptr) {
                key = candidate;
                break;
            }
        }
    }
    if (key.first == VaultIds::kTeamPrimary || key.second == VaultIds::kLocalTeam || !hasSyncWorker(key))
        return {};
    return key;
}

bool SyncController::updateVaultLocation(
    const IRemoteAdaptor* adaptor, const std::string& value, bool notify,
    const std::function<std::pair<bool, bool>(SharedVaults&, const std::string&)>& write) {
    const VaultKey key = getVaultKeyForAdaptor(adaptor);
    if (key.first.empty() || key.second.empty() || value.empty())
        return false;
    auto primary = TeamManager::instance().getPrimaryVault(key.second);
    if (!primary || !primary->sharedVaults())
        return false;
    const auto [ok, changed] = write(*primary->sharedVaults(), key.first);
    bool result = false;
    if (ok && changed) {
        primary->setDirty(0x80800, false);
        result = scheduleSyncForVault({VaultIds::kTeamPrimary, key.second}, 5);
    } else {
        result = ok;
    }
    if (!result || !notify)
        return result;
    const auto record = primary->sharedVaults()->getVaultRecord(key.first, true);
    if (!record)
        return false;
    nlohmann::json data = VaultHelper::getCloudVaultLocation(record->meta_info);
    data["cloud_id"] = adaptor->remoteID;
    NotificationManager::instance().notify("vault_sync_info_changed", "sync", data.dump(), key.first,
                                           key.second);
    return true;
}

bool SyncController::updateVaultFolderName(const IRemoteAdaptor* adaptor, const std::string& folderName) {
    return updateVaultLocation(adaptor, folderName, true,
                               [&](SharedVaults& registry, const std::string& uuid) {
                                   return registry.setVaultFolderName(folderName, uuid);
                               });
}

bool SyncController::updateVaultFolderId(const IRemoteAdaptor* adaptor, const std::string& folderId) {
    return updateVaultLocation(adaptor, folderId, false,
                               [&](SharedVaults& registry, const std::string& uuid) {
                                   return registry.setVaultFolderId(folderId, uuid);
                               });
}

bool SyncController::updateVaultChannelInfo(const IRemoteAdaptor* adaptor,
                                            const nlohmann::json& channelInfo) {
    const std::string value = isEmptyRecord(channelInfo) ? std::string() : channelInfo.dump();
    return updateVaultLocation(adaptor, value, false, [&](SharedVaults& registry, const std::string& uuid) {
        return registry.setVaultChannelInfo(channelInfo, uuid);
    });
}

bool SyncController::updateVaultSyncURL(const IRemoteAdaptor* adaptor, const nlohmann::json& data) {
    if (!data.is_object() || !data.contains("url") || !data["url"].is_string())
        return false;
    const std::string url = data["url"].get<std::string>();
    return updateVaultLocation(adaptor, url, false, [&](SharedVaults& registry, const std::string& uuid) {
        if (registry.getVaultSyncURL(uuid) == url)
            return std::make_pair(true, false); // nothing to write
        return std::make_pair(registry.setVaultSyncURL(url, uuid), true);
    });
}

// ---------------------------------------------------------------------------
// scheduling

bool SyncController::scheduleSyncForVault(const VaultKey& key, std::int32_t seconds) {
    std::unique_lock guard(lock);
    auto found = workers.find(key);
    if (found == workers.end())
        return false;
    found->second->scheduleSync(seconds);
    return true;
}

std::size_t SyncController::scheduleAllSyncs(std::int32_t seconds) {
    std::shared_lock guard(lock);
    for (auto& [key, worker] : workers)
        worker->scheduleSync(seconds);
    return workers.size();
}

std::size_t SyncController::scheduleSyncForTeam(const std::string& teamId, std::int32_t seconds) {
    std::unique_lock guard(lock);
    for (auto& [key, worker] : workers)
        if (key.second == teamId)
            worker->scheduleSync(seconds);
    return workers.size();
}

// ---------------------------------------------------------------------------
// forwarders

#define OVELIN_FORWARD(call)                                                                                 \
    std::shared_lock guard(lock);                                                                            \
    auto found = workers.find(key);                                                                          \
    if (found == workers.end())                                                                              \
        return false;                                                                                        \
    SyncWorker& worker = *found->second;                                                                     \
    call;                                                                                                    \
    return true

bool SyncController::clearCloudData(const VaultKey& key) {
    OVELIN_FORWARD(worker.clearCloudData());
}

bool SyncController::setMergeRequested(const VaultKey& key) {
    OVELIN_FORWARD(worker.setForceMerge(true));
}

bool SyncController::startMerge(const VaultKey& key) {
    OVELIN_FORWARD(worker.startMerge());
}

bool SyncController::overwriteCloudWithLocal(const VaultKey& key) {
    OVELIN_FORWARD(worker.overwriteCloudWithLocal());
}

bool SyncController::resumeSyncFromCopyLocalToCloud(const VaultKey& key) {
    OVELIN_FORWARD(worker.resumeSyncFromCopyLocalToCloud());
}

bool SyncController::refreshSyncInfo(const nlohmann::json& syncInfo, const VaultKey& key) {
    OVELIN_FORWARD(worker.getCloudWorker().updateAuthFromSyncInfo(syncInfo);
                   worker.getCloudWorker().updateUrlFromSyncInfo(syncInfo); worker.scheduleSync(0));
}

bool SyncController::addObserver(const VaultKey& key, SyncObserver* observer) {
    OVELIN_FORWARD(worker.addObserver(observer, key.first, key.second));
}

bool SyncController::removeObserver(const VaultKey& key) {
    OVELIN_FORWARD(worker.removeObserver(key.first, key.second));
}

#undef OVELIN_FORWARD

// ---------------------------------------------------------------------------
// password mismatch

nlohmann::json SyncController::errorResponse(const std::string& message, int code) {
    return SyncHelper::errorResponse(message, code);
}

nlohmann::json SyncController::validateCloudMasterPassword(const nlohmann::json& data,
                                                           const secure_string& password) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    if (vaultUuid.empty() || teamId.empty())
        return errorResponse("Empty vaultUUID or teamID", -1);
    if (!hasSyncWorker({vaultUuid, teamId}))
        return errorResponse("SyncWorker not found for vault uuid. " + vaultUuid, -1);
    KeyfileReadResult keyFile;
    if (data.contains("keyfile") && !data["keyfile"].is_null()) {
        keyFile = keyfileFromCommandData(data);
        if (keyFile.code != KeyfileCodes::kOk)
            return errorResponse("Error in Keyfile.", keyFile.code);
    }
    const SecureMemory::ByteArray* keyBytes =
        keyFile.key && keyFile.key->hasBytes() ? keyFile.key.get() : nullptr;
    std::pair<std::shared_ptr<Vault>, int> opened;
    {
        std::shared_lock guard(lock);
        auto found = workers.find({vaultUuid, teamId});
        if (found == workers.end())
            return errorResponse("SyncWorker not found for vault uuid. " + vaultUuid, -1);
        opened = found->second->openSyncCopyWithPassword(password, keyBytes);
    }
    if (opened.second == static_cast<int>(VaultOpenResult::OpenFailed))
        return errorResponse("Either the master password or the Key File is incorrect. Please try again.",
                             -989);
    auto local = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!opened.first || !local)
        return errorResponse("Invalid vault password", -974);
    return updateWithLatestPassword(local, opened.first, password, keyBytes);
}

nlohmann::json SyncController::validateCloudPasswordWithDerivedKey(const nlohmann::json& data,
                                                                   const std::string& derivedKeyHex) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    if (vaultUuid.empty() || teamId.empty())
        return errorResponse("Empty vaultUUID or teamID", -1);
    std::pair<std::shared_ptr<Vault>, int> opened;
    {
        std::shared_lock guard(lock);
        auto found = workers.find({vaultUuid, teamId});
        if (found == workers.end())
            return errorResponse("SyncWorker not found for vault uuid. " + vaultUuid, -1);
        opened = found->second->openSyncCopyWithDerivedKey(derivedKeyHex);
    }
    if (opened.second == static_cast<int>(VaultOpenResult::OpenFailed))
        return errorResponse("Either the master password or the Key File is incorrect. Please try again.",
                             -989);
    auto local = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!opened.first || !local || !opened.first->vaultInfoStore())
        return errorResponse("Invalid vault password", -974);
    auto password = opened.first->vaultInfoStore()->getMPForVault(VaultIds::kSync, false);
    auto keyFile = opened.first->vaultInfoStore()->getKeyFileForVault(VaultIds::kSync, false);
    if (!password)
        return errorResponse("Invalid vault password", -974);
    return updateWithLatestPassword(local, opened.first, *password,
                                    keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr);
}

nlohmann::json SyncController::updateWithLatestPassword(const std::shared_ptr<Vault>& local,
                                                        const std::shared_ptr<Vault>& copy,
                                                        const secure_string& password,
                                                        const SecureMemory::ByteArray* keyFile) {
    const VaultKey key{local->getUuid(), local->getTeamId()};
    if (!hasSyncWorker(key))
        return errorResponse("SyncWorker not found for vault uuid. " + key.first, -1);
    const bool cloudLatest = SyncWorker::isCloudPasswordLatest(*local, *copy);
    const bool primaryVault = local->isPrimaryKind();
    logDebug("Ovelin::SyncController::updateWithLatestPassword",
             std::string("Is cloud password latest: ") + (cloudLatest ? "1" : "0") + " cloud have keyfile " +
                 (copy->hasKeyFile() ? "1" : "0") +
                 " local have keyfile: " + (local->hasKeyFile() ? "1" : "0"));
    bool ok = false;
    if (cloudLatest) {
        // The local vault takes the password that was changed last, elsewhere.
        ok = local->changePassword(password, std::string(), keyFile, kUpgradedIterations, false);
        if (ok)
            local->setLastPasswordChanged(copy->getLastPasswordChangedTime(),
                                          copy->getLastPasswordChangingDevice());
        if (ok) {
            const nlohmann::json data = primaryVault ? nlohmann::json{{"primary_vault", local->infoJson()}}
                                                     : nlohmann::json{{local->getUuid(), local->infoJson()}};
            NotificationManager::instance().notify("vault_mp_changed", "vault", data.dump(), local->getUuid(),
                                                   local->getTeamId());
        }
    } else {
        // The cloud copy takes the local password.
        VaultInfoStore* store = local->vaultInfoStore();
        auto localPassword = store ? store->getMPForVault(local->getUuid(), false) : nullptr;
        auto localKeyFile = store ? store->getKeyFileForVault(local->getUuid(), false) : nullptr;
        if (localPassword) {
            ok = copy->changePassword(*localPassword, std::string(),
                                      localKeyFile && localKeyFile->hasBytes() ? localKeyFile.get() : nullptr,
                                      kUpgradedIterations, false);
            if (ok)
                copy->setLastPasswordChanged(local->getLastPasswordChangedTime(),
                                             local->getLastPasswordChangingDevice());
        }
    }
    nlohmann::json reply = nlohmann::json::object();
    if (ok) {
        copy->close();
        logDebug("CloudCommandProcessor", "password mismatch resolved,resuming sync operation.");
        std::unique_lock guard(lock);
        auto found = workers.find(key);
        if (found != workers.end())
            found->second->startMerge();
    }
    reply["error"] = "";
    reply["error_code"] = -1;
    reply["success"] = ok;
    return reply;
}

// ---------------------------------------------------------------------------

void installSyncServices(Core& core) {
    Core::UnlockHooks& unlock = core.unlockHooks();
    unlock.startSyncController = []() { SyncController::instance().startSyncWorkers(); };
    unlock.scheduleAllSyncs = [](int seconds) { SyncController::instance().scheduleAllSyncs(seconds); };

    ItemCommandHooks itemHooks = ItemCommandServices::hooks();
    itemHooks.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId, int seconds) {
        SyncController::instance().scheduleSyncForVault({vaultUuid, teamId}, seconds);
    };
    ItemCommandServices::install(std::move(itemHooks));

    EntityServices::Hooks entityHooks = EntityServices::hooks();
    entityHooks.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId,
                                  std::int32_t seconds) {
        return SyncController::instance().scheduleSyncForVault({vaultUuid, teamId}, seconds);
    };
    EntityServices::install(std::move(entityHooks));
}

} // namespace Ovelin
