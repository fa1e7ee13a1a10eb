#include "vault/TeamVaultTable.h"

#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

namespace Ovelin {

namespace {

std::string metaText(const nlohmann::json& meta) {
    // Invalid UTF-8 must not bring the caller down: replace it.
    return meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parseMeta(const std::string& text) {
    nlohmann::json meta = nlohmann::json::parse(text.empty() ? std::string("{}") : text, nullptr, false);
    if (meta.is_discarded())
        return nlohmann::json::object();
    return meta;
}

SecondaryVault::Info readRow(const SqlStatement& row, bool shared) {
    SecondaryVault::Info info;
    info.vault_uuid = row.text(0);
    info.team_id = row.text(1);
    info.meta_info = parseMeta(row.text(5));
    info.sync_url = row.text(6);
    info.isShared = shared;
    if (shared) {
        info.permission_scope = row.integer(7);
        info.deleted = row.integer(8) != 0 ? 1 : 0;
        info.updated_at = static_cast<std::uint64_t>(row.int64(9));
    } else {
        info.permission_scope = 1;
        info.deleted = row.integer(7) != 0 ? 1 : 0;
        info.updated_at = static_cast<std::uint64_t>(row.int64(8));
    }
    return info;
}

} // namespace

TeamVaultTable::TeamVaultTable(Vault* owner, bool sharedTable, std::string uuid, std::string team,
                               std::string identity, std::shared_ptr<SecureMemory::ByteArray> key)
    : IVaultManager(owner), isShared(sharedTable), vaultUuid(std::move(uuid)), teamId(std::move(team)),
      identityUuid(std::move(identity)), identityKey(std::move(key)) {}

const char* TeamVaultTable::context(const char* operation) const {
    static thread_local std::string text;
    text = std::string(isShared ? "Ovelin::TeamSharedVaults::" : "Ovelin::TeamSecondaryVaults::") + operation;
    return text.c_str();
}

bool TeamVaultTable::createTables() {
    const std::string sql =
        std::string("CREATE TABLE IF NOT EXISTS ") + tableName() +
        "(vault_uuid TEXT UNIQUE NOT NULL, team_id TEXT NOT NULL, master_password BLOB DEFAULT '', key_file "
        "BLOB "
        "DEFAULT '', derived_key BLOB DEFAULT '', meta_info TEXT NOT NULL DEFAULT '{}', sync_url TEXT NOT "
        "NULL "
        "DEFAULT '', " +
        (isShared ? "permission_scope INTEGER DEFAULT 0," : "") +
        "deleted INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')), "
        "UNIQUE(vault_uuid, team_id) ON CONFLICT REPLACE);";
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        if (!SqlStatement::execute(db, sql.c_str())) {
            ok = false;
            error = sqlite3_errmsg(db);
        }
    });
    if (!ok) {
        lastError = error;
        vaultDebug(context("createTables"), error, sql);
    }
    return ok;
}

bool TeamVaultTable::addVault(const SecondaryVault::Info& record) {
    const std::string sql =
        isShared ? "INSERT INTO team_shared_vaults ( vault_uuid,team_id,meta_info,permission_scope) "
                   "VALUES (?, ?, ?, ?);"
                 : "INSERT INTO team_secondary_vaults(vault_uuid, team_id, meta_info) VALUES (?,?,?);";
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, sql);
        insert.bind(1, record.vault_uuid).bind(2, record.team_id).bind(3, metaText(record.meta_info));
        if (isShared)
            insert.bind(4, record.permission_scope);
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context("addVault"), error, " adding " + record.vault_uuid);
    }
    return ok;
}

bool TeamVaultTable::updateVault(const SecondaryVault::Info& record) {
    const std::string sql = std::string("UPDATE ") + tableName() +
                            " SET meta_info = ?, deleted = 0, updated_at = ? WHERE vault_uuid = ?;";
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, sql);
        update.bind(1, metaText(record.meta_info))
            .bind(2, static_cast<std::int64_t>(currentTimeSeconds()))
            .bind(3, record.vault_uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context("updateVault"), error);
    }
    return ok;
}

std::optional<SecondaryVault::Info> TeamVaultTable::getVault(const std::string& uuid, bool excludeDeleted) {
    std::string sql = std::string("SELECT * FROM ") + tableName() + " WHERE vault_uuid = ?";
    if (excludeDeleted)
        sql += isShared ? " AND deleted != 1;" : " AND deleted != 1";
    std::optional<SecondaryVault::Info> result;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step()) {
            result = readRow(select, isShared);
            result->team_id = teamId;
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context("getVault"), error);
    }
    return result;
}

std::vector<SecondaryVault::Info> TeamVaultTable::getAllVaults() {
    std::vector<SecondaryVault::Info> rows;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, std::string("SELECT * FROM ") + tableName());
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            rows.push_back(readRow(select, isShared));
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context("getAllVaults"), error);
    }
    return rows;
}

bool TeamVaultTable::addOrUpdateVault(const SecondaryVault::Info& record) {
    if (getVault(record.vault_uuid, false))
        return updateVault(record);
    return addVault(record);
}

} // namespace Ovelin
