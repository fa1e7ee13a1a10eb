#include "hub/VaultPasswordRecovery.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultTables.h"

namespace Ovelin {

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS vp_upload_status( server_id TEXT NOT NULL,vault_uuid TEXT NOT NULL, "
    "public_key_hash TEXT NOT NULL, upload_status INTEGER DEFAULT 0, updated_at INTEGER DEFAULT "
    "(strftime('%s','now')), deleted INTEGER DEFAULT 0,  PRIMARY KEY(server_id,vault_uuid ) ON CONFLICT "
    "REPLACE);";
constexpr const char* kAdd = "INSERT INTO vp_upload_status VALUES ( ?, ?, ?, ?, ?, ?)  ON CONFLICT "
                             "(vault_uuid,server_id) DO UPDATE  SET deleted = 0;";
constexpr const char* kSelectAll = "SELECT vault_uuid,upload_status,public_key_hash,updated_at FROM "
                                   "vp_upload_status WHERE server_id = ? AND deleted = 0";
constexpr const char* kSelectOne = "SELECT upload_status FROM vp_upload_status WHERE server_id = ? AND "
                                   "vault_uuid =  ? AND deleted = 0";
constexpr const char* kRemove = "UPDATE  vp_upload_status SET deleted = 1, upload_status = 0, updated_at = "
                                "strftime('%s','now')  WHERE server_id= ? AND vault_uuid = ?;";
constexpr const char* kUpdate =
    "UPDATE vp_upload_status SET upload_status =? ,updated_at = "
    "strftime('%s','now'),public_key_hash = ? WHERE server_id = ? AND vault_uuid =?;";

void logFailure(const char* operation, const char* message, const char* sql, const std::string& error) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, std::string("Ovelin::VaultPasswordRecovery::") + operation);
    line.append(message);
    if (sql)
        line.append(sql);
    line.append(error);
}

} // namespace

bool VaultPasswordRecovery::createTable() {
    return VaultTables::create(*vault, {{kCreate, "Error creating vaultPasswordRecovery table."}}, lastError,
                               "Ovelin::VaultPasswordRecovery::createTable");
}

bool VaultPasswordRecovery::write(const char* operation, const char* message, const char* sql,
                                  const std::function<void(SqlStatement&)>& bindAll) {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        bindAll(statement);
        ok = statement.run();
        if (!ok)
            error = statement.errorMessage();
    });
    if (!ok) {
        lastError = error;
        logFailure(operation, message, sql, error);
    }
    return ok;
}

bool VaultPasswordRecovery::addVpUploadStatus(const std::string& serverId, const std::string& vaultUuid) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    return write("addVpUploadStatus", "Error while preparing query of addVpUploadStatus", kAdd,
                 [&](SqlStatement& s) {
                     s.bind(1, serverId).bind(2, vaultUuid).bind(3, "").bind(4, 0).bind(5, now).bind(6, 0);
                 });
}

std::unordered_map<std::string, VaultRecoveryStatus>
VaultPasswordRecovery::getVaultsRecoveryStatus(const std::string& serverId) {
    std::unordered_map<std::string, VaultRecoveryStatus> result;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, kSelectAll);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, serverId);
        while (select.step())
            result.emplace(select.text(0),
                           VaultRecoveryStatus{select.int64(1) != 0, select.text(2), select.int64(3)});
    });
    if (!error.empty()) {
        lastError = error;
        logFailure("getVaultsRecoveryStatus", "Error while preparing query of getVaultsRecoveryStatus.",
                   kSelectAll, error);
    }
    return result;
}

bool VaultPasswordRecovery::getVpUploadStatusForVault(const std::string& serverId,
                                                      const std::string& vaultUuid) {
    bool uploaded = false;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, kSelectOne);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, serverId).bind(2, vaultUuid);
        while (select.step())
            uploaded = select.int64(0) != 0;
    });
    if (!error.empty()) {
        lastError = error;
        logFailure("getVpUploadStatusForVault", "Error while preparing query of getVpUploadStatusForVault.",
                   kSelectOne, error);
    }
    return uploaded;
}

bool VaultPasswordRecovery::removeVpUploadStatus(const std::string& serverId, const std::string& vaultUuid) {
    return write("removeVpUploadStatus", "Error while preparing query of removeVpUploadStatus", kRemove,
                 [&](SqlStatement& s) { s.bind(1, serverId).bind(2, vaultUuid); });
}

bool VaultPasswordRecovery::updateVpUploadStatus(const std::string& serverId, const std::string& vaultUuid,
                                                 const std::string& publicKeyHash, bool uploaded) {
    return write("updateVpUploadStatus", "Error while preparing query of updateVpUploadStatus", kUpdate,
                 [&](SqlStatement& s) {
                     s.bind(1, uploaded ? 1 : 0).bind(2, publicKeyHash).bind(3, serverId).bind(4, vaultUuid);
                 });
}

} // namespace Ovelin
