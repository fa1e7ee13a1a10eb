#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

namespace Ovelin {

class Core;
class IRemoteAdaptor;
class SharedVaults;
class SyncObserver;
class SyncWorker;
class Vault;

// Owns one sync worker per synchronised vault, keyed by (vault uuid, team id):
// creates them when the vaults are unlocked or sync is enabled, removes them
// when sync ends for a vault or team, reschedules them after local changes and
// forwards the sync commands to them.
//
// The lock is taken first and is not recursive: worker operations run while
// it is held, so nothing a worker does may call back into this controller.
class SyncController {
public:
    using VaultKey = std::pair<std::string, std::string>;

    SyncController();
    ~SyncController();
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    // The controller of the core root.
    static SyncController& instance();

    // ---- life of the workers ----------------------------------------------
    void startSyncWorkers();
    void startSyncWorkersForTeam(const std::string& teamId, bool force);
    bool stopSyncWorkers();
    void removeAllSyncWorkers();
    // False (and the existing worker untouched) when the key already has a
    // worker or the worker cannot be built.
    bool replaceWorker(const VaultKey& key, const std::string& vaultName, const nlohmann::json& syncInfo);
    // Also forgets the vault's sync settings and its sync folder.
    void removeSyncWorker(const VaultKey& key);
    bool clearVaultSyncData(const VaultKey& key);
    bool removeTeamSyncWorkers(const std::string& teamId);

    // ---- lookups ------------------------------------------------------------
    bool hasSyncWorker(const VaultKey& key);
    // Throws std::runtime_error "Syncworker not found.".
    SyncWorker& getSyncWorker(const VaultKey& key);
    nlohmann::json getSyncStatus(const VaultKey& key);
    std::uint64_t getLastSyncTime(const VaultKey& key);
    bool isCloudDriveUsed();
    // The download mark of one attachment file of the vault; 0 without a worker.
    int getAttachmentDownloadStatus(const VaultKey& key, const std::string& attachmentUuid);
    static nlohmann::json getSyncInfoForVault(const VaultKey& key);
    // The business vault served by the adaptor; empty texts for any other
    // vault (the location updates below do nothing for those).
    VaultKey getVaultKeyForAdaptor(const IRemoteAdaptor* adaptor);

    // ---- business vault location updates reported by the team adaptors ----
    bool updateVaultFolderName(const IRemoteAdaptor* adaptor, const std::string& folderName);
    bool updateVaultFolderId(const IRemoteAdaptor* adaptor, const std::string& folderId);
    bool updateVaultChannelInfo(const IRemoteAdaptor* adaptor, const nlohmann::json& channelInfo);
    bool updateVaultSyncURL(const IRemoteAdaptor* adaptor, const nlohmann::json& data);
    bool isStarted() const { return started.load(); }

    // ---- scheduling ---------------------------------------------------------
    bool scheduleSyncForVault(const VaultKey& key, std::int32_t seconds);
    std::size_t scheduleAllSyncs(std::int32_t seconds);
    std::size_t scheduleSyncForTeam(const std::string& teamId, std::int32_t seconds);

    // ---- forwarders: false when the vault has no worker ---------------------
    bool clearCloudData(const VaultKey& key);
    bool setMergeRequested(const VaultKey& key);
    bool startMerge(const VaultKey& key);
    bool overwriteCloudWithLocal(const VaultKey& key);
    bool resumeSyncFromCopyLocalToCloud(const VaultKey& key);
    bool refreshSyncInfo(const nlohmann::json& syncInfo, const VaultKey& key);
    bool addObserver(const VaultKey& key, SyncObserver* observer);
    bool removeObserver(const VaultKey& key);

    // ---- master password differing between a vault and its cloud copy ----
    nlohmann::json validateCloudMasterPassword(const nlohmann::json& data, const secure_string& password);
    nlohmann::json validateCloudPasswordWithDerivedKey(const nlohmann::json& data,
                                                       const std::string& derivedKeyHex);
    nlohmann::json updateWithLatestPassword(const std::shared_ptr<Vault>& local,
                                            const std::shared_ptr<Vault>& copy, const secure_string& password,
                                            const SecureMemory::ByteArray* keyFile);
    static nlohmann::json errorResponse(const std::string& message, int code);

private:
    // Writes one location change into the team registry, marks the team's
    // primary vault changed and schedules its sync.
    bool
    updateVaultLocation(const IRemoteAdaptor* adaptor, const std::string& value, bool notify,
                        const std::function<std::pair<bool, bool>(SharedVaults&, const std::string&)>& write);

    // Parks and destroys every worker; the caller holds the lock exclusively.
    // A removed worker also forgets the saved key of its vault's cloud copy.
    void destroyAllWorkersLocked(bool markRemoved);

    std::map<VaultKey, std::unique_ptr<SyncWorker>> workers;
    std::shared_mutex lock;
    std::atomic<bool> started{false};
};

// Binds the core's sync hooks to the controller of the core root.
void installSyncServices(Core& core);

} // namespace Ovelin
