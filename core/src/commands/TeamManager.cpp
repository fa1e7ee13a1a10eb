#include "commands/TeamManager.h"

#include "commands/Core.h"
#include "foundation/Config.h"
#include "utils/FileUtils.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <algorithm>
#include <mutex>

namespace Ovelin {

namespace {

std::string lastComponent(std::string path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::shared_ptr<VaultManager> makeManager(const std::string& teamId) {
    const std::string folder = Config::instance().getVaultsFolderForTeam(teamId);
    if (folder.empty())
        return nullptr;
    const std::string primary = TeamManager::primaryVaultUuidFor(teamId);
    auto manager = std::make_shared<VaultManager>(primary, primary, teamId);
    manager->setRootFolder(folder, primary);
    return manager;
}

} // namespace

TeamManager::TeamManager() = default;
TeamManager::~TeamManager() = default;

TeamManager& TeamManager::instance() {
    return Core::instance().teamManager();
}

std::string TeamManager::primaryVaultUuidFor(const std::string& teamId) {
    return teamId == "local" ? "primary" : "team-primary";
}

std::string TeamManager::getMasterTeamId() const {
    std::shared_lock lock(m_lock);
    return m_masterTeamId;
}

void TeamManager::setMasterTeamId(const std::string& teamId) {
    std::unique_lock lock(m_lock);
    m_masterTeamId = teamId;
}

std::vector<std::string> TeamManager::getAllTeamIds() const {
    std::shared_lock lock(m_lock);
    std::vector<std::string> ids;
    for (const auto& [id, manager] : m_teams)
        ids.push_back(id);
    return ids;
}

bool TeamManager::hasTeam(const std::string& teamId) const {
    std::shared_lock lock(m_lock);
    return m_teams.count(teamId) != 0;
}

bool TeamManager::hasBusinessTeam() const {
    std::shared_lock lock(m_lock);
    return std::any_of(m_teams.begin(), m_teams.end(),
                       [](const auto& team) { return team.first != "local"; });
}

std::shared_ptr<VaultManager> TeamManager::getVaultManager(const std::string& teamId) const {
    std::shared_lock lock(m_lock);
    auto found = m_teams.find(teamId);
    return found == m_teams.end() ? nullptr : found->second;
}

std::shared_ptr<VaultManager> TeamManager::addTeam(const std::string& teamId) {
    if (auto existing = getVaultManager(teamId))
        return existing;
    auto manager = makeManager(teamId);
    if (!manager)
        return nullptr;
    std::unique_lock lock(m_lock);
    return m_teams.emplace(teamId, manager).first->second;
}

void TeamManager::removeTeam(const std::string& teamId) {
    std::unique_lock lock(m_lock);
    m_teams.erase(teamId);
}

void TeamManager::clear() {
    std::unique_lock lock(m_lock);
    m_teams.clear();
}

std::vector<std::shared_ptr<VaultManager>> TeamManager::managers(const std::string& teamId) const {
    std::shared_lock lock(m_lock);
    std::vector<std::shared_ptr<VaultManager>> selected;
    for (const auto& [id, manager] : m_teams) {
        if (teamId == "all-teams" || id == teamId)
            selected.push_back(manager);
    }
    return selected;
}

std::shared_ptr<Vault> TeamManager::getVault(const std::string& vaultUuid, const std::string& teamId) const {
    auto manager = getVaultManager(teamId);
    return manager ? manager->getVault(vaultUuid) : nullptr;
}

std::shared_ptr<Vault> TeamManager::getPrimaryVault(const std::string& teamId) const {
    auto manager = getVaultManager(teamId);
    return manager ? manager->getPrimaryVault() : nullptr;
}

std::shared_ptr<Vault> TeamManager::getMasterPrimaryVault() const {
    return getPrimaryVault(getMasterTeamId());
}

std::vector<std::shared_ptr<Vault>> TeamManager::getVaults(const std::string& vaultUuid,
                                                           const std::string& teamId) const {
    std::vector<std::shared_ptr<Vault>> selected;
    for (const auto& manager : managers(teamId)) {
        for (const auto& vault : manager->getAllVaults()) {
            if (vaultUuid == "all" || vault->getUuid() == vaultUuid)
                selected.push_back(vault);
        }
    }
    return selected;
}

std::vector<std::shared_ptr<Vault>> TeamManager::getAllVaults() const {
    return getVaults("all", "all-teams");
}

std::vector<std::shared_ptr<Vault>> TeamManager::getAllOpenVaults() const {
    auto vaults = getAllVaults();
    vaults.erase(std::remove_if(vaults.begin(), vaults.end(), [](const auto& v) { return !v->isOpen(); }),
                 vaults.end());
    return vaults;
}

std::vector<std::string> TeamManager::getTeamVaultUuids(const std::string& teamId) const {
    std::vector<std::string> uuids;
    for (const auto& vault : getVaults("all", teamId))
        uuids.push_back(vault->getUuid());
    return uuids;
}

nlohmann::json TeamManager::getAllOpenVaultsMeta() const {
    nlohmann::json metas = nlohmann::json::array();
    for (const auto& vault : getAllOpenVaults()) {
        nlohmann::json meta = vault->metaJson();
        meta["team_id"] = vault->getTeamId();
        meta["vault_uuid"] = vault->getUuid();
        metas.push_back(std::move(meta));
    }
    return metas;
}

nlohmann::json TeamManager::getPrimaryVaultsMeta() const {
    nlohmann::json metas = nlohmann::json::object();
    for (const std::string& teamId : getAllTeamIds()) {
        if (auto primary = getPrimaryVault(teamId)) {
            nlohmann::json meta = primary->metaJson();
            meta["team_id"] = teamId;
            meta["vault_uuid"] = primary->getUuid();
            meta["open"] = primary->isOpen();
            metas[teamId] = std::move(meta);
        }
    }
    return metas;
}

bool TeamManager::closeAllVaults() {
    bool ok = true;
    for (const auto& manager : managers("all-teams")) {
        if (!manager->closeAllVaults())
            ok = false;
    }
    return ok;
}

nlohmann::json TeamManager::loadTeams() {
    const Config& config = Config::instance();
    std::map<std::string, std::shared_ptr<VaultManager>> teams;
    if (!config.getRootPath().empty()) {
        std::vector<std::string> ids;
        if (FileUtils::directoryExists(config.getVaultsFolderForTeam("local")))
            ids.push_back("local");
        for (const std::string& sub : FileUtils::listSubdirectories(config.getTeamsFolder())) {
            const std::string teamId = lastComponent(sub);
            if (!teamId.empty() && teamId != "local" && teamId.front() != '.')
                ids.push_back(teamId);
        }
        for (const std::string& teamId : ids) {
            auto manager = makeManager(teamId);
            if (manager && manager->getPrimaryVault())
                teams.emplace(teamId, std::move(manager));
        }
    }
    const bool anyPrimary = !teams.empty();
    {
        std::unique_lock lock(m_lock);
        m_teams = std::move(teams);
        if (!m_teams.empty() && m_teams.count(m_masterTeamId) == 0)
            m_masterTeamId = m_teams.count("local") ? "local" : m_teams.begin()->first;
    }
    Core::instance().setAppState(anyPrimary ? AppState::CONFIGURED_BUT_NOT_OPENED
                                            : AppState::DATA_DOES_NOT_EXIST);
    return {{"success", true}, {"primary_vaults", getPrimaryVaultsMeta()}};
}

} // namespace Ovelin
