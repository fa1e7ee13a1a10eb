#pragma once

#include "security/SecureMemory.h"
#include "teams/ITeamAccount.h"
#include "teams/TeamAccountInfo.h"
#include "teams/TeamVaultAggregator.h"
#include "vault/VaultPasswordInfo.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class Vault;
class VaultManager;

// The teams the user belongs to: the user's own team "local" and one business
// team per organisation account, each with its account object, and the
// registry of every team's vaults (teamVaultAggregator). One team is the
// master team: its primary vault opens with the master password, keeps the
// password of the secure settings, and the master password seals the other
// teams' keys in the team accounts table, so one unlock opens every team.
//
// A team can be known without an account object: the local team always has
// one; a business team whose cloud has no account class in this build is
// known (its vaults open) with a null account.
//
// Vault uuid "all" and team id "all-teams" select every vault and every team.
class TeamManager {
public:
    TeamManager();
    ~TeamManager();
    TeamManager(const TeamManager&) = delete;
    TeamManager& operator=(const TeamManager&) = delete;

    static TeamManager& instance();

    // The registry of every team's vaults.
    std::shared_ptr<TeamVaultAggregator> teamVaultAggregator() const { return m_aggregator; }

    // ---- queries and setters ----------------------------------------------
    std::vector<std::string> getAllTeamIds() const;
    bool hasTeam(const std::string& teamId) const;
    bool hasBusinessTeam() const;
    bool hasLocalTeam() const;
    // The team's account; null for an unknown team or one without an account.
    std::shared_ptr<ITeamAccount> getTeamAccount(const std::string& teamId) const;
    std::size_t teamCount() const;
    std::shared_ptr<Vault> getMasterPrimaryVault() const;
    std::string getMasterTeamId() const;
    void setMasterTeamId(const std::string& teamId);
    void setActiveVault(const std::string& vaultUuid, const std::string& teamId);
    std::string activeVaultUuid() const;
    std::string activeTeamId() const;
    std::vector<std::shared_ptr<Vault>> getActiveVaults() const;
    // Closes every vault; LOCKED_CLOSED when all closed, else the state stays.
    bool closeAllTeams();
    bool recalculatePasswordsStrength();
    void setRestoreSyncPending(bool pending) { m_restoreSyncPending = pending; }
    bool isRestoreSyncPending() const { return m_restoreSyncPending; }
    void setRecoveryPasswordChangePending(bool pending) { m_recoveryPasswordChangePending = pending; }
    bool isRecoveryPasswordChangePending() const { return m_recoveryPasswordChangePending; }
    void setUserKeysRetryPending(bool pending) { m_userKeysRetryPending = pending; }
    bool isUserKeysRetryPending() const { return m_userKeysRetryPending; }

    // ---- loading ----------------------------------------------------------
    // Registers every team whose primary vault file is in the data root and
    // sets DATA_DOES_NOT_EXIST or CONFIGURED_BUT_NOT_OPENED. Always true.
    bool discoverTeams();
    bool reloadTeams() { return discoverTeams(); }
    // The local team with its account when its primary vault file exists.
    bool setUpLocalTeam();
    // discoverTeams, then {"success": true, "primary_vaults"} and the event
    // caches are prepared.
    nlohmann::json initializeTeams();
    nlohmann::json loadTeams() { return initializeTeams(); }
    // Closes and forgets every team, then discovers them again.
    bool refreshTeamsFromRootPath();
    // Gives every registered team of the team accounts table its account.
    void loadTeamsFromDB();
    // Opens the secure settings with the password the master primary vault
    // keeps for them (made and stored on first use); true when open.
    bool openOrCreateSecureSettings();
    // Deletes every team's vaults, the secure settings and the Teams folder.
    bool eraseAllTeams();

    // ---- unlock -----------------------------------------------------------
    // The master-password unlock: opens the team's primary vault, its other
    // vaults, the secure settings and every other team. Reply JSON.
    nlohmann::json openAllTeams(VaultPasswordInfo credentials, const std::string& teamId);
    // Status of the master primary vault's open (3 = opened).
    int unlockMasterTeam(const VaultPasswordInfo& credentials, bool useDerivedKey);
    // Opens every other team with its sealed team key; the count of open
    // teams, the master team included. A team that fails is dropped from the
    // team table until the next unlock.
    int unlockOtherTeams(const VaultPasswordInfo& credentials, bool runUpgrade);
    bool initTeamAfterUnlock(const std::string& teamId);
    // Raises the work factor of old vaults of every open team and re-seals the
    // team keys that change with it.
    void upgradeKDFIterationsForAllTeams();
    // What the unlock commands run after a successful unlock.
    void finishUnlock() { upgradeKDFIterationsForAllTeams(); }

