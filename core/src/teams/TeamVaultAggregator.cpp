#include "teams/TeamVaultAggregator.h"

#include "events/EventManager.h"
#include "foundation/Logger.h"
#include "hub/LockedVault.h"
#include "hub/LockedVaultsManager.h"
#include "security/AccountStatus.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultManager.h"
#include "utils/FileUtils.h"

#include <atomic>
#include <stdexcept>

namespace Ovelin {

namespace {

std::atomic<std::int32_t>& newVaultIterations() {
    static std::atomic<std::int32_t> iterations{VaultIds::kCurrentKdfIterations};
    return iterations;
}

bool boolMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

TeamVaultAggregator::TeamVaultAggregator() = default;

TeamVaultAggregator::~TeamVaultAggregator() {
    std::unique_lock<std::shared_mutex> guard(lock);
    teams.clear();
}

void TeamVaultAggregator::setKdfIterationsForNewVaults(std::int32_t iterations) {
    newVaultIterations() = iterations > 0 ? iterations : VaultIds::kCurrentKdfIterations;
}

std::int32_t TeamVaultAggregator::kdfIterationsForNewVaults() {
    return newVaultIterations().load();
}

std::string TeamVaultAggregator::primaryVaultIdFor(const std::string& teamId) {
    return teamId == VaultIds::kLocalTeam ? VaultIds::kLocalPrimary : VaultIds::kTeamPrimary;
}

std::shared_ptr<VaultManager> TeamVaultAggregator::findTeam(const std::string& teamId) const {
    auto found = teams.find(teamId);
    return found == teams.end() ? nullptr : found->second;
}

// ---- team table ------------------------------------------------------------

void TeamVaultAggregator::addTeam(const std::string& teamId, const std::string& folder) {
    std::unique_lock<std::shared_mutex> guard(lock);
    if (findTeam(teamId))
        return;
    const std::string primaryId = primaryVaultIdFor(teamId);
    auto manager = std::make_shared<VaultManager>(primaryId, primaryId, teamId);
    manager->setRootFolder(folder, primaryId);
    teams.emplace(teamId, std::move(manager));
}

bool TeamVaultAggregator::deleteTeamVaults(VaultManager& manager) {
    // A team registered before its primary vault was made has only its folder.
    if (!manager.getPrimaryVault() && manager.getAllVaults().empty()) {
        const std::string& folder = manager.getRootFolder();
        return folder.empty() || !FileUtils::directoryExists(folder) || FileUtils::deleteDirectory(folder);
    }
    return manager.removeAllVaults();
}

std::vector<std::pair<std::string, std::shared_ptr<VaultManager>>> TeamVaultAggregator::snapshot() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    return {teams.begin(), teams.end()};
}

std::shared_ptr<VaultManager> TeamVaultAggregator::requireTeam(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    return teams.at(teamId);
}

bool TeamVaultAggregator::removeTeam(const std::string& teamId) {
    // The deletion runs on the team's own holder, outside the registry lock:
    // closing and deleting vaults may look a primary vault up through the
    // registry again.
    std::shared_ptr<VaultManager> manager = getVaultManager(teamId);
    if (!manager)
        return true;
    if (!deleteTeamVaults(*manager))
        return false;
    std::unique_lock<std::shared_mutex> guard(lock);
    auto found = teams.find(teamId);
    if (found != teams.end() && found->second == manager)
        teams.erase(found);
    return true;
}

bool TeamVaultAggregator::forgetTeam(const std::string& teamId) {
    std::unique_lock<std::shared_mutex> guard(lock);
    teams.erase(teamId);
    return true;
}

bool TeamVaultAggregator::removeAllTeams() {
    bool ok = true;
    for (const auto& [id, manager] : snapshot())
        ok = deleteTeamVaults(*manager) && ok;
    if (ok) {
        std::unique_lock<std::shared_mutex> guard(lock);
        teams.clear();
    }
    return ok;
}

bool TeamVaultAggregator::hasTeam(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    return teams.count(teamId) != 0;
}

std::vector<std::string> TeamVaultAggregator::getTeamIds() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    std::vector<std::string> ids;
    ids.reserve(teams.size());
    for (const auto& [id, manager] : teams)
        ids.push_back(id);
    return ids;
}

