#pragma once

#include "security/SecureJson.h"
#include "security/SecureMemory.h"
#include "vault/SharedVaultInfoManager.h"
#include "vault/VaultPasswordInfo.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ovelin {

class Vault;
class VaultManager;

// Secret material and details of a vault that a share or restore flow has
// received but not opened yet. The registry does not read the details.
struct PendingMount {
    PendingMount() = default;
    PendingMount(secure_string key, secure_json details) : keyText(std::move(key)), details(std::move(details)) {}

    // The vault's derived key as lowercase hexadecimal text.
    secure_string keyText;
    secure_json details;
};

// The registry of the vaults of every team the user belongs to: team id to the
// team's VaultManager. It is the only road from a team id to a Vault.
//
// Locks: the registry lock, then a team's VaultManager lock, then a vault's own
// lock, always in that order and never re-entered. The registry lock guards
// the team table only: lookups hold it shared while they ask a holder, and
// operations that open, create, close or delete vaults take the holder out
// under the lock and work on it after releasing it, because vault operations
// look the team's primary vault up through the registry again.
class TeamVaultAggregator {
public:
    using VaultList = std::vector<std::shared_ptr<Vault>>;

    TeamVaultAggregator();
    ~TeamVaultAggregator();
    TeamVaultAggregator(const TeamVaultAggregator&) = delete;
    TeamVaultAggregator& operator=(const TeamVaultAggregator&) = delete;

    // The work factor of every vault made here; tests lower it.
    static void setKdfIterationsForNewVaults(std::int32_t iterations);
    static std::int32_t kdfIterationsForNewVaults();
    static std::string primaryVaultIdFor(const std::string& teamId);

    // ---- team table -------------------------------------------------------
    // Registers the team with its vaults folder (finding its primary vault
    // there when the database exists); a registered team is left untouched.
    void addTeam(const std::string& teamId, const std::string& folder);
    // Deletes the team's vaults and unregisters it; false (team kept) when the
    // deletion failed. True for an unknown team.
    bool removeTeam(const std::string& teamId);
    // Unregisters the team without closing or deleting anything.
    bool forgetTeam(const std::string& teamId);
    // Deletes every team's vaults; the table is cleared only when all went.
    bool removeAllTeams();
    bool hasTeam(const std::string& teamId) const;
    std::vector<std::string> getTeamIds() const;
    // The team's holder of vaults, or null.
    std::shared_ptr<VaultManager> getVaultManager(const std::string& teamId) const;

    // ---- vault lifecycle --------------------------------------------------
    // The team's primary vault when it has no open vault, else a secondary
    // vault. Throws std::out_of_range for an unknown team; the -981
    // CommandException of the folder passes through.
    std::shared_ptr<Vault> createVault(const VaultParams& info, const VaultPasswordInfo& passwords);
    // Adds the vault found in the params' folder to its team. Throws
    // std::out_of_range for an unknown team.
    std::shared_ptr<Vault> restoreVault(const VaultParams& info, const VaultPasswordInfo& passwords);
    // 5 for the local team, the business primary id or an unknown team; else
    // the open result of the team (3 = opened and added).
    int addDownloadedVault(const VaultParams& descriptor, const VaultPasswordInfo& passwords, int& errorCode,
                           int downloadType, PermissionScope scope);
    bool deleteVault(const std::string& vaultUuid, const std::string& teamId);
    bool emptyTeam(const std::string& teamId);
    bool closeAllVaults();

    // ---- lookups ----------------------------------------------------------
    std::shared_ptr<Vault> getPrimaryVault(const std::string& teamId) const;
    std::shared_ptr<Vault> getVault(const std::string& vaultUuid, const std::string& teamId) const;
    VaultList getTeamOpenVaults(const std::string& teamId) const;
    VaultList getAllOpenVaults() const;
    VaultList getAllVaults() const;
    VaultList getAllPrimaryVaults() const;
    std::vector<std::string> getTeamVaultUuids(const std::string& teamId) const;
    // A vault uuid or "all", a team id or "all-teams"; open vaults only.
    VaultList getVaults(const std::string& vaultUuid, const std::string& teamId) const;

    // ---- JSON views -------------------------------------------------------
    // The open vault's meta with its team fields; null when not open.
    nlohmann::json getVaultMeta(const std::string& vaultUuid, const std::string& teamId) const;
    // Team id to the array of its open vaults' metas.
    nlohmann::json getAllOpenVaultsMeta() const;
    // Team id to the info of its primary vault.
    nlohmann::json getPrimaryVaultsInfo() const;
    // Business team id to the locked vaults of its open primary vault.
    nlohmann::json getLockedVaultsMeta() const;

    // ---- bulk maintenance -------------------------------------------------
    std::vector<std::pair<std::string, std::string>> resetVaultIcon(const std::string& iconName);
    bool recalculatePasswordsStrength();
    void rebuildLoginCaches(bool reset);

    // ---- pending mounts ---------------------------------------------------
    // An existing entry is kept and the new value dropped.
    void addPendingMount(const std::string& vaultUuid, const PendingMount& mount);
    PendingMount getPendingMount(const std::string& vaultUuid) const;
    void removePendingMount(const std::string& vaultUuid);

private:
    using TeamTable = std::unordered_map<std::string, std::shared_ptr<VaultManager>>;

    // Callers hold the registry lock.
    std::shared_ptr<VaultManager> findTeam(const std::string& teamId) const;
    // The team's holder; std::out_of_range for an unknown team.
    std::shared_ptr<VaultManager> requireTeam(const std::string& teamId) const;
    // The teams as they stand, for walks that call into the holders without
    // the registry lock.
    std::vector<std::pair<std::string, std::shared_ptr<VaultManager>>> snapshot() const;
    static bool deleteTeamVaults(VaultManager& manager);
    nlohmann::json metaWithTeamFields(const std::shared_ptr<Vault>& vault, const std::string& teamId,
                                      const std::shared_ptr<Vault>& primary) const;
    void keepPasswordItem(const std::shared_ptr<Vault>& primary, const VaultParams& info,
                          const VaultPasswordInfo& passwords, bool logEvent) const;

    mutable std::shared_mutex lock;
    TeamTable teams;
    mutable std::mutex pendingLock;
    std::unordered_map<std::string, PendingMount> pendingMounts;
};

} // namespace Ovelin
