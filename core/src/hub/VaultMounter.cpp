#include "hub/VaultMounter.h"

#include "commands/Core.h"
#include "foundation/AccountServer.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingApiWorker.h"
#include "security/AccountStatus.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

namespace {

using json = nlohmann::json;

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

void notify(const std::string& name, const std::string& type, const std::string& data,
            const std::string& vault, const std::string& team) {
    Core::instance().notificationManager().notify(name, type, data, vault, team);
}

// A failure a retry would not cure completes the queue row.
bool completesRow(bool success, std::int32_t code) {
    if (success)
        return true;
    if (code >= 400 && code <= 499)
        return true;
    return code >= 100 && !(code >= 500 && code <= 599);
}

} // namespace

VaultMounter::~VaultMounter() {
    waitForMountTasks();
}

void VaultMounter::waitForMountTasks() {
    for (;;) {
        std::vector<std::future<void>> tasks;
        {
            std::lock_guard lock(m_tasksMutex);
            tasks.swap(m_mountTasks);
        }
        if (tasks.empty())
            return;
        for (auto& task : tasks)
            if (task.valid())
                task.wait();
    }
}

std::string VaultMounter::sharedVaultLink(const std::string& vaultId, const std::string& groupId) {
    return "ovelinshare://vault?v-id=" + vaultId + "&g-id=" + groupId;
}

std::string VaultMounter::mountAllSharedVaults(const std::string& teamId) {
    if (appExitFlag().load())
        return json{{"success", false}}.dump();
    if (!AccountStatus::isAutoMountSharedVaultsEnabled())
        return json{{"success", true}}.dump();
    const json answer = HubSharingServices::hooks().sharingApiWorker()->fetchVaultGroups();
    // An answer without "success" failed; a non-boolean one raises the JSON error.
    if (!answer.is_object() || !answer.contains("success") || !answer.at("success").get<bool>())
        return json{{"success", false}}.dump();
    auto primary = Core::instance().teamManager().getPrimaryVault(teamId);
    if (!primary || !primary->isOpen() || !primary->sharedVaults())
        return json{{"success", false}}.dump();
    const auto removed = primary->sharedVaults()->getRemovedVaultTimes();
    queueSharedVaults(teamId, answer.value("result", json::array()), removed);

    std::lock_guard lock(m_mutex);
    m_pendingVaults = m_mountingManager.getPendingVaults();
    if (m_pendingVaults.empty()) {
        debugLine("Ovelin::VaultMounter::mountAllSharedVaults", "No vaults available to automount.");
    } else {
        notify("shared_vaults_automounting_started", "secureshare",
               json{{"vaults", vaultNames(m_pendingVaults)}}.dump(), "primary", "local");
        const VaultMountingData first = m_pendingVaults.begin()->second;
        mountNextVault(first);
    }
    return json{{"success", true}}.dump();
}

void VaultMounter::queueSharedVaults(const std::string& teamId, const json& list,
                                     const std::unordered_map<std::string, std::uint64_t>& removedVaults) {
    TeamManager& teams = Core::instance().teamManager();
    for (const json& entry : list) {
        const std::string groupId = entry.value("vault_group_id", std::string());
        const json vault = entry.value("vault", json::object());
        const std::string creator = vault.value("creator", json::object()).value("email", std::string());
        if (AccountStatus::isKnownEmail(creator, teamId))
            continue;
        const std::string vaultId = vault.value("vault_id", std::string());
        if (wasRemovedAfterShare(vaultId, entry, removedVaults))
            continue;
        if (teams.getVault(vaultId, teamId))
            continue;
        if (m_mountingManager.vaultDataAlreadyPresent(teamId, vaultId))
            continue;
        m_mountingManager.addVault({teamId, vaultId, sharedVaultLink(vaultId, groupId), entry});
    }
}

bool VaultMounter::wasRemovedAfterShare(const std::string& vaultId, const json& entry,
                                        const std::unordered_map<std::string, std::uint64_t>& removedVaults) {
    const auto removed = removedVaults.find(vaultId);
    if (removed == removedVaults.end())
        return false;
    const std::uint64_t now = currentTimeSeconds();
    const std::uint64_t modified =
        StringUtils::stringToNumType<unsigned long long>(entry.value("modified_date", std::string()), now);
    return modified < removed->second;
}

