#include "vault/VaultShareInfoDB.h"

#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <sqlite3.h>

namespace Ovelin {

namespace {

constexpr const char* kColumns = "vault_uuid, vault_group_id, permission_scope, is_shared, secret_key_hash, "
                                 "secret_last_changed_time";

SharedVaultMeta rowMeta(const SqlStatement& row) {
    SharedVaultMeta meta;
    meta.vaultGroupId = row.text(1);
    meta.setPermissionScope(row.integer(2));
    meta.isShared = row.integer(3) != 0;
    meta.keyData.secretKeyHash = row.text(4);
    meta.keyData.secretLastChangedTime = static_cast<std::uint64_t>(row.int64(5));
    return meta;
}

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

int SharedVaultMeta::permissionScope() const {
    if (readOnly && autofillOnly)
        return 3;
    if (readOnly)
        return 2;
    if (manager)
        return 1;
    return 0;
}

void SharedVaultMeta::setPermissionScope(int scope) {
    readOnly = scope == 2 || scope == 3;
    autofillOnly = scope == 3;
    manager = scope == 1;
}

bool VaultShareInfoDB::createTable() {
    return VaultTables::create(
        *vault,
        {{"CREATE TABLE IF NOT EXISTS vault_sharing(server_id TEXT NOT NULL, vault_uuid TEXT NOT NULL, "
          "team_id TEXT NOT NULL, vault_group_id TEXT NOT NULL, permission_scope INTEGER DEFAULT 0, "
          "is_shared INTEGER NOT NULL, secret_key_hash TEXT DEFAULT '', secret_last_changed_time INTEGER "
          "NOT NULL, deleted INTEGER DEFAULT 0, updated_at INTEGER DEFAULT (strftime('%s', 'now')), extra "
          "TEXT DEFAULT '', PRIMARY KEY(server_id, vault_uuid) ON CONFLICT REPLACE);",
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
        SqlStatement select(db, std::string("SELECT ") + kColumns +
                                    " FROM vault_sharing WHERE vault_uuid=? AND deleted=0");
        select.bind(1, vaultUuid);
        if (select.step())
            meta = rowMeta(select);
    });
    return meta;
}

bool VaultShareInfoDB::isSharedReadOnly(const std::string& vaultUuid) {
    if (!isSharedInfoExistsForVault(vaultUuid))
        return false;
    return getSharedInfoForVault(vaultUuid).isReadOnly();
}

bool VaultShareInfoDB::addOrUpdateVaultShareInfo(const std::string& serverId, const std::string& vaultUuid,
                                                 const std::string& teamId, const SharedVaultMeta& meta) {
    bool ok = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "REPLACE INTO vault_sharing(server_id, vault_uuid, team_id, vault_group_id, "
                                "permission_scope, is_shared, secret_key_hash, secret_last_changed_time, "
                                "deleted, updated_at, extra) VALUES(?,?,?,?,?,?,?,?,0,?,'')");
        insert.bind(1, serverId).bind(2, vaultUuid).bind(3, teamId).bind(4, meta.vaultGroupId);
        insert.bind(5, meta.permissionScope()).bind(6, meta.isShared ? 1 : 0);
        insert.bind(7, meta.keyData.secretKeyHash)
            .bind(8, static_cast<std::int64_t>(meta.keyData.secretLastChangedTime))
            .bind(9, now());
        ok = insert.run();
        if (!ok)
            lastError = sqlite3_errmsg(db);
    });
    return ok;
}

SharedVaultMetaMap VaultShareInfoDB::readRows(const std::string& where, const std::string& serverId) {
    SharedVaultMetaMap rows;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, std::string("SELECT ") + kColumns + " FROM vault_sharing" + where);
        if (!serverId.empty() || where.find('?') != std::string::npos)
            select.bind(1, serverId);
        // A vault recorded under several hub servers keeps the first row.
        while (select.step())
            rows.try_emplace(select.text(0), rowMeta(select));
    });
    return rows;
}

SharedVaultMetaMap VaultShareInfoDB::getAllVaultsSharedInfo() {
    return readRows("", "");
}

SharedVaultMetaMap VaultShareInfoDB::getAllVaultsSharedInfoWithServerId(const std::string& serverId) {
    return readRows(" WHERE server_id=? AND deleted=0", serverId);
}

SharedVaultMetaMap VaultShareInfoDB::getAllVaultsSharedInfoWithInactiveServerId(const std::string& serverId) {
    return readRows(" WHERE server_id!=? AND deleted=0", serverId);
}

std::string VaultShareInfoDB::getSharingServerId(const std::string& vaultUuid) {
    std::string serverId;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT server_id FROM vault_sharing WHERE vault_uuid=? AND deleted=0");
        select.bind(1, vaultUuid);
        if (select.step())
            serverId = select.text(0);
    });
    return serverId;
}

std::string VaultShareInfoDB::getVaultGroupId(const std::string& serverId, const std::string& vaultUuid) {
    std::string groupId;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "SELECT vault_group_id FROM vault_sharing WHERE server_id=? AND vault_uuid=? AND deleted=0");
        select.bind(1, serverId).bind(2, vaultUuid);
        if (select.step())
            groupId = select.text(0);
    });
    return groupId;
}

bool VaultShareInfoDB::removeSharedInfoForVault(const std::string& vaultUuid) {
    bool ok = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "UPDATE vault_sharing SET deleted=1, updated_at=? WHERE vault_uuid=?");
        update.bind(1, now()).bind(2, vaultUuid);
        ok = update.run();
    });
    return ok;
}

bool VaultShareInfoDB::updateVaultKeyData(const std::string& serverId, const std::string& vaultUuid,
                                          const std::string& teamId, const VaultSecretKeyData& key) {
    bool ok = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "UPDATE vault_sharing SET secret_key_hash=?, secret_last_changed_time=?, "
                                "updated_at=? WHERE server_id=? AND vault_uuid=? AND team_id=?");
        update.bind(1, key.secretKeyHash).bind(2, static_cast<std::int64_t>(key.secretLastChangedTime));
        update.bind(3, now()).bind(4, serverId).bind(5, vaultUuid).bind(6, teamId);
        ok = update.run();
    });
    return ok;
}

bool VaultShareInfoDB::updateVaultKeyData(const std::string& vaultUuid, const std::string& teamId,
                                          const VaultSecretKeyData& key) {
    bool ok = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "UPDATE vault_sharing SET secret_key_hash=?, secret_last_changed_time=?, "
                                "updated_at=? WHERE vault_uuid=? AND team_id=?");
        update.bind(1, key.secretKeyHash).bind(2, static_cast<std::int64_t>(key.secretLastChangedTime));
        update.bind(3, now()).bind(4, vaultUuid).bind(5, teamId);
        ok = update.run();
    });
    return ok;
}

} // namespace Ovelin
