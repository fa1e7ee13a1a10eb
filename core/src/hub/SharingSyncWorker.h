#pragma once

#include "commands/ThreadWorker.h"
#include "hub/SharingTypes.h"
#include "hub/VaultMounter.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// Keeps the team vaults shared through the organisation's hub in step with
// the hub: creates a vault's sharing group, runs the shared-vault meta sync on
// a timer (merge with the hub's records, key upload, permission notices,
// removal of vaults the hub no longer backs), starts the auto-mounting of the
// vaults the hub shares with the user, and removes the hub-mounted vaults once
// hub sharing is turned off.
class SharingSyncWorker : public ThreadWorker {
public:
    SharingSyncWorker() = default;
    ~SharingSyncWorker() override;

    static SharingSyncWorker& instance();

    void startSharingGroupCreation(const std::string& vaultUuid, const std::string& teamId);
    std::string createSharingGroup(std::string vaultUuid, std::string teamId);

    // -1 chooses: 15 s after a failed hub connection (access not denied), else 600 s.
    void scheduleSharedVaultMetaSync(std::int32_t seconds);
    void startSyncSharedVaultMeta(const std::string& data);
    std::string updateAllSharedVaultsData();
    bool syncSharedVaultsMeta(const std::string& teamId, const SharedVaultMetaMap& local,
                              const SharedVaultMetaMap& hub);
    void UploadVaultKeyData(const std::string& vaultUuid, const std::string& teamId);

    // Throws CommandException when the secure settings are closed or the
    // first business team has no primary vault.
    void autoMountBusinessTeamVaults();
    void startAutoMountingSharedVaults(const std::string& teamId);
    std::string doSharedVaultsAutoMounting(std::string teamId);
    bool clearAutoMountingQueue();

    std::pair<SharedVaultData, nlohmann::json> fetchSharedVaultData(const std::string& vaultUuid,
                                                                    const std::string& teamId,
                                                                    const nlohmann::json& cloudData);
    SharedVaultMetaMap hubSharedVaultsData() const;

    void removeVaultsMountedByInactiveHub();
    void removeVaultsMountedThroughHub();
    bool markSharingInfoDeleted(const std::string& vaultUuid, const std::string& teamId);

    VaultMounter& vaultMounter() { return m_vaultMounter; }

    static constexpr std::uint64_t kSharingDirtyBit = 0x8000;
    static constexpr int kReasonAccessRevoked = 4;
    static constexpr int kReasonHubChanged = 5;
    static constexpr int kReasonHubRemoved = 6;

private:
    void handleSharingGroupCreationResult(const std::string& result);
    void handleSyncSharedVaultMetaDone(const std::string& result);
    void handleAutoMountingResult(const std::string& result);

    SharedVaultMeta getSharedInfoForVault(const std::string& vaultUuid, const std::string& teamId);
    SharedVaultMetaMap getLocalSharingInfo(const std::string& teamId);
    SharedVaultMetaMap getInactiveHubSharingInfo(const std::string& teamId);
    bool storeSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId,
                              const SharedVaultMeta& meta);
    bool storeUploadedKeyData(const std::string& vaultUuid, const std::string& teamId,
                              const VaultSecretKeyData& key);
    std::vector<std::string> vaultsWithoutSharingInfo(const std::string& teamId);
    void applyHubSharingToVaults(const std::vector<std::string>& vaultUuids, const std::string& teamId,
                                 const SharedVaultMetaMap& hub);
    void removeSharedVault(const std::string& vaultUuid, const std::string& teamId, int reason,
                           const char* context, const char* logText);
    void removeMountedVaults(bool sharingOn, int reason, const char* context, const char* logText);

    mutable std::mutex m_dataMutex;
    SharedVaultMetaMap m_hubSharingData;
    VaultMounter m_vaultMounter;
    std::mutex m_timerMutex;
    std::string m_metaSyncTimerKey;
    // One update pass at a time; removals of one pass never meet another's.
    std::mutex m_passMutex;
    std::recursive_mutex m_removalMutex;
};

} // namespace Ovelin