void VaultMounter::mountNextVault(const VaultMountingData& data) {
    TeamManager& teams = Core::instance().teamManager();
    const auto uuids = teams.getTeamVaultUuids(data.teamId);
    const auto skip = [&] {
        debugLine("Ovelin::VaultMounter::mountNextVault",
                  "Vault already exists. Skipping auto-mount for vault: TeamID " + data.teamId +
                      ", VaultUUID " + data.vaultUuid);
        handleResult(data.teamId, data.vaultUuid, false, 0);
    };
    if (std::find(uuids.begin(), uuids.end(), data.vaultUuid) != uuids.end()) {
        skip();
        return;
    }
    auto primary = teams.getPrimaryVault(data.teamId);
    if (!primary || !primary->isOpen() || !primary->sharedVaults())
        return;
    const auto record = primary->sharedVaults()->getVaultRecord(data.vaultUuid, false);
    if (record && record->deleted == 0) {
        skip();
        return;
    }
    debugLine("Ovelin::VaultMounter::mountNextVault", "Vault auto-mounting started for vault: TeamID " +
                                                          data.teamId + ", VaultUUID " + data.vaultUuid);
    const auto mount = HubSharingServices::hooks().mountSharedVaultFromLink;
    std::lock_guard lock(m_tasksMutex);
    m_mountTasks.push_back(std::async(std::launch::async, [mount, data] {
        if (!mount)
            return;
        try {
            mount(data.teamId, data.link, true);
        } catch (const std::exception& e) {
            debugLine("Ovelin::VaultMounter::mountNextVault", e.what());
        }
    }));
}

void VaultMounter::handleResult(const std::string& teamId, const std::string& vaultUuid, bool success,
                                std::int32_t errorCode) {
    if (appExitFlag().load())
        return;
    debugLine("Ovelin::VaultMounter::handleResult",
              "Handling auto-mounting result for vault :: TeamID : " + teamId + "  VaultUUID : " + vaultUuid +
                  "  Success : " + (success ? "true" : "false") +
                  "  ErrorCode : " + std::to_string(errorCode));
    std::lock_guard lock(m_mutex);
    const auto pending = m_pendingVaults.find(vaultUuid);
    if (pending != m_pendingVaults.end()) {
        (success ? m_succeededVaults : m_failedVaults)[vaultUuid] = pending->second;
        if (success)
            ++m_mountedSinceReload;
    }
    // The vault list refreshes after a run, and every five mounts within a long one.
    if (m_pendingVaults.empty() || (m_mountedSinceReload > 0 && m_mountedSinceReload % 5 == 0)) {
        notify("vault_restored", "vault", "{}", "all", teamId);
        notify("reload", "master", "{}", "all", teamId);
        m_mountedSinceReload = 0;
    }
    if (completesRow(success, errorCode))
        m_mountingManager.markVaultAsCompleted(teamId, vaultUuid);
    m_pendingVaults.erase(vaultUuid);
    if (!m_pendingVaults.empty()) {
        const VaultMountingData next = m_pendingVaults.begin()->second;
        mountNextVault(next);
        return;
    }
    notifyMountingCompleted();
    m_succeededVaults.clear();
    m_failedVaults.clear();
}

void VaultMounter::notifyMountingCompleted() {
    notify("shared_vaults_automounting_completed", "secureshare",
           json{{"vaults_success", vaultNames(m_succeededVaults)},
                {"vaults_failure", vaultNames(m_failedVaults)}}
               .dump(),
           "primary", "local");
}

json VaultMounter::vaultNames(const VaultMountingMap& vaults) {
    json names = json::object();
    for (const auto& [uuid, data] : vaults) {
        const json vault =
            data.metaInfo.is_object() ? data.metaInfo.value("vault", json::object()) : json::object();
        names[uuid] = vault.is_object() ? vault.value("name", std::string()) : std::string();
    }
    return names;
}

bool VaultMounter::clearAutomountingData() {
    return m_mountingManager.clearAutomountingData();
}

bool VaultMounter::removeQueuedVault(const std::string& teamId, const std::string& vaultUuid) {
    return m_mountingManager.removeVault(teamId, vaultUuid);
}

} // namespace Ovelin
