#include "vault/VaultSettings.h"

#include "security/Crypto.h"
#include "security/MemoryCipher.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

#include <cstring>
#include <functional>

namespace Ovelin {

namespace {
constexpr const char* kContext = "VaultSettings";

// Hands each live share_info row to the callback, newest first.
void forEachSharedPassword(Vault& vault, std::string& lastError,
                           const std::function<void(const SqlStatement&)>& row) {
    std::string error;
    vault.executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select * from share_info where deleted=0 order by updated_at desc;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            row(select);
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error while preparing query of getAllSharedPasswords from database. ", error);
    }
}
} // namespace

VaultSettings::VaultSettings(Vault* owner, std::shared_ptr<SecureMemory::ByteArray> key,
                             std::string identityUuid)
    : IVaultManager(owner), encryptionKey(std::move(key)), additionalData(std::move(identityUuid)) {}

bool VaultSettings::createTables() {
    static const char* const kStatements[] = {
        "CREATE TABLE IF NOT EXISTS identical_passwords(vault_uuid TEXT NOT NULL, item_uuid TEXT NOT NULL, "
        "item_field_uid INTEGER NOT NULL, hash TEXT NOT NULL, initial TEXT NOT NULL,  "
        "UNIQUE(vault_uuid,item_uuid,item_field_uid))",
        "CREATE INDEX IF NOT EXISTS idx_vault_uuid ON identical_passwords(vault_uuid)",
        "CREATE INDEX IF NOT EXISTS idx_hash ON identical_passwords(hash)",
        "CREATE TABLE IF NOT EXISTS preferences(id INTEGER PRIMARY KEY AUTOINCREMENT,vault TEXT,key "
        "TEXT,value "
        "BLOB,UNIQUE(vault,key) ON CONFLICT REPLACE);",
        "CREATE TABLE IF NOT EXISTS share_info(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
        "NULL,title TEXT,value TEXT,updated_at INTEGER,deleted INTEGER);",
    };
    for (const char* statement : kStatements) {
        std::string error;
        vault->executeWrite([&](sqlite3* db) {
            if (!SqlStatement::execute(db, statement))
                error = sqlite3_errmsg(db);
        });
        if (!error.empty()) {
            lastError = error;
            vaultDebug("Ovelin::VaultSettings::createTables", "70  ERROR ::: ", error);
            return false;
        }
    }
    return true;
}

std::unique_ptr<secure_string> VaultSettings::getStringForKey(const std::string& key,
                                                              const std::string& vaultKey,
                                                              const std::string& defaultValue,
                                                              bool lockMemory) {
    std::unique_ptr<secure_string> value;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select value from preferences where key=? and vault=?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, key).bind(2, vaultKey);
        while (select.step()) {
            if (!encryptionKey)
                continue;
            auto plain = Crypto::decrypt(
                select.blobData(0), static_cast<std::uint64_t>(select.blobLength(0)), encryptionKey->data,
                static_cast<std::uint64_t>(encryptionKey->length), additionalData.c_str(), lockMemory);
            if (plain && plain->length > 0)
                value = SecureMemory::makeSecureString(reinterpret_cast<const char*>(plain->data),
                                                       static_cast<std::size_t>(plain->length));
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error while preparing query of getting preferences from database. ", error);
    }
    if (value)
        return value;
    if (defaultValue.empty())
        return nullptr;
    return SecureMemory::makeSecureString(defaultValue.c_str());
}

bool VaultSettings::setStringForKey(const std::string& key, const std::unique_ptr<secure_string>& value,
                                    const std::string& vaultKey) {
    if (!value || !encryptionKey) {
        vaultDebug("Ovelin::VaultSettings::setStringForKey", " Unable to encrypt the preferences value ");
        return false;
    }
    auto sealed = Crypto::encrypt(value->c_str(), std::strlen(value->c_str()), encryptionKey->data,
                                  static_cast<std::uint64_t>(encryptionKey->length), additionalData.c_str());
    if (!sealed || !sealed->hasBytes()) {
        vaultDebug("Ovelin::VaultSettings::setStringForKey", " Unable to encrypt the preferences value ");
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite(
        [&](sqlite3* db) {
            SqlStatement replace(db, "REPLACE INTO preferences(vault,key,value) VALUES(?,?,?);");
            if (!replace.ok())
                return;
            replace.bind(1, vaultKey)
                .bind(2, key)
                .bindBlob(3, sealed->data, static_cast<std::size_t>(sealed->length));
            ok = replace.run();
            if (!ok)
                error = replace.errorMessage();
        },
        true);
    if (!error.empty()) {
        lastError = error;
        vaultDebug("Ovelin::VaultSettings::setStringForKey",
                   " Error executing query of adding/updating preferences. ", error);
    }
    return ok;
}

bool VaultSettings::removeValueForKey(const std::string& key, const std::string& vaultKey) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement remove(db, "Delete from preferences where key=? and vault=?;");
        remove.bind(1, key).bind(2, vaultKey);
        ok = remove.run();
        if (!ok)
            error = remove.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error preparing/executing query of deleting key. ", error);
    }
    return ok;
}

