#include "vault/VaultTables.h"

#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

namespace Ovelin {

bool VaultTables::create(Vault& vault, std::initializer_list<Table> tables, std::string& lastError,
                         const char* context) {
    bool ok = true;
    for (const Table& table : tables) {
        std::string error;
        vault.executeWrite([&](sqlite3* db) {
            if (!SqlStatement::execute(db, table.sql))
                error = sqlite3_errmsg(db);
        });
        if (!error.empty()) {
            ok = false;
            lastError = error;
            vaultDebug(context, table.message, error);
        }
    }
    return ok;
}

std::int32_t VaultTables::readVersion(Vault& vault, const std::string& key, const char* context) {
    std::int32_t value = 0;
    std::string error;
    vault.executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT verison_value from versions where verison_key=?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, key);
        if (select.step())
            value = select.integer(0);
    });
    if (!error.empty())
        vaultDebug(context, "Error while preparing query of getVersionForKey", error);
    return value;
}

bool VaultTables::writeVersion(Vault& vault, const std::string& key, std::int32_t value,
                               const char* context) {
    bool ok = false;
    std::string error;
    vault.executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "INSERT INTO versions(verison_key,verison_value) VALUES(?,?);");
        insert.bind(1, key).bind(2, value);
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty())
        vaultDebug(context, "Error while preparing/executing query of setVersionForKey", error);
    return ok;
}

bool VaultTables::repairOnce(Vault& vault, const std::string& key, const char* sql, const char* message,
                             const char* context) {
    if (readVersion(vault, key, context) != 0)
        return true;
    bool ok = false;
    std::string error;
    vault.executeWrite([&](sqlite3* db) {
        ok = SqlStatement::execute(db, sql);
        if (!ok)
            error = sqlite3_errmsg(db);
    });
    if (!ok) {
        if (!error.empty())
            vaultDebug(context, message, error);
        return false;
    }
    return writeVersion(vault, key, 1, context);
}

} // namespace Ovelin
