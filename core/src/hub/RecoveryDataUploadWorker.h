#pragma once

#include "commands/ThreadWorker.h"
#include "hub/CryptoOperations.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class RecoveryApiWorker;
struct GroupPublicKey;
class Vault;

// Keeps the recovery secret of every vault of the business team current on
// the organisation's hub. Per vault, the table vp_upload_status of the team
// primary vault records whether the hub holds the vault's current secret; a
// vault change resets that record and a timer-driven task uploads what is
// pending: in one batch to hubs of version 1.06 and later, one request per
// vault to older hubs. The rows travel to the user's other devices with the
// primary vault's sync.
class RecoveryDataUploadWorker : public ThreadWorker {
public:
    // What the worker needs of the hub and the other services; the defaults
    // bind the core's own.
    struct Hooks {
        // The hub's id of the rows: the hub server URL ("" without a hub).
        std::function<std::string()> hubServerUrl;
        // Throws RuntimeError -1797 while the hub's recovery feature is not set up.
        std::function<std::shared_ptr<RecoveryApiWorker>()> recoveryApiWorker;
        std::function<VaultSecret(const std::string& vaultUuid, const std::string& teamId,
                                  const std::string& groupPublicKey, const std::string& email)>
            generateSecret;
        // The vault's data object for the hub; null or empty when there is none.
        std::function<nlohmann::json(const std::string& teamId, const std::string& vaultUuid)>
            vaultDataObject;
        std::function<std::string()> hubVersion;
        std::function<void(const std::string& vaultUuid, const std::string& teamId, int seconds)>
            scheduleSync;
        // The oldest business team ("" when none); throws while the settings store is closed.
        std::function<std::string()> businessTeamId;
        // The teams whose slug is the account's team; throws while the settings store is closed.
        std::function<std::vector<std::string>()> accountTeamIds;
        // Whether the last hub request failed, and whether hub access is denied.
        std::function<bool()> hubRequestFailed;
        std::function<bool()> hubAccessDenied;
        // Advances the hub service chain.
        std::function<void()> runNextHubService;
    };

    RecoveryDataUploadWorker() = default;
    ~RecoveryDataUploadWorker() override;

    static RecoveryDataUploadWorker& instance();
    static Hooks hooks();
    static void install(Hooks hooks);
    static Hooks defaultHooks();

    static void updateVaultRecoveryData(const std::string& vaultUuid, const std::string& teamId,
                                        const bool& secretChanged);
    void addOrUpdateVpUploadStatus(const std::string& vaultUuid, const std::string& teamId, bool reset,
                                   bool add);
    void removeVpUploadStatus(const std::string& vaultUuid, const std::string& teamId);
    std::unordered_map<std::string, bool> getVpUploadStatusForAllVaults(const std::string& teamId);
    std::vector<std::string> fetchVaultsToUploadRecoveryData(const std::string& publicKeyHash,
                                                             const std::string& teamId);
    bool hasVaultsToUploadRecoveryData(const std::string& publicKeyHash);
    bool updateVpUploadStatus(const std::string& vaultUuid, const std::string& teamId,
                              const std::string& publicKeyHash, const bool& uploaded);

    // -1 picks the regular interval: 15 s after a failed hub request (access
    // not denied), else 600 s. Replaces a pending timer.
    void scheduleRecoveryDataUpload(std::int32_t seconds);
    void runRecoveryDataUpload(const std::string& data);
    std::string uploadDataForSubscribedTeam(std::string data);
    bool uploadRecoveryDataForMultipleVaults(const GroupPublicKey& groupKey, const std::string& publicKeyHash,
                                             const std::vector<std::string>& vaultUuids,
                                             const std::string& teamId);
    bool uploadRecoveryDataForVault(const GroupPublicKey& groupKey, const std::string& publicKeyHash,
                                    const std::string& vaultUuid, const std::string& teamId);
    void handleUploadResult(const std::string& result);
    void notifyTeamPrimaryDataUploaded();

    static constexpr std::uint64_t kRecoveryDirtyMask = 0x10000;
    static constexpr const char* kFixFlagKey = "fix-recovery-vault-secret";

private:
    std::string uploadPendingData();
    bool isAccountTeam(const std::string& teamId);
    void markPrimaryChanged(const std::shared_ptr<Vault>& primary);
    nlohmann::json recoveryEntry(const VaultSecret& secret);

    std::mutex m_timerMutex;
    std::string m_timerKey;
};

} // namespace Ovelin
