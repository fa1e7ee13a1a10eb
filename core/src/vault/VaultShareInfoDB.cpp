#include "vault/VaultShareInfoDB.h"

#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

namespace Ovelin {

bool VaultShareInfoDB::createTable() {
    return VaultTables::create(
        *vault,
        {{"CREATE TABLE IF NOT EXISTS vault_sharing(vault_uuid TEXT UNIQUE NOT NULL, "
          "vault_group_id TEXT NOT NULL DEFAULT '', permission_scope INTEGER NOT NULL "
          "DEFAULT 0, is_shared INTEGER NOT NULL DEFAULT 0, secret_key_hash TEXT NOT "
          "NULL DEFAULT '', secret_last_changed_time INTEGER NOT NULL DEFAULT 0, deleted "
          "INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0, "
          "UNIQUE(vault_uuid) ON CONFLICT REPLACE);",
          "Error creating ShareVaultInfo table."}},
        lastError, "VaultShareInfoDB");
}

bool VaultShareInfoDB::isSharedInfoExistsForVault(const std::string& vaultUuid) {
    bool exists = false;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT 1 FROM vault_sharing WHERE vault_uuid=? AND deleted=0");
        select.bind(1, vaultUuid);
        exists = select.step();
    });
    return exists;
}

SharedVaultMeta VaultShareInfoDB::getSharedInfoForVault(const std::string& vaultUuid) {
    SharedVaultMeta meta;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "SELECT vault_group_id, permission_scope, is_shared, secret_key_hash, "
                            "secret_last_changed_time FROM vault_sharing WHERE vault_uuid=? AND deleted=0");
        select.bind(1, vaultUuid);
        if (select.step()) {
            meta.vaultGroupId = select.text(0);
            meta.permissionScope = select.integer(1);
            meta.isShared = select.integer(2);
            meta.secretKeyHash = select.text(3);
            meta.secretLastChangedTime = select.int64(4);
        }
    });
    return meta;
}

bool VaultShareInfoDB::isSharedReadOnly(const std::string& vaultUuid) {
    if (!isSharedInfoExistsForVault(vaultUuid))
        return false;
    return getSharedInfoForVault(vaultUuid).isReadOnly();
}

bool VaultShareInfoDB::setSharedInfoForVault(const std::string& vaultUuid, const SharedVaultMeta& meta) {
    bool ok = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(
            db, "INSERT INTO vault_sharing(vault_uuid, vault_group_id, permission_scope, is_shared, "
                "secret_key_hash, secret_last_changed_time, deleted, updated_at) "
                "VALUES(?,?,?,?,?,?,0,?)");
        insert.bind(1, vaultUuid)
            .bind(2, meta.vaultGroupId)
            .bind(3, meta.permissionScope)
            .bind(4, meta.isShared);
        insert.bind(5, meta.secretKeyHash).bind(6, meta.secretLastChangedTime);
        insert.bind(7, static_cast<std::int64_t>(currentTimeSeconds()));
        ok = insert.run();
    });
    return ok;
}

} // namespace Ovelin
