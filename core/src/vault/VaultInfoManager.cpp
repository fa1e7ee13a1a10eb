#include "vault/VaultInfoManager.h"

#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

namespace Ovelin {

namespace {
const VaultInfoSql kVaultInfoSql{
    "vault_info",
    "INSERT INTO vault_info (vault_uuid,mp,keyfile,key,deleted,updated_at) VALUES (?,?,?,?,?,?) ",
    "SELECT mp FROM vault_info WHERE vault_uuid=?",
    "SELECT keyfile FROM vault_info WHERE vault_uuid=?",
    "SELECT key FROM vault_info WHERE deleted = ? AND vault_uuid = ?",
    "SELECT vault_uuid FROM vault_info WHERE deleted=0;",
    "UPDATE vault_info SET deleted = 1, updated_at = ? WHERE vault_uuid = ?",
    "DELETE FROM vault_info WHERE vault_uuid!=?;",
    true,
    true,
};
} // namespace

VaultInfoManager::VaultInfoManager(Vault* owner, std::string host, std::string team, std::string identity,
                                   std::shared_ptr<SecureMemory::ByteArray> key, bool isEnabled)
    : VaultInfoRegistry(owner, kVaultInfoSql, std::move(host), std::move(team), std::move(identity),
                        std::move(key), isEnabled) {}

bool VaultInfoManager::createVaultsTable() {
    if (!runCreate(
            "CREATE TABLE IF NOT EXISTS vault_info(ID INTEGER PRIMARY KEY AUTOINCREMENT,vault_uuid TEXT "
            "UNIQUE NOT NULL,mp BLOB,keyfile BLOB,key BLOB,UNIQUE(vault_uuid) ON CONFLICT REPLACE);",
            "Error creating vaults table."))
        return false;
    if (checkIfUpgradeRequired())
        return updateTable();
    return true;
}

bool VaultInfoManager::checkIfUpgradeRequired() {
    bool required = true;
    bool ran = false;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        ran = true;
        SqlStatement pragma(db, "PRAGMA table_info('vault_info')");
        if (!pragma.ok()) {
            error = pragma.errorMessage();
            return;
        }
        while (pragma.step()) {
            const std::string name = pragma.text(1);
            if (name == "updated_at" || name == "deleted") {
                required = false;
                break;
            }
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("VaultInfoManager", "Error while preparing query of checkIfUpdatetimeColumnsExists",
                   error);
    }
    return ran && required;
}

bool VaultInfoManager::updateTable() {
    static const char* const kAlters[] = {
        "ALTER TABLE vault_info ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE vault_info ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0",
    };
    for (const char* alter : kAlters) {
        bool ok = true;
        std::string error;
        vault->executeWrite([&](sqlite3* db) {
            if (!SqlStatement::execute(db, alter)) {
                ok = false;
                error = sqlite3_errmsg(db);
            }
        });
        if (!ok) {
            lastError = error;
            vaultDebug("VaultInfoManager", std::string("Error for Query:") + alter + "Error:", error);
            return false;
        }
    }
    return true;
}

bool VaultInfoManager::addOrUpdateVaultInfo(const std::string& vaultUuid,
                                            const std::unique_ptr<secure_string>& masterPassword,
                                            const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                            const std::unique_ptr<SecureMemory::ByteArray>& keyFile) {
    if (!masterPassword)
        return false;
    return storeRow(vaultUuid, *masterPassword, derivedKey.get(), keyFile.get(), 0, false);
}

} // namespace Ovelin
