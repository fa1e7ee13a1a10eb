#include "hub/LockedVaultsManager.h"

#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

namespace Ovelin {

namespace {

constexpr const char* kCreateStatement =
    "CREATE TABLE IF NOT EXISTS team_locked_vaults(vault_uuid TEXT UNIQUE NOT NULL, meta_info TEXT NOT NULL "
    "DEFAULT '{}', status INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, updated_at INTEGER "
    "NOT "
    "NULL DEFAULT (strftime('%s', 'now')), UNIQUE(vault_uuid) ON CONFLICT REPLACE);";

struct RawRow {
    std::string vaultUuid;
    std::string metaInfo;
    std::int32_t status = 0;
};

RawRow readRow(const SqlStatement& select) {
    return {select.text(0), select.text(1), select.integer(2)};
}

// Parsed outside the vault lock: a broken meta_info raises to the caller
// without holding the database.
LockedVault::Info toInfo(const RawRow& row) {
    LockedVault::Info info;
    info.vaultUuid = row.vaultUuid;
    info.metaInfo = nlohmann::json::parse(row.metaInfo.empty() ? std::string("{}") : row.metaInfo);
    info.status = static_cast<LockedVault::Status>(row.status);
    return info;
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

bool LockedVaultsManager::createTables() {
    return VaultTables::create(*vault, {{kCreateStatement, kCreateStatement}}, lastError,
                               "Ovelin::LockedVaultsManager::createTables");
}

bool LockedVaultsManager::addLockedVault(const LockedVault::Info& info) {
    bool ok = true;
    std::string error;
    const std::string meta = info.metaInfo.dump();
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "INSERT OR REPLACE INTO team_locked_vaults VALUES (?,?,?,?,?);");
        insert.bind(1, info.vaultUuid)
            .bind(2, meta)
            .bind(3, static_cast<int>(info.status))
            .bind(4, 0)
            .bind(5, nowSeconds());
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::LockedVaultsManager::addLockedVault", error + " adding", info.vaultUuid);
    }
    return ok;
}

std::vector<LockedVault::Info> LockedVaultsManager::getAllLockedVaults() {
    std::vector<RawRow> rows;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT * FROM team_locked_vaults WHERE status = 0 AND deleted = 0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            rows.push_back(readRow(select));
        if (!select.done())
            error = select.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::LockedVaultsManager::getAllLockedVaults", error);
    }
    std::vector<LockedVault::Info> result;
    result.reserve(rows.size());
    for (const RawRow& row : rows)
        result.push_back(toInfo(row));
    return result;
}

std::optional<LockedVault::Info> LockedVaultsManager::getLockedVault(const std::string& vaultUuid) {
    std::optional<RawRow> row;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT * FROM team_locked_vaults WHERE vault_uuid = ? AND deleted = 0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, vaultUuid);
        while (select.step())
            row = readRow(select);
        if (!select.done())
            error = select.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::LockedVaultsManager::getLockedVault", error);
    }
    if (!row)
        return std::nullopt;
    return toInfo(*row);
}

bool LockedVaultsManager::removeLockedVault(const std::string& vaultUuid, LockedVault::Status status) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "UPDATE team_locked_vaults SET  meta_info = '{}', status = ?, deleted = 1, "
                                "updated_at = ? WHERE vault_uuid = ?;");
        update.bind(1, static_cast<int>(status)).bind(2, nowSeconds()).bind(3, vaultUuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::LockedVaultsManager::removeLockedVault", error);
    }
    return ok;
}

} // namespace Ovelin