std::shared_ptr<VaultManager> TeamVaultAggregator::getVaultManager(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    return findTeam(teamId);
}

// ---- vault lifecycle -------------------------------------------------------

void TeamVaultAggregator::keepPasswordItem(const std::shared_ptr<Vault>& primary, const VaultParams& info,
                                           const VaultPasswordInfo& passwords, bool logEvent) const {
    if (!primary || !primary->isOpen() || !passwords.masterPassword)
        return;
    const VaultPasswordItemResult result =
        primary->saveVaultPasswordAsItem(info, *passwords.masterPassword, passwords.keyFile.get(), false);
    if (!logEvent || (!result.added && !result.updated))
        return;
    const nlohmann::json data = {{"vault_uuid", primary->getUuid()}, {"item_uuid", info.uuid}};
    EventManager::instance().logItemEvent(result.added ? "added" : "updated", info.teamId, data,
                                          nlohmann::json::object(), false);
}

std::shared_ptr<Vault> TeamVaultAggregator::createVault(const VaultParams& info,
                                                        const VaultPasswordInfo& passwords) {
    std::shared_ptr<Vault> vault;
    std::shared_ptr<Vault> primary;
    {
        std::shared_ptr<VaultManager> manager = requireTeam(info.teamId);
        if (!passwords.masterPassword)
            return nullptr;
        const std::int32_t iterations = kdfIterationsForNewVaults();
        if (manager->getOpenVaults().empty()) {
            // A locked team's primary vault is never created over.
            if (manager->getPrimaryVault())
                return nullptr;
            vault = manager->createPrimaryVault(info, *passwords.masterPassword, passwords.keyFile.get(),
                                                iterations);
        } else {
            vault = manager->createVault(info, *passwords.masterPassword, passwords.keyFile.get(), iterations);
            if (vault && info.savePasswordAsItem)
                primary = manager->getPrimaryVault();
        }
    }
    // The password item goes in after the registry lock is released: an
    // identical-password update looks the primary vault up through the registry.
    keepPasswordItem(primary, info, passwords, true);
    if (vault && info.teamId != VaultIds::kLocalTeam) {
        vault->setCreatorInfo(info.creatorInfo);
        vault->saveMeta();
    }
    return vault;
}

std::shared_ptr<Vault> TeamVaultAggregator::restoreVault(const VaultParams& info,
                                                         const VaultPasswordInfo& passwords) {
    std::shared_ptr<Vault> vault;
    std::shared_ptr<Vault> primary;
    {
        std::shared_ptr<VaultManager> manager = requireTeam(info.teamId);
        if (manager->restoreVaultFromDir(info, passwords) != VaultOpenResult::Opened)
            return nullptr;
        vault = manager->getVault(info.uuid);
        primary = manager->getPrimaryVault();
    }
    if (!vault)
        return nullptr;
    vault->setName(info.name, false);
    vault->setIcon(info.icon, false);
    if (info.savePasswordAsItem && primary != vault)
        keepPasswordItem(primary, info, passwords, false);
    if (info.teamId != VaultIds::kLocalTeam && primary && primary->lockedVaultsManager() != nullptr)
        primary->lockedVaultsManager()->removeLockedVault(info.uuid, LockedVault::Status::Unlocked);
    return vault;
}

int TeamVaultAggregator::addDownloadedVault(const VaultParams& descriptor, const VaultPasswordInfo& passwords,
                                            int& errorCode, int downloadType, PermissionScope scope) {
    constexpr int kNotPlaced = static_cast<int>(VaultOpenResult::FileMissing);
    if (descriptor.teamId == VaultIds::kLocalTeam || descriptor.uuid == VaultIds::kTeamPrimary)
        return kNotPlaced;
    auto manager = getVaultManager(descriptor.teamId);
    if (!manager)
        return kNotPlaced;
    const int result = static_cast<int>(manager->addExistingVault(descriptor, passwords, downloadType, scope));
    if (result != static_cast<int>(VaultOpenResult::Opened))
        errorCode = result;
    return result;
}

bool TeamVaultAggregator::deleteVault(const std::string& vaultUuid, const std::string& teamId) {
    auto manager = getVaultManager(teamId);
    return manager && manager->removeVault(vaultUuid);
}

