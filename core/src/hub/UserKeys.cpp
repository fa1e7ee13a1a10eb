#include "hub/UserKeys.h"

#include "security/Crypto.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <cstring>

namespace Ovelin {

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS user_keys( server_id TEXT NOT NULL,key TEXT NOT NULL, value BLOB, updated_at "
    "INTEGER DEFAULT (strftime('%s','now')), deleted INTEGER DEFAULT 0, PRIMARY KEY(server_id,key ) ON "
    "CONFLICT REPLACE);";
constexpr const char* kInsert = "INSERT INTO user_keys VALUES( ?, ?, ?, strftime('%s','now'), 0) ON "
                                "CONFLICT(key,server_id) DO UPDATE SET "
                                "value=? ,updated_at= strftime('%s','now') WHERE key==? AND server_id==?;";
constexpr const char* kSelect = "SELECT value FROM user_keys WHERE server_id ==? AND key==? AND deleted== 0;";

} // namespace

UserKeys::UserKeys(Vault* owner, std::shared_ptr<SecureMemory::ByteArray> key, std::string data)
    : IVaultManager(owner), identityKey(std::move(key)), identityData(std::move(data)) {}

bool UserKeys::createTable() {
    return VaultTables::create(*vault, {{kCreate, "Creating the user_keys table failed:"}}, lastError,
                               "Ovelin::UserKeys::createTable");
}

bool UserKeys::addUserKeyValue(const std::string& serverId, const std::string& key,
                               const secure_string& value) {
    if (!identityKey || identityKey->data == nullptr || identityKey->length <= 0) {
        lastError = "no identity key";
        return false;
    }
    auto sealed = Crypto::encrypt(value.data(), value.size(), identityKey->data,
                                  static_cast<std::uint64_t>(identityKey->length), identityData.c_str());
    if (!sealed || sealed->length < 0) {
        lastError = "encryption failed";
        vaultDebug("Ovelin::UserKeys::addUserKeyValue", "Unable to encrypt the value of", key);
        return false;
    }
    const auto length = static_cast<std::size_t>(sealed->length);
    bool ok = true;
    bool prepared = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, kInsert);
        prepared = insert.get() != nullptr;
        insert.bind(1, serverId)
            .bind(2, key)
            .bindBlob(3, sealed->data, length)
            .bindBlob(4, sealed->data, length)
            .bind(5, key)
            .bind(6, serverId);
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!ok) {
        lastError = error;
        if (!prepared)
            vaultDebug("Ovelin::UserKeys::addUserKeyValue",
                       std::string("Error while preparing query of addUserKeyValue ") + kInsert, error);
    }
    return ok;
}

secure_string UserKeys::fetchUserKeyValue(const std::string& serverId, const std::string& key) {
    secure_string result;
    if (!identityKey || identityKey->data == nullptr || identityKey->length <= 0)
        return result;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, kSelect);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, serverId).bind(2, key);
        if (!select.step())
            return;
        auto plain = Crypto::decrypt(select.blobData(0), static_cast<std::uint64_t>(select.blobLength(0)),
                                     identityKey->data, static_cast<std::uint64_t>(identityKey->length),
                                     identityData.c_str(), true);
        if (!plain || plain->length <= 0 || plain->data == nullptr)
            return;
        const auto* bytes = reinterpret_cast<const char*>(plain->data);
        const std::size_t size = strnlen(bytes, static_cast<std::size_t>(plain->length));
        result.assign(bytes, size);
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::UserKeys::fetchUserKeyValue",
                   std::string("Error while preparing query of fetchUserKeyValue ") + kSelect, error);
    }
    return result;
}

} // namespace Ovelin
