#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;
class VaultManager;

// The registry of the teams the core knows: the personal team "local" and any
// business teams, each with the holder of its vaults. One team is the master
// team, whose primary vault holds the master password; "local" unless the user
// chose another.
//
// Vault uuid "all" and team id "all-teams" select every vault and every team.
class TeamManager {
public:
    TeamManager();
    ~TeamManager();
    TeamManager(const TeamManager&) = delete;
    TeamManager& operator=(const TeamManager&) = delete;

    static TeamManager& instance();

    std::string getMasterTeamId() const;
    void setMasterTeamId(const std::string& teamId);
    std::vector<std::string> getAllTeamIds() const;
    bool hasTeam(const std::string& teamId) const;
    bool hasBusinessTeam() const;

    // The holder of a team's vaults, or null.
    std::shared_ptr<VaultManager> getVaultManager(const std::string& teamId) const;
    // A new, empty holder for the team in its folder of the data root; the
    // existing one when the team is known. Null when the team id cannot name
    // a folder.
    std::shared_ptr<VaultManager> addTeam(const std::string& teamId);
    void removeTeam(const std::string& teamId);
    void clear();

    std::shared_ptr<Vault> getVault(const std::string& vaultUuid, const std::string& teamId) const;
    std::shared_ptr<Vault> getPrimaryVault(const std::string& teamId) const;
    std::shared_ptr<Vault> getMasterPrimaryVault() const;
    // A uuid or "all", a team id or "all-teams".
    std::vector<std::shared_ptr<Vault>> getVaults(const std::string& vaultUuid,
                                                  const std::string& teamId) const;
    std::vector<std::shared_ptr<Vault>> getAllVaults() const;
    std::vector<std::shared_ptr<Vault>> getAllOpenVaults() const;
    std::vector<std::string> getTeamVaultUuids(const std::string& teamId) const;

    nlohmann::json getAllOpenVaultsMeta() const;
    // Team id -> meta of that team's primary vault.
    nlohmann::json getPrimaryVaultsMeta() const;

    // Closes every vault of every team; true when all closed.
    bool closeAllVaults();

    // Rebuilds the registry from the data root (the local team under Vaults/,
    // each business team under Teams/<team id>/) and sets the state
    // DATA_DOES_NOT_EXIST when no team has a primary vault, else
    // CONFIGURED_BUT_NOT_OPENED. Answers {"success": true, "primary_vaults"}.
    nlohmann::json loadTeams();

    static std::string primaryVaultUuidFor(const std::string& teamId);

private:
    std::vector<std::shared_ptr<VaultManager>> managers(const std::string& teamId) const;

    mutable std::shared_mutex m_lock;
    std::string m_masterTeamId = "local";
    std::map<std::string, std::shared_ptr<VaultManager>> m_teams;
};

} // namespace Ovelin