bool TeamVaultAggregator::emptyTeam(const std::string& teamId) {
    auto manager = getVaultManager(teamId);
    return !manager || manager->deleteAllVaultData();
}

bool TeamVaultAggregator::closeAllVaults() {
    bool ok = true;
    for (const auto& [id, manager] : snapshot())
        ok = manager->closeAllVaults() && ok;
    return ok;
}

// ---- lookups ---------------------------------------------------------------

std::shared_ptr<Vault> TeamVaultAggregator::getPrimaryVault(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    auto manager = findTeam(teamId);
    return manager ? manager->getPrimaryVault() : nullptr;
}

std::shared_ptr<Vault> TeamVaultAggregator::getVault(const std::string& vaultUuid,
                                                     const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    auto manager = findTeam(teamId);
    return manager ? manager->getVault(vaultUuid) : nullptr;
}

TeamVaultAggregator::VaultList TeamVaultAggregator::getTeamOpenVaults(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    auto manager = findTeam(teamId);
    return manager ? manager->getOpenVaults() : VaultList();
}

TeamVaultAggregator::VaultList TeamVaultAggregator::getAllOpenVaults() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    VaultList all;
    for (const auto& [id, manager] : teams) {
        VaultList open = manager->getOpenVaults();
        all.insert(all.end(), open.begin(), open.end());
    }
    return all;
}

TeamVaultAggregator::VaultList TeamVaultAggregator::getAllVaults() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    VaultList all;
    for (const auto& [id, manager] : teams) {
        VaultList vaults = manager->getAllVaults();
        all.insert(all.end(), vaults.begin(), vaults.end());
    }
    return all;
}

TeamVaultAggregator::VaultList TeamVaultAggregator::getAllPrimaryVaults() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    VaultList primaries;
    for (const auto& [id, manager] : teams)
        primaries.push_back(manager->getPrimaryVault());
    return primaries;
}

std::vector<std::string> TeamVaultAggregator::getTeamVaultUuids(const std::string& teamId) const {
    std::shared_lock<std::shared_mutex> guard(lock);
    auto manager = findTeam(teamId);
    return manager ? manager->getOpenVaultUuids() : std::vector<std::string>();
}

TeamVaultAggregator::VaultList TeamVaultAggregator::getVaults(const std::string& vaultUuid,
                                                              const std::string& teamId) const {
    if (vaultUuid == "all" && teamId == "all-teams")
        return getAllOpenVaults();
    std::shared_lock<std::shared_mutex> guard(lock);
    auto manager = findTeam(teamId);
    if (!manager)
        return {};
    if (vaultUuid == "all")
        return manager->getOpenVaults();
    if (auto vault = manager->getVault(vaultUuid))
        return {vault};
    return {};
}

// ---- JSON views ------------------------------------------------------------

nlohmann::json TeamVaultAggregator::metaWithTeamFields(const std::shared_ptr<Vault>& vault,
                                                       const std::string& teamId,
                                                       const std::shared_ptr<Vault>& primary) const {
    if (!vault || !vault->isOpen())
        return nullptr;
    nlohmann::json meta = vault->metaJson();
    meta["team_id"] = teamId;
    meta["vault_read_only"] = vault->isReadOnly();
    meta["vault_cloud_space"] = vault->locationKind();
    meta["is_shared_with_others"] = false;
    if (primary && primary->isOpen() && primary->sharedVaults() != nullptr)
        meta["is_mounted_through_hub"] = primary->sharedVaults()->isTeamSharedVault(vault->getUuid());
    nlohmann::json permissions = vault->permissionsJson();
    if (permissions.is_object() && !permissions.empty()) {
        meta["vault_read_only"] = boolMember(permissions, "is_readonly");
        permissions.erase("is_readonly");
        const bool manager = boolMember(permissions, "is_manager");
        meta["shared_permission"] = permissions;
        meta["is_shared_with_others"] =
            manager && AccountStatus::isKnownEmail(vault->getCreatorInfo().email, teamId);
    }
    return meta;
}

