#include "vault/IdentityManager.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

namespace Ovelin {

std::pair<bool, IdentityManager::data> IdentityManager::createIdentities() {
    bool created = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        created = SqlStatement::execute(db, "CREATE TABLE IF NOT EXISTS Identity(ID INTEGER PRIMARY KEY "
                                            "AUTOINCREMENT CHECK (ID=1), Version INTEGER, Signature TEXT, "
                                            "Sync_UUID TEXT, Hash TEXT, Info BLOB);");
        if (!created)
            error = sqlite3_errmsg(db);
    });
    if (!created) {
        lastError = error;
        vaultDebug("VAULT", "Error creating identity table : ", error);
        return {false, data{}};
    }

    data made;
    made.Version = 6;
    made.Sync_UUID = generateUuid();
    made.Info =
        std::shared_ptr<SecureMemory::ByteArray>(Crypto::randomBytes(Crypto::kKeyBlobLength).release());
    if (!made.Info || !made.Info->hasBytes())
        return {false, data{}};

    bool written = false;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, "INSERT INTO Identity(ID, Version, Signature, Sync_UUID, Hash, Info) "
                                "VALUES(?,?,?,?,?,?);");
        insert.bind(1, 1).bind(2, 6).bind(3, "TarnvexDb").bind(4, made.Sync_UUID).bind(5, "");
        insert.bindBlob(6, made.Info->data, static_cast<std::size_t>(made.Info->length));
        written = insert.run();
        if (!written)
            error = insert.errorMessage();
    });
    if (!written && !error.empty()) {
        lastError = error;
        vaultDebug("VAULT", "Error creating identity table : ", error);
    }
    return {written, made};
}

std::pair<bool, IdentityManager::data> IdentityManager::restoreIdentities() {
    std::pair<bool, data> result{false, data{}};
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select Version,Sync_UUID,Info from Identity");
        if (!select.step())
            return;
        result.first = true;
        result.second.Version = select.integer(0);
        result.second.Sync_UUID = select.text(1);
        const int length = select.blobLength(2);
        if (length > 0)
            result.second.Info = std::make_shared<SecureMemory::ByteArray>(select.blobData(2), length, false);
    });
    return result;
}

std::string IdentityManager::getDataBaseUUID() {
    std::string uuid;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select Sync_UUID from Identity");
        if (select.step())
            uuid = select.text(0);
    });
    return uuid;
}

} // namespace Ovelin
