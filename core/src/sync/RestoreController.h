#pragma once

#include "security/SecureMemory.h"
#include "sync/RestoreRequest.h"
#include "vault/VaultPasswordInfo.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class RestoreWorker;
class Vault;
struct SharedVaultData;

// Brings vaults back from their cloud copies. One restore worker per running
// download of a vault's sync file; the controller owns it from the start until
// the worker reports its outcome, and turns the outcome into notifications for
// the user interface or, for the team vaults it restores itself, into a vault
// opened in its team with sync enabled.
//
// The lock guards only the worker map, the pending automatic restores and the
// key data fetched from the hub; nothing is called while it is held except the
// start and the destruction of a worker.
class RestoreController {
public:
    // The key and location of a hub-shared vault, fetched before its restore.
    struct HubVaultInfo {
        secure_string keyHex;
        nlohmann::json meta;
    };

    // Team and hub services the restore uses; each unset one falls back to
    // what the core offers directly (see RestoreController.cpp).
    struct Hooks {
        // Adds the downloaded vault (its files in params.folder) to its team
        // and opens it; 3 when the vault is open in the team.
        std::function<int(const VaultParams& params, const VaultPasswordInfo& info, int downloadType,
                          int hubPermission)>
            restoreTeamVault;
        // Stores the vault's sync information and starts its sync.
        std::function<void(const std::string& vaultUuid, const std::string& teamId, const std::string& name,
                           const nlohmann::json& syncInfo)>
            enableSyncForVault;
        // The organisation hub's data of a shared vault and the hub's reply.
        std::function<std::pair<SharedVaultData, nlohmann::json>(
            const std::string& vaultUuid, const std::string& teamId, const nlohmann::json& data)>
            fetchVaultData;
        // The uuids of the vaults the hub shares with the user.
        std::function<std::set<std::string>(const std::string& teamId)> hubSharedVaultUuids;
        // Writes the kept hub data of an existing hub-mounted vault into its record.
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId)>
            updateVaultFromHubInfo;
        // Marks the migration of a vault's cloud data into its team as pending.
        std::function<void(bool pending)> setDataMigrationPending;
        // The remote ID of a team's storage.
        std::function<int(const std::string& teamId)> teamCloudId;
        // The organisation connected its team cloud.
        std::function<bool()> isTeamCloudConnected;
        // Applies the hub permission waiting for a vault that was just restored.
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId)>
            applyPendingHubPermission;
    };

    RestoreController();
    ~RestoreController();
    RestoreController(const RestoreController&) = delete;
    RestoreController& operator=(const RestoreController&) = delete;

    // The controller of the core root.
    static RestoreController& instance();

    static Hooks hooks();
    // Replaces the whole table: read it, change members, install it.
    static void install(Hooks hooks);

    // ---- downloads ------------------------------------------------------------
    // {"success", "error"}; the message stands under "error" also on success.
    nlohmann::json downloadVaultFile(std::int32_t downloadType, const nlohmann::json& data);
    bool startRestoreWorker(const RestoreRequest& request);
    // removeFiles also deletes the request's restore folder once the worker is gone.
    void removeRestoreWorker(const RestoreRequest& request, bool removeFiles = false);
    void clearRestoreWorkers();
    // Drops every running download and pending automatic restore.
    void clearRestores();
    std::size_t restoreWorkerCount();

    // ---- outcomes -------------------------------------------------------------
    void notifyRestoreStatus(const std::string& name, const RestoreRequest& request,
                             const nlohmann::json& data);
    void handleAutoRestoreFail(const nlohmann::json& data, const RestoreRequest& request);
    void reportRestoreFailure(const std::string& teamId, const std::string& vaultUuid, bool reportConnection,
                              const std::string& vaultName, const std::string& cloudLocation);
    bool checkIfAlreadyExist(const std::string& vaultUuid, int remoteID, const std::string& teamId);
    bool fetchVaultKeysFromHub(const std::string& vaultUuid, const std::string& teamId,
                               const nlohmann::json& data);
    std::pair<VaultPasswordInfo, nlohmann::json> getKeyAndMeta(const std::shared_ptr<Vault>& primary,
                                                               const std::string& vaultUuid,
                                                               const std::string& vaultName,
                                                               std::int32_t downloadType);
    // Throws std::invalid_argument for data without a meta object holding
    // text "vault_uuid" and "vault_name", or without a text "path".
    void validateAndRestore(const nlohmann::json& data, const RestoreRequest& request);
    void completeRestore(const nlohmann::json& data, const RestoreRequest& request);
    nlohmann::json updateExistingHubVault(const std::string& vaultUuid, const std::string& teamId);

    // ---- automatic restores -----------------------------------------------------
    bool removePendingAutoRestore(const std::string& vaultUuid, const std::string& teamId);
    bool hasPendingAutoRestore(const std::string& vaultUuid, const std::string& teamId);
    std::size_t pendingAutoRestoreCount();
    void restoreSecondaryVaults(const std::string& vaultUuid, const std::string& teamId);

    // ---- migration into a team --------------------------------------------------
    nlohmann::json migrateCloudData(RestoreRequest request, bool deleteOldCopy);
    void rewriteMigratedVaultMeta(const std::string& metaFilePath, const RestoreRequest& request,
                                  bool setTeamUserIds);
    void notifyMigratedVaultDownloaded(const nlohmann::json& reply, const RestoreRequest& request);

    // ---- key data fetched from the hub, kept until the vault is restored -------
    void setHubVaultInfo(const std::string& vaultUuid, HubVaultInfo info);
    std::optional<HubVaultInfo> getHubVaultInfo(const std::string& vaultUuid);
    void removeHubVaultInfo(const std::string& vaultUuid);

private:
    // Waits for workers handed off for destruction.
    void reapRetiredWorkers();

    std::shared_mutex lock;
    std::multimap<std::string, std::string> pendingAutoRestores; // team id -> vault uuid
    std::map<std::string, std::unique_ptr<RestoreWorker>> workers;
    std::map<std::string, HubVaultInfo> hubVaultInfo;
    // A worker is removed from inside its own completion; it is destroyed on
    // another thread, since its destruction waits for that completion's task.
    std::mutex retiredMutex;
    std::vector<std::future<void>> retired;
};

} // namespace Ovelin