std::int32_t VaultSettings::getIntForKey(const std::string& key, const std::string& vaultKey) {
    auto text = getStringForKey(key, vaultKey, "0", true);
    if (!text)
        return 0;
    return StringUtils::stringToNumType<int>(std::string(text->c_str()), 0);
}

std::int64_t VaultSettings::getInt64ForKey(const std::string& key, const std::string& vaultKey) {
    return static_cast<std::int64_t>(getIntForKey(key, vaultKey));
}

std::uint64_t VaultSettings::getUInt64ForKey(const std::string& key, const std::string& vaultKey) {
    return static_cast<std::uint64_t>(getInt64ForKey(key, vaultKey));
}

bool VaultSettings::setIntForKey(const std::string& key, std::int32_t value, const std::string& vaultKey) {
    return setStringForKey(key, SecureMemory::makeSecureString(std::to_string(value).c_str()), vaultKey);
}

bool VaultSettings::setUInt64ForKey(const std::string& key, std::uint64_t value,
                                    const std::string& vaultKey) {
    return setStringForKey(key, SecureMemory::makeSecureString(std::to_string(value).c_str()), vaultKey);
}

std::vector<std::string> VaultSettings::getSampleItemUUIDs() {
    std::vector<std::string> uuids;
    auto stored = getStringForKey("sample_items_uuids", "primary", "", true);
    if (!stored)
        return uuids;
    const nlohmann::json array = nlohmann::json::parse(stored->c_str());
    for (const auto& element : array.get<std::vector<nlohmann::json>>())
        uuids.push_back(element.get<std::string>());
    return uuids;
}

bool VaultSettings::appendJsonArrayForKey(const std::string& key, nlohmann::json& array,
                                          const std::string& vaultKey) {
    auto stored = getStringForKey(key, "primary", "", true);
    if (stored) {
        const nlohmann::json existing = nlohmann::json::parse(stored->c_str(), nullptr, false);
        if (existing.is_array())
            array.insert(array.end(), existing.begin(), existing.end());
    }
    return setStringForKey(key, SecureMemory::makeSecureString(array.dump().c_str()), vaultKey);
}

bool VaultSettings::addNewSharedPassword(const std::string& title,
                                         const std::unique_ptr<secure_string>& password) {
    if (!password)
        return false;
    const std::string uuid = generateUuid();
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    bool ok = false;
    std::string error;
    static const char* kSql =
        "INSERT INTO share_info(uuid,title,value,updated_at,deleted) VALUES(?,?,?,?,?);";
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(db, kSql);
        insert.bind(1, uuid).bind(2, title).bind(3, std::string_view(password->data(), password->size()));
        insert.bind(4, now).bind(5, 0);
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error while preparing/executing query of adding shared password. ",
                   std::string(kSql) + error);
    }
    return ok;
}

bool VaultSettings::deleteSharedPasswords(const std::vector<std::string>& uuids) {
    if (uuids.empty())
        return false;
    const std::string sql = "UPDATE share_info SET updated_at=?,deleted=1,value='' WHERE uuid IN (" +
                            SqlStatement::placeholders(uuids.size()) + ");";
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, sql);
        update.bind(1, now).bindTexts(2, uuids);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, " Error while preparing/executing query of removing shared passwords. ",
                   sql + error);
    }
    return ok;
}

bool VaultSettings::fixDeletedPSKs() {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "update share_info set updated_at=?,value= '' where deleted=1;");
        update.bind(1, now);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext,
                   " Error while preparing/executing query of fixing shared passwords value in DB. ", error);
    }
    return ok;
}

nlohmann::json VaultSettings::getAllSharedPasswords() {
    nlohmann::json result = nlohmann::json::array();
    forEachSharedPassword(*vault, lastError, [&](const SqlStatement& select) {
        auto password = std::make_unique<secure_string>();
        password->reserve(SecureMemory::kSecureStringCapacity);
        password->assign(select.text(3));
        result.push_back({{"uuid", select.text(1)},
                          {"title", select.text(2)},
                          {"value", MemoryCipher::instance().encryptSecure(password)},
                          {"updated_at", select.integer(4)}});
    });
    return result;
}

std::vector<std::unique_ptr<secure_string>> VaultSettings::getAllSharedPasswordsOnly() {
    std::vector<std::unique_ptr<secure_string>> result;
    forEachSharedPassword(*vault, lastError, [&](const SqlStatement& select) {
        const auto* text =
            static_cast<const char*>(static_cast<const void*>(sqlite3_column_text(select.get(), 3)));
        result.push_back(SecureMemory::makeSecureString(text ? text : ""));
    });
    return result;
}

} // namespace Ovelin
