#include "vault/LogsManager.h"

#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

namespace Ovelin {

bool LogsManager::createTables() {
    return VaultTables::create(*vault,
                               {{"CREATE TABLE IF NOT EXISTS logs(uuid TEXT NOT NULL , team_id TEXT NOT NULL "
                                 "DEFAULT 'local', vault_uuid TEXT NOT NULL, event TEXT, event_data "
                                 "TEXT,event_time INTEGER);",
                                 "Error creating logs table."}},
                               lastError, "Ovelin::LogsManager::createTables");
}

bool LogsManager::addEventForVault(const std::string& event, const std::string& eventData,
                                   const std::string& vaultUuid, const std::string& teamId) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    const std::string uuid = generateUuid();
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "INSERT INTO logs(uuid, team_id, vault_uuid, event, event_data, event_time) "
                                "VALUES (?,?,?,?,?,?);");
        insert.bind(1, uuid)
            .bind(2, teamId)
            .bind(3, vaultUuid)
            .bind(4, event)
            .bind(5, eventData)
            .bind(6, now);
        if (!insert.run()) {
            ok = false;
            error = insert.errorMessage();
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::LogsManager::addEventForVault",
                   "Error while preparing/executing query for adding event for vault. ", error);
    }
    return ok;
}

} // namespace Ovelin
