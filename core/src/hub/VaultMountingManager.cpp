#include "hub/VaultMountingManager.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <tuple>

namespace Ovelin {

namespace {

void logFailure(const char* context, const std::exception& e) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(e.what());
}

} // namespace

void VaultMountingManager::addVault(const VaultMountingData& data) {
    try {
        SecureSettings::instance().database().executor_bind_single(
            "INSERT INTO vault_automount_queue(team_id,vault_uuid,link,meta_info,completed,updated_at) "
            "VALUES(?,?,?,?,?,?);",
            std::make_tuple(data.teamId, data.vaultUuid, data.link, data.metaInfo.dump(), 0,
                            static_cast<std::int64_t>(currentTimeSeconds())));
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::addVault", e);
    }
}

bool VaultMountingManager::clearAutomountingData() {
    try {
        SecureSettings::instance().database().executor_simple("DELETE FROM vault_automount_queue");
        return true;
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::clearAutomountingData", e);
        return false;
    }
}

VaultMountingMap VaultMountingManager::getPendingVaults() {
    VaultMountingMap pending;
    try {
        const auto rows = SecureSettings::instance()
                              .database()
                              .executor_ret<std::tuple<std::string, std::string, std::string, std::string>>(
                                  "SELECT team_id, vault_uuid, link, meta_info FROM vault_automount_queue "
                                  "WHERE completed = 0;");
        for (const auto& [teamId, vaultUuid, link, meta] : rows)
            pending[vaultUuid] = {teamId, vaultUuid, link, nlohmann::json::parse(meta)};
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::getPendingVaults", e);
    }
    return pending;
}

void VaultMountingManager::markVaultAsCompleted(const std::string& teamId, const std::string& vaultUuid) {
    try {
        SecureSettings::instance().database().executor_bind_single(
            "UPDATE vault_automount_queue SET completed = 1, updated_at = strftime('%s','now') "
            "WHERE vault_uuid = ? AND team_id = ?;",
            std::make_tuple(vaultUuid, teamId));
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::markVaultAsCompleted", e);
    }
}

bool VaultMountingManager::removeVault(const std::string& teamId, const std::string& vaultUuid) {
    try {
        SecureSettings::instance().database().executor_bind_single(
            "DELETE FROM vault_automount_queue WHERE vault_uuid = ? AND team_id = ?;",
            std::make_tuple(vaultUuid, teamId));
        return true;
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::removeVault", e);
        return false;
    }
}

bool VaultMountingManager::vaultDataAlreadyPresent(const std::string& teamId, const std::string& vaultUuid) {
    try {
        const auto rows = SecureSettings::instance().database().executor_bind_ret<std::tuple<int>>(
            "SELECT 1 FROM vault_automount_queue WHERE vault_uuid = ? AND team_id = ? LIMIT 1;",
            std::make_tuple(vaultUuid, teamId));
        return !rows.empty();
    } catch (const std::exception& e) {
        logFailure("Ovelin::VaultMountingManager::vaultDataAlreadyPresent", e);
        return false;
    }
}

} // namespace Ovelin