nlohmann::json TeamVaultAggregator::getVaultMeta(const std::string& vaultUuid, const std::string& teamId) const {
    std::shared_ptr<Vault> vault = getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen())
        return nullptr;
    std::shared_ptr<Vault> primary = getPrimaryVault(teamId);
    return metaWithTeamFields(vault, teamId, primary);
}

nlohmann::json TeamVaultAggregator::getAllOpenVaultsMeta() const {
    struct TeamVaults {
        std::string teamId;
        VaultList open;
        std::shared_ptr<Vault> primary;
    };
    std::vector<TeamVaults> taken;
    {
        std::shared_lock<std::shared_mutex> guard(lock);
        for (const auto& [id, manager] : teams)
            taken.push_back({id, manager->getOpenVaults(), manager->getPrimaryVault()});
    }
    nlohmann::json result = nlohmann::json::object();
    for (const TeamVaults& team : taken) {
        nlohmann::json metas = nlohmann::json::array();
        for (const auto& vault : team.open)
            metas.push_back(metaWithTeamFields(vault, team.teamId, team.primary));
        result[team.teamId] = std::move(metas);
    }
    return result;
}

nlohmann::json TeamVaultAggregator::getPrimaryVaultsInfo() const {
    std::shared_lock<std::shared_mutex> guard(lock);
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [id, manager] : teams)
        if (auto primary = manager->getPrimaryVault())
            result[id] = primary->infoJson();
    return result;
}

nlohmann::json TeamVaultAggregator::getLockedVaultsMeta() const {
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [id, manager] : snapshot()) {
        if (id == VaultIds::kLocalTeam)
            continue;
        auto primary = manager->getPrimaryVault();
        if (!primary || !primary->isOpen())
            continue;
        nlohmann::json rows = nlohmann::json::array();
        if (LockedVaultsManager* locked = primary->lockedVaultsManager()) {
            for (const LockedVault::Info& row : locked->getAllLockedVaults()) {
                nlohmann::json meta = row.metaInfo.is_object() ? row.metaInfo : nlohmann::json::object();
                const nlohmann::json location = VaultHelper::getVaultLocationInfo(meta);
                std::string path;
                if (location.is_object() && location.contains("path") && location["path"].is_string())
                    path = location["path"].get<std::string>();
                if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
                    meta["folderInfo"] = nlohmann::json::object();
                meta["folderInfo"]["path"] = path;
                rows.push_back(std::move(meta));
            }
        }
        result[id] = std::move(rows);
    }
    return result;
}

// ---- bulk maintenance ------------------------------------------------------

std::vector<std::pair<std::string, std::string>> TeamVaultAggregator::resetVaultIcon(const std::string& iconName) {
    std::vector<std::pair<std::string, std::string>> changed;
    for (const auto& [id, manager] : snapshot()) {
        auto pairs = manager->resetVaultIcon(iconName);
        changed.insert(changed.end(), pairs.begin(), pairs.end());
    }
    return changed;
}

bool TeamVaultAggregator::recalculatePasswordsStrength() {
    for (const auto& [id, manager] : snapshot())
        if (!manager->recalculatePasswordsStrength())
            return false;
    return true;
}

void TeamVaultAggregator::rebuildLoginCaches(bool reset) {
    for (const auto& [id, manager] : snapshot())
        manager->refreshLoginCaches(reset);
}

// ---- pending mounts --------------------------------------------------------

void TeamVaultAggregator::addPendingMount(const std::string& vaultUuid, const PendingMount& mount) {
    std::lock_guard<std::mutex> guard(pendingLock);
    if (pendingMounts.count(vaultUuid) != 0)
        return;
    pendingMounts.emplace(vaultUuid, PendingMount(mount.keyText, mount.details));
}

PendingMount TeamVaultAggregator::getPendingMount(const std::string& vaultUuid) const {
    std::lock_guard<std::mutex> guard(pendingLock);
    auto found = pendingMounts.find(vaultUuid);
    if (found == pendingMounts.end())
        return PendingMount(secure_string(), secure_json());
    return PendingMount(found->second.keyText, found->second.details);
}

void TeamVaultAggregator::removePendingMount(const std::string& vaultUuid) {
    std::lock_guard<std::mutex> guard(pendingLock);
    pendingMounts.erase(vaultUuid);
}

} // namespace Ovelin