    // ---- adding, creating, restoring and removing ---------------------------
    bool addTeam(const SecureMemory::ByteArray& derivedKey, const TeamAccountInfo& info,
                 const VaultPasswordInfo& credentials);
    // May throw CommandException -981 when the team folder cannot be made.
    bool createTeamWithNewVault(const TeamAccountInfo& info, const VaultParams& params,
                                const VaultPasswordInfo& credentials);
    // Removes the team of that id first, then restores the params' vault as
    // the team's primary vault.
    bool replaceTeamWithRestoredVault(const TeamAccountInfo& info, const VaultParams& params,
                                      const VaultPasswordInfo& credentials);
    bool createTeamWithRestoredVault(const TeamAccountInfo& info, const VaultParams& params,
                                     const VaultPasswordInfo& credentials) {
        return replaceTeamWithRestoredVault(info, params, credentials);
    }
    bool addTeamWithCopiedVaults(const TeamAccountInfo& info, const VaultPasswordInfo& credentials,
                                 const secure_string* secureSettingsPassword);
    // Throws CommandException -981 when the team folder cannot be made.
    std::shared_ptr<Vault> createNewVault(const VaultParams& params, const VaultPasswordInfo& credentials);
    std::shared_ptr<Vault> restoreVault(const VaultParams& params, const VaultPasswordInfo& credentials);
    // Deletes the team's vaults, its team accounts row and folder.
    bool removeTeam(const std::string& teamId);
    bool emptyAllTeams(const std::string& teamSlug);

    // ---- registry shortcuts used across the core ---------------------------
    std::shared_ptr<VaultManager> getVaultManager(const std::string& teamId) const;
    // Registers the team in its folder of the data root (its account too: the
    // local account, or none for a business team) and returns its holder; the
    // existing holder for a registered team. Null when the team id cannot
    // name a folder.
    std::shared_ptr<VaultManager> addTeam(const std::string& teamId);
    // Forgets every team without touching files.
    void clear();
    // Forgets one team (registry and account) without touching its files.
    void forgetTeam(const std::string& teamId);
    std::shared_ptr<Vault> getVault(const std::string& vaultUuid, const std::string& teamId) const;
    std::shared_ptr<Vault> getPrimaryVault(const std::string& teamId) const;
    // Every vault the registry holds, open or not, of one team or of
    // "all-teams", by uuid or "all"; the registry's own getVaults gives the
    // open ones only.
    std::vector<std::shared_ptr<Vault>> getVaults(const std::string& vaultUuid, const std::string& teamId) const;
    std::vector<std::shared_ptr<Vault>> getAllVaults() const;
    std::vector<std::shared_ptr<Vault>> getAllOpenVaults() const;
    // The uuids of every vault of the team, open or not.
    std::vector<std::string> getTeamVaultUuids(const std::string& teamId) const;
    // Every open vault's meta with its team fields, as one list.
    nlohmann::json getAllOpenVaultsMeta() const;
    // Team id -> meta of that team's primary vault.
    nlohmann::json getPrimaryVaultsMeta() const;
    bool closeAllVaults();

    static std::string primaryVaultUuidFor(const std::string& teamId);

private:
    void storeAccount(const std::string& teamId, std::shared_ptr<ITeamAccount> account);
    void eraseAccount(const std::string& teamId);
    std::shared_ptr<ITeamAccount> accountForAddedTeam(const TeamAccountInfo& info) const;
    std::string vaultsFolderFor(const std::string& teamId) const;
    bool noTeams() const;

    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<ITeamAccount>> m_teams;
    std::shared_ptr<TeamVaultAggregator> m_aggregator;
    std::string m_activeVaultUuid = "all";
    std::string m_activeTeamId = "local";
    std::string m_masterTeamId = "local";
    std::atomic<bool> m_restoreSyncPending{false};
    std::atomic<bool> m_recoveryPasswordChangePending{false};
    std::atomic<bool> m_userKeysRetryPending{false};
};

} // namespace Ovelin
