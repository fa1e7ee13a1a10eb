#include "vault/PasswordGenerator.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <cstring>

namespace Ovelin {

namespace {
constexpr const char* kContext = "PasswordGenerator";
constexpr const char* kUpgradeContext = "Ovelin::PasswordGenerator::updateTableIfRequired";
} // namespace

bool PasswordGenerator::createTables() {
    if (!VaultTables::create(*vault,
                             {{"CREATE TABLE IF NOT EXISTS password_history(ID INTEGER PRIMARY KEY "
                               "AUTOINCREMENT,uuid TEXT UNIQUE NOT NULL,password BLOB,created_at "
                               "INTEGER,domain TEXT,deleted INTEGER,extra TEXT,updated_at INTEGER NOT NULL "
                               "DEFAULT (strftime('%s', 'now')))",
                               " Error creating password_history table."}},
                             lastError, kContext))
        return false;
    return updateTableIfRequired();
}

bool PasswordGenerator::updateTableIfRequired() {
    bool exists = false;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "SELECT * FROM pragma_table_info('password_history') WHERE name = 'updated_at'");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        exists = select.step();
    });
    if (exists)
        return true;
    if (!error.empty()) {
        vaultDebug(kUpgradeContext, "53  : ", error);
        return false;
    }
    struct Step {
        const char* sql;
        const char* number;
    };
    for (const Step& step : {Step{"ALTER TABLE password_history ADD COLUMN updated_at INTEGER", "68  : "},
                             Step{"UPDATE password_history SET updated_at = created_at", "82  : "}}) {
        bool ok = true;
        vault->executeWrite([&](sqlite3* db) {
            if (!SqlStatement::execute(db, step.sql)) {
                ok = false;
                error = sqlite3_errmsg(db);
            }
        });
        if (!ok) {
            vaultDebug(kUpgradeContext, step.number, error);
            return false;
        }
    }
    return true;
}

bool PasswordGenerator::addPasswordHistory(const std::unique_ptr<PasswordHistory>& record) {
    if (!record || !record->password || !encryptionKey)
        return false;
    auto sealed = Crypto::encrypt(record->password->c_str(), std::strlen(record->password->c_str()),
                                  encryptionKey->data, static_cast<std::uint64_t>(encryptionKey->length),
                                  record->uuid.c_str());
    if (!sealed || !sealed->hasBytes())
        return false;
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "INSERT INTO password_history(uuid,password,created_at,domain,deleted,extra) "
                                "VALUES(?,?,?,?,?,?);");
        insert.bind(1, record->uuid).bindBlob(2, sealed->data, static_cast<std::size_t>(sealed->length));
        insert.bind(3, record->time).bind(4, record->domain).bind(5, record->deleted).bind(6, "");
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error while preparing/executing query of adding password history.", error);
    }
    return ok;
}

std::vector<std::unique_ptr<PasswordHistory>> PasswordGenerator::getAllPasswordHistory() {
    std::vector<std::unique_ptr<PasswordHistory>> records;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select * from password_history where deleted=0 order by created_at desc");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step()) {
            const std::string uuid = select.text(1);
            if (!encryptionKey)
                continue;
            auto plain = Crypto::decrypt(
                select.blobData(2), static_cast<std::uint64_t>(select.blobLength(2)), encryptionKey->data,
                static_cast<std::uint64_t>(encryptionKey->length), uuid.c_str(), false);
            if (!plain)
                continue;
            auto password = plain->length > 0
                                ? SecureMemory::makeSecureString(reinterpret_cast<const char*>(plain->data),
                                                                 static_cast<std::size_t>(plain->length))
                                : SecureMemory::makeSecureString("");
            records.push_back(std::make_unique<PasswordHistory>(
                std::move(password), static_cast<std::int64_t>(select.integer(3)), select.text(4), uuid, 0));
        }
    });
    if (!error.empty())
        vaultDebug(kContext, " Error while preparing query of getting password history from database.",
                   error);
    return records;
}

bool PasswordGenerator::deleteAllPasswordsFromHistory() {
    bool ok = false;
    std::string error;
    const std::string sql = "update password_history set password='',domain='',deleted=1, updated_at = " +
                            std::to_string(currentTimeSeconds()) + " WHERE deleted = 0";
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, sql);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty())
        vaultDebug(kContext,
                   " Error while preparing/executing query of deleting all password generator history.",
                   error);
    return ok;
}

} // namespace Ovelin
