#include "passkeys/PasskeyManager.h"

#include "foundation/Logger.h"
#include "items/ItemSql.h"
#include "passkeys/KeyInfo.h"
#include "passkeys/PassKey.h"
#include "security/Crypto.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace Ovelin {

namespace {

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS passkeys(uuid TEXT NOT NULL UNIQUE , item_uuid TEXT NOT NULL, label TEXT "
    "DEFAULT '',credential_id TEXT NOT NULL,relying_party_id TEXT NOT NULL,relying_party_name "
    "TEXT,user_handle "
    "TEXT NOT NULL,user_display_name TEXT,private_key BLOB NOT NULL,key_algorithm INTEGER NOT NULL,type "
    "TEXT,counter INTEGER DEFAULT 0,associated_domains TEXT DEFAULT '',created_platform TEXT NOT "
    "NULL,created_device TEXT NOT NULL ,created_app_version TEXT DEFAULT '',last_used_device TEXT DEFAULT "
    "'',last_used_time INTEGER DEFAULT (strftime('%s','now')),created_at INTEGER DEFAULT "
    "(strftime('%s','now')),updated_at INTEGER DEFAULT (strftime('%s','now')),trashed INTEGER DEFAULT "
    "0,deleted INTEGER DEFAULT 0,extra1 TEXT DEFAULT '',extra2 TEXT DEFAULT '',extra3 TEXT DEFAULT '', "
    "hmac_secret_with_uv BLOB DEFAULT NULL, hmac_secret_without_uv BLOB DEFAULT NULL, PRIMARY "
    "KEY(uuid,credential_id));";

const char* const kTableInfo = "PRAGMA table_info('passkeys')";
const char* const kWithUvColumn = "hmac_secret_with_uv";
const char* const kWithoutUvColumn = "hmac_secret_without_uv";
const char* const kAddWithUv = "ALTER TABLE passkeys ADD COLUMN hmac_secret_with_uv BLOB DEFAULT NULL;";
const char* const kAddWithoutUv = "ALTER TABLE passkeys ADD COLUMN hmac_secret_without_uv BLOB DEFAULT NULL;";

const char* const kInsertColumns =
    "INSERT INTO passkeys(uuid,item_uuid,label,credential_id,relying_party_id,relying_party_name,user_handle,"
    "user_display_name,private_key,key_algorithm,type,counter,associated_domains,created_platform,created_"
    "device,created_app_version,last_used_device,last_used_time,created_at,updated_at,trashed,deleted,extra1,"
    "extra2,extra3, hmac_secret_with_uv, hmac_secret_without_uv ) ";
const std::string kAddPasskey =
    std::string(kInsertColumns) +
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, "
    "?, ?, ?);";
const std::string kSavePasskey = std::string(kInsertColumns) +
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "(strftime('%s','now')), (strftime('%s','now')), "
                                 "(strftime('%s','now')), 0, 0, '', '', '', ?, ?);";

const char* const kUpdateLabel =
    "UPDATE passkeys SET label = ?, updated_at = (strftime('%s','now'))  WHERE uuid = ?";
const char* const kTrash =
    "UPDATE passkeys SET updated_at = (strftime('%s','now')), trashed = 1 WHERE uuid = ?;";
const char* const kSoftDelete =
    "UPDATE passkeys SET private_key = '', updated_at = (strftime('%s','now')), deleted = 1 WHERE uuid = ?";
const char* const kSoftDeleteForItems = "UPDATE passkeys SET private_key = '', updated_at = "
                                        "(strftime('%s','now')), deleted = 1 WHERE item_uuid IN (";
const char* const kDeleteAll = "DELETE FROM passkeys;";

const char* const kGetPasskey =
    "SELECT "
    "item_uuid,credential_id,relying_party_id,relying_party_name,user_handle,user_display_name,private_"
    "key,key_algorithm,type,counter,associated_domains ,hmac_secret_with_uv, hmac_secret_without_uv FROM "
    "passkeys WHERE uuid =? AND deleted = 0 AND trashed =0;";
const char* const kGetPasskeyWithCredId =
    "SELECT   T_PASSKEY.item_uuid,  T_PASSKEY.credential_id,  T_PASSKEY.relying_party_id,  "
    "T_PASSKEY.relying_party_name,  T_PASSKEY.user_handle,  T_PASSKEY.user_display_name,  "
    "T_PASSKEY.private_key,  T_PASSKEY.key_algorithm,  T_PASSKEY.type,  T_PASSKEY.counter,  "
    "T_PASSKEY.associated_domains, T_PASSKEY.hmac_secret_with_uv,   T_PASSKEY.hmac_secret_without_uv FROM "
    "passkeys AS T_PASSKEY,item AS T_ITEM WHERE  (T_PASSKEY.item_uuid ==  T_ITEM.uuid) AND T_ITEM.deleted = "
    "0 "
    "AND T_ITEM.trashed= 0 AND T_ITEM.archived=0 AND T_PASSKEY.credential_id =?  AND T_PASSKEY.deleted = 0 "
    "AND T_PASSKEY.trashed = 0;";
const char* const kGetFields = "SELECT * FROM passkeys WHERE uuid =? AND deleted = 0 AND trashed =0;";
const char* const kGetFieldsForItem =
    "SELECT * FROM passkeys WHERE item_uuid= ? AND deleted = 0 AND trashed =0;";
const char* const kGetItemUuid =
    "SELECT T_PASSKEY.uuid,T_PASSKEY.item_uuid FROM passkeys AS T_PASSKEY,item AS T_ITEM WHERE  "
    "(T_PASSKEY.item_uuid ==  T_ITEM.uuid) AND T_ITEM.deleted = 0 AND T_ITEM.trashed= 0  AND "
    "T_PASSKEY.credential_id =? AND  T_PASSKEY.deleted = 0 AND  T_PASSKEY.trashed =0;";
const char* const kGetItemUuidsForDomain =
    "SELECT DISTINCT T_PASSKEY.item_uuid FROM passkeys AS T_PASSKEY,item AS T_ITEM WHERE "
    "(T_PASSKEY.item_uuid == T_ITEM.uuid) AND T_ITEM.deleted = 0 AND T_ITEM.trashed = 0 AND T_ITEM.archived "
    "= 0 "
    "AND T_PASSKEY.deleted = 0 AND T_PASSKEY.trashed = 0 AND (T_PASSKEY.relying_party_id LIKE '%' || ? || "
    "'%' "
    "OR T_PASSKEY.associated_domains LIKE '%' || ? || '%');";
const char* const kGetMeta =
    "SELECT uuid,label,relying_party_id,relying_party_name,user_handle,user_display_name,counter,created_"
    "platform,created_device,created_app_version,created_at FROM passkeys WHERE uuid= ? AND deleted = 0 AND "
    "trashed =0;";
const char* const kGetMetaForItem =
    "SELECT uuid,label,relying_party_id,relying_party_name,user_handle,user_display_name,counter,created_"
    "platform,created_device,created_app_version,created_at FROM passkeys WHERE item_uuid= ? AND deleted = 0 "
    "AND trashed =0 ORDER BY created_at DESC;";
const char* const kCount =
    "SELECT COUNT(*) FROM passkeys WHERE item_uuid = ? AND deleted = 0 AND trashed = 0;";

// Item uuids bound by one soft-delete statement; longer lists are split
// under the same write access.
constexpr std::size_t kUuidsPerStatement = 500;

const char* const kQueryContext = "PassKeyManager";
const char* const kPrepareQueryMessage = "Error while preparing query for get passkey";

using ItemSql::execute;
using ItemSql::logDebug;

using Blob = std::vector<unsigned char>;

Blob blobOrEmpty(const SqlStatement& statement, int column) {
    return statement.isNull(column) ? Blob() : statement.blob(column);
}

// Sealed with the item's key and its uuid as additional data; null when the
// value cannot be sealed.
std::unique_ptr<SecureMemory::ByteArray> seal(const char* data, std::size_t length,
                                              const SecureMemory::ByteArray& itemKey,
                                              const std::string& itemUuid) {
    if (!itemKey.hasBytes() || length == 0)
        return nullptr;
    auto sealed = Crypto::encrypt(data, length, itemKey.data, static_cast<std::uint64_t>(itemKey.length),
                                  itemUuid.c_str());
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    return sealed;
}

// The plaintext of a sealed column; empty when it does not open.
secure_string open(const Blob& sealed, const SecureMemory::ByteArray& itemKey, const std::string& itemUuid) {
    if (sealed.empty() || !itemKey.hasBytes())
        return {};
    auto plain = Crypto::decrypt(sealed.data(), sealed.size(), itemKey.data,
                                 static_cast<std::uint64_t>(itemKey.length), itemUuid.c_str(), true);
    if (!plain || !plain->hasBytes())
        return {};
    const char* bytes = reinterpret_cast<const char*>(plain->data);
    return secure_string(bytes, strnlen(bytes, static_cast<std::size_t>(plain->length)));
}

// The sealed columns of one row, held until the item key is known.
struct SealedColumns {
    Blob privateKey;
    Blob withUv;
    Blob withoutUv;
};

void unseal(PassKey& passkey, const SealedColumns& sealed, const SecureMemory::ByteArray* itemKey,
            const std::string& itemUuid) {
    if (!itemKey)
        return;
    if (!sealed.privateKey.empty()) {
        const secure_string pem = open(sealed.privateKey, *itemKey, itemUuid);
        if (!pem.empty())
            passkey.setPrivateKeyFromPem(pem);
    }
    if (!sealed.withUv.empty() && !sealed.withoutUv.empty()) {
        const secure_string withUv = open(sealed.withUv, *itemKey, itemUuid);
        const secure_string withoutUv = open(sealed.withoutUv, *itemKey, itemUuid);
        if (!withUv.empty() && !withoutUv.empty())
            passkey.setHmacSecretsFromText(withUv, withoutUv);
    }
}

// One full row of "SELECT *", every column taken by its name.
class FullRowReader {
public:
    explicit FullRowReader(const SqlStatement& statement) : m_statement(statement) {
        const int count = sqlite3_column_count(statement.get());
        for (int i = 0; i < count; ++i)
            if (const char* name = sqlite3_column_name(statement.get(), i))
                m_columns.emplace(name, i);
    }

    void read(PasskeyField& field, PassKey& passkey, SealedColumns& sealed) const {
        field.uuid = text("uuid");
        field.item_uuid = text("item_uuid");
        field.label = text("label");
        passkey.setCredentialIdFromText(text("credential_id"));
        passkey.relyingPartyId = text("relying_party_id");
        passkey.relyingPartyName = text("relying_party_name");
        passkey.userHandle = text("user_handle");
        passkey.userDisplayName = text("user_display_name");
        passkey.keyAlgorithm = static_cast<std::int32_t>(int64("key_algorithm"));
        passkey.type = text("type");
        passkey.signCounter = static_cast<std::int32_t>(int64("counter"));
        passkey.setAssociatedDomainsFromText(text("associated_domains"));
        sealed.privateKey = blob("private_key");
        sealed.withUv = blob(kWithUvColumn);
        sealed.withoutUv = blob(kWithoutUvColumn);
        field.created_platform = text("created_platform");
        field.created_device = text("created_device");
        field.created_app_version = text("created_app_version");
        field.last_used_device = text("last_used_device");
        field.last_used_time = int64("last_used_time");
        field.created_at = int64("created_at");
        field.updated_at = int64("updated_at");
        field.deleted = int64("deleted") != 0;
        field.extra1 = text("extra1");
        field.extra2 = text("extra2");
        field.extra3 = text("extra3");
    }

private:
    int index(const char* name) const {
        const auto found = m_columns.find(name);
        return found == m_columns.end() ? -1 : found->second;
    }
    std::string text(const char* name) const {
        const int column = index(name);
        return column < 0 ? std::string() : m_statement.text(column);
    }
    std::int64_t int64(const char* name) const {
        const int column = index(name);
        return column < 0 ? 0 : m_statement.int64(column);
    }
    Blob blob(const char* name) const {
        const int column = index(name);
        return column < 0 ? Blob() : blobOrEmpty(m_statement, column);
    }

    const SqlStatement& m_statement;
    std::unordered_map<std::string, int> m_columns;
};

PasskeyMeta readMeta(const SqlStatement& statement) {
    PasskeyMeta meta;
    meta.uuid = statement.text(0);
    meta.label = statement.text(1);
    meta.relying_party_id = statement.text(2);
    meta.relying_party_name = statement.text(3);
    meta.user_handle = statement.text(4);
    meta.user_display_name = statement.text(5);
    meta.counter = static_cast<std::int32_t>(statement.int64(6));
    meta.created_platform = statement.text(7);
    meta.created_device = statement.text(8);
    meta.created_app_version = statement.text(9);
    meta.created_at = statement.int64(10);
    return meta;
}

} // namespace

PasskeyManager::PasskeyManager(Vault* owner) : BaseItemManager(owner) {}

PasskeyManager::~PasskeyManager() = default;

// ---------------------------------------------------------------------------
// schema

bool PasskeyManager::createTable() {
    std::string error;
    write([&](sqlite3* db) { execute(db, kCreateTable, error); });
    if (!error.empty())
        logDebug("PasskeyManager", {"Error creating passkey table.", error, kCreateTable});
    // Also after a failed CREATE: a table that exists from an older version
    // may still lack the secret columns.
    addHmacSecretColumnsIfRequired();
    return error.empty();
}

bool PasskeyManager::checkIfHmacSecretColumnsExist() const {
    bool withUv = false;
    bool withoutUv = false;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kTableInfo);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step()) {
            const std::string name = statement.text(1);
            withUv = withUv || name == kWithUvColumn;
            withoutUv = withoutUv || name == kWithoutUvColumn;
        }
    });
    if (!error.empty())
        logDebug("PasskeyManager", {"Error checkIfHmacSecretColumnsExist:", kTableInfo, error});
    return withUv && withoutUv;
}

void PasskeyManager::addHmacSecretColumnsIfRequired() {
    if (checkIfHmacSecretColumnsExist())
        return;
    // Both are tried: a table may lack only one of them, and the ALTER of the
    // column it has fails harmlessly.
    for (const auto& [column, sql] :
         {std::pair{kWithUvColumn, kAddWithUv}, std::pair{kWithoutUvColumn, kAddWithoutUv}}) {
        std::string error;
        bool ok = true;
        write([&](sqlite3* db) { ok = execute(db, sql, error); });
        if (!ok)
            logDebug("PasskeyManager", {"Error adding column ", column, " Query:", sql, " Error:", error});
    }
}

// ---------------------------------------------------------------------------
// writes

bool PasskeyManager::insertPasskey(const PassKey& passkey, const std::string& itemUuid, const char* sql,
                                   const char* prepareError,
                                   const std::function<void(SqlStatement&)>& bindOwnValues, int secretIndex) {
    const auto itemKey = getEncryptionKeyForItem(itemUuid);
    if (!itemKey || !itemKey->hasBytes())
        return false;

    // The key and secrets are sealed before the vault is locked; a passkey
    // whose private key cannot be written is not stored at all.
    if (!passkey.keyPair || !passkey.keyPair->hasKey())
        return false;
    std::unique_ptr<SecureMemory::ByteArray> sealedKey;
    try {
        const secure_string pem = passkey.keyPair->toString(KeyFormat::PEM);
        sealedKey = seal(pem.data(), pem.size(), *itemKey, itemUuid);
    } catch (const std::exception&) {
        return false;
    }
    if (!sealedKey)
        return false;
    const auto [withUvText, withoutUvText] = passkey.hmacSecretsText();
    const auto sealedWithUv = seal(withUvText.data(), withUvText.size(), *itemKey, itemUuid);
    const auto sealedWithoutUv = seal(withoutUvText.data(), withoutUvText.size(), *itemKey, itemUuid);

    bool result = false;
    std::string error;
    write([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (!statement.ok()) {
            logDebug("Passkey Manager", {prepareError, sql});
            return;
        }
        bindOwnValues(statement);
        statement.bind(4, passkey.credentialIdText());
        statement.bind(5, passkey.relyingPartyId);
        statement.bind(6, passkey.relyingPartyName);
        statement.bind(7, passkey.userHandle);
        statement.bind(8, passkey.userDisplayName);
        statement.bindBlob(9, sealedKey->data, static_cast<std::size_t>(sealedKey->length));
        statement.bind(10, passkey.keyAlgorithm);
        statement.bind(11, passkey.type);
        statement.bind(12, static_cast<std::int64_t>(static_cast<std::uint32_t>(passkey.signCounter)));
        statement.bind(13, passkey.associatedDomainsText());
        for (const auto* sealedSecret : {sealedWithUv.get(), sealedWithoutUv.get()}) {
            if (sealedSecret)
                statement.bindBlob(secretIndex, sealedSecret->data,
                                   static_cast<std::size_t>(sealedSecret->length));
            else
                statement.bindNull(secretIndex);
            ++secretIndex;
        }
        result = statement.run();
        if (!result)
            error = statement.errorMessage();
    });
    if (!error.empty())
        logDebug("Passkey Manager", {"Error while inserting passkey.", error});
    return result;
}

bool PasskeyManager::addPasskey(const PasskeyField& field) {
    const PassKey& passkey = field.passkey.value();
    const bool result = insertPasskey(
        passkey, field.item_uuid, kAddPasskey.c_str(), "Error while preparing query of addPasskeyField.",
        [&](SqlStatement& statement) {
            statement.bind(1, field.uuid);
            statement.bind(2, field.item_uuid);
            statement.bind(3, field.label);
            statement.bind(14, field.created_platform);
            statement.bind(15, field.created_device);
            statement.bind(16, field.created_app_version);
            statement.bind(17, field.last_used_device);
            statement.bind(18, field.last_used_time);
            statement.bind(19, field.created_at);
            statement.bind(20, field.updated_at);
            statement.bind(21, field.extra1);
            statement.bind(22, field.extra2);
            statement.bind(23, field.extra3);
        },
        24);
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        nlohmann::json json = field.toJson();
        json.erase("private_key");
        LogMessage(LogLevel::Debug, "Ovelin::PasskeyManager::addPasskey").append(json.dump(4));
    }
    return result;
}

bool PasskeyManager::savePasskey(const PassKey& passkey, const KeyInfo& keyInfo,
                                 const std::string& itemUuid) {
    return insertPasskey(
        passkey, itemUuid, kSavePasskey.c_str(), "Error while preparing query of save passkey",
        [&](SqlStatement& statement) {
            statement.bind(1, keyInfo.uuid);
            statement.bind(2, itemUuid);
            statement.bind(3, keyInfo.label);
            statement.bind(14, keyInfo.createdPlatform);
            statement.bind(15, keyInfo.createdDevice);
            statement.bind(16, keyInfo.createdAppVersion);
            statement.bind(17, keyInfo.createdDevice);
        },
        18);
}

bool PasskeyManager::runChange(const std::string& sql, const std::vector<std::string>& values,
                               const char* prepareContext, const char* prepareMessage,
                               const char* stepContext, const char* stepMessage) {
    bool result = false;
    std::string error;
    write([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (!statement.ok()) {
            logDebug(prepareContext, {prepareMessage, sql});
            return;
        }
        statement.bindTexts(1, values);
        result = statement.run();
        if (!result)
            error = statement.errorMessage();
    });
    if (!error.empty())
        logDebug(stepContext, {stepMessage, error, sql});
    return result;
}

bool PasskeyManager::updatePasskeyLabel(const std::string& label, const std::string& uuid) {
    return runChange(kUpdateLabel, {label, uuid},
                     "Ovelin::PasskeyManager::updatePasskeyLabel::<lambda_1>::operator ()",
                     "Error while preparing query of updating passkey label. ",
                     "Ovelin::PasskeyManager::updatePasskeyLabel",
                     "Error while preparing query of updating passkey label.");
}

bool PasskeyManager::trashPasskey(const std::string& uuid) {
    return runChange(kTrash, {uuid}, "Ovelin::PasskeyManager::trashPasskey::<lambda_1>::operator ()",
                     "Error while preparing query of  trash passkey. ",
                     "Ovelin::PasskeyManager::trashPasskey", "Error while preparing query of trash passkey.");
}

bool PasskeyManager::deletePassKey(const std::string& uuid) {
    return runChange(kSoftDelete, {uuid}, "Ovelin::PasskeyManager::deletePassKey::<lambda_1>::operator ()",
                     "Error while preparing query of deleting passkey. ",
                     "Ovelin::PasskeyManager::deletePassKey",
                     "Error while preparing query of deleting passkey.");
}

bool PasskeyManager::deletePasskeyFieldsForItems(const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty())
        return true;
    bool result = false;
    std::string error;
    std::string failedSql;
    write([&](sqlite3* db) {
        // A long list takes several statements; they stand or fall together.
        if (!execute(db, "SAVEPOINT passkeys_delete", error))
            return;
        bool ok = true;
        for (std::size_t first = 0; ok && first < itemUuids.size(); first += kUuidsPerStatement) {
            const std::size_t count = std::min(kUuidsPerStatement, itemUuids.size() - first);
            const std::string sql =
                std::string(kSoftDeleteForItems) + SqlStatement::placeholders(count) + ")";
            SqlStatement statement(db, sql);
            if (!statement.ok()) {
                logDebug("Ovelin::PasskeyManager::deletePasskeyFieldsForItems::<lambda_1>::operator ()",
                         {"Error while preparing query of deleting passkeys for item. ", sql});
                ok = false;
                break;
            }
            statement.bindTexts(
                1, std::vector<std::string>(itemUuids.begin() + static_cast<std::ptrdiff_t>(first),
                                            itemUuids.begin() + static_cast<std::ptrdiff_t>(first + count)));
            if (!statement.run()) {
                error = statement.errorMessage();
                failedSql = sql;
                ok = false;
            }
        }
        std::string ignored;
        if (ok) {
            result = execute(db, "RELEASE passkeys_delete", error);
        } else {
            execute(db, "ROLLBACK TO passkeys_delete", ignored);
            execute(db, "RELEASE passkeys_delete", ignored);
        }
    });
    if (!error.empty())
        logDebug("Ovelin::PasskeyManager::deletePasskeyFieldsForItems",
                 {"Error while preparing query of deleting passkeys for items.", error, failedSql});
    return result;
}

bool PasskeyManager::deleteAllPasskeys() {
    bool result = false;
    std::string error;
    write([&](sqlite3* db) { result = execute(db, kDeleteAll, error); });
    if (!error.empty())
        logDebug("Ovelin::PasskeyManager::deleteAllPasskeys",
                 {"Error in deleting passkeys.", error, kDeleteAll});
    return result;
}

// ---------------------------------------------------------------------------
// reads

std::unique_ptr<PassKey> PasskeyManager::readPasskey(const char* sql, const std::string& value) const {
    auto passkey = std::make_unique<PassKey>();
    std::string itemUuid;
    SealedColumns sealed;
    bool found = false;
    read([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, sql});
            return;
        }
        statement.bind(1, value);
        if (!statement.step())
            return;
        itemUuid = statement.text(0);
        passkey->setCredentialIdFromText(statement.text(1));
        passkey->relyingPartyId = statement.text(2);
        passkey->relyingPartyName = statement.text(3);
        passkey->userHandle = statement.text(4);
        passkey->userDisplayName = statement.text(5);
        sealed.privateKey = blobOrEmpty(statement, 6);
        passkey->keyAlgorithm = static_cast<std::int32_t>(statement.int64(7));
        passkey->type = statement.text(8);
        passkey->signCounter = static_cast<std::int32_t>(statement.int64(9));
        passkey->setAssociatedDomainsFromText(statement.text(10));
        sealed.withUv = blobOrEmpty(statement, 11);
        sealed.withoutUv = blobOrEmpty(statement, 12);
        found = true;
    });
    if (!found)
        return nullptr;
    const auto itemKey = getEncryptionKeyForItem(itemUuid);
    unseal(*passkey, sealed, itemKey.get(), itemUuid);
    return passkey;
}

std::unique_ptr<PassKey> PasskeyManager::getPasskey(const std::string& uuid) const {
    return readPasskey(kGetPasskey, uuid);
}

std::unique_ptr<PassKey> PasskeyManager::getPasskeyWithCredId(const std::string& credentialId) const {
    return readPasskey(kGetPasskeyWithCredId, credentialId);
}

std::optional<PasskeyField> PasskeyManager::getPasskeyFields(const std::string& uuid) const {
    PasskeyField field;
    PassKey passkey;
    SealedColumns sealed;
    bool found = false;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetFields);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, kGetFields});
            return;
        }
        statement.bind(1, uuid);
        if (!statement.step())
            return;
        FullRowReader(statement).read(field, passkey, sealed);
        found = true;
    });
    if (!found)
        return std::nullopt;
    const auto itemKey = getEncryptionKeyForItem(field.item_uuid);
    unseal(passkey, sealed, itemKey.get(), field.item_uuid);
    field.passkey = std::move(passkey);
    return field;
}

std::vector<PasskeyField> PasskeyManager::getPasskeyFieldsForItem(const std::string& itemUuid) const {
    const auto itemKey = getEncryptionKeyForItem(itemUuid);
    struct Row {
        PasskeyField field;
        PassKey passkey;
        SealedColumns sealed;
    };
    std::vector<Row> rows;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetFieldsForItem);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, kGetFieldsForItem});
            return;
        }
        statement.bind(1, itemUuid);
        const FullRowReader reader(statement);
        while (statement.step()) {
            rows.emplace_back();
            reader.read(rows.back().field, rows.back().passkey, rows.back().sealed);
        }
    });
    std::vector<PasskeyField> fields;
    fields.reserve(rows.size());
    for (auto& row : rows) {
        unseal(row.passkey, row.sealed, itemKey.get(), itemUuid);
        row.field.passkey = std::move(row.passkey);
        fields.push_back(std::move(row.field));
    }
    return fields;
}

std::pair<std::string, std::string>
PasskeyManager::getPasskeyItemUUID(const std::string& credentialId) const {
    std::pair<std::string, std::string> result;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetItemUuid);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, kGetItemUuid});
            return;
        }
        statement.bind(1, credentialId);
        if (statement.step())
            result = {statement.text(0), statement.text(1)};
    });
    return result;
}

std::vector<std::string> PasskeyManager::getPasskeyItemUUIDsForDomain(const std::string& domain) const {
    std::vector<std::string> uuids;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetItemUuidsForDomain);
        if (!statement.ok()) {
            logDebug(kQueryContext, {"Error while preparing query for get passkey item uuid for domain",
                                     kGetItemUuidsForDomain});
            return;
        }
        statement.bind(1, domain).bind(2, domain);
        while (statement.step())
            uuids.push_back(statement.text(0));
    });
    return uuids;
}

PasskeyMeta PasskeyManager::getPasskeyMeta(const std::string& uuid) const {
    PasskeyMeta meta;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetMeta);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, kGetMeta});
            return;
        }
        statement.bind(1, uuid);
        if (statement.step())
            meta = readMeta(statement);
    });
    return meta;
}

std::vector<PasskeyMeta> PasskeyManager::getPasskeysMetaForItem(const std::string& itemUuid) const {
    std::vector<PasskeyMeta> metas;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kGetMetaForItem);
        if (!statement.ok()) {
            logDebug(kQueryContext, {kPrepareQueryMessage, kGetMetaForItem});
            return;
        }
        statement.bind(1, itemUuid);
        while (statement.step())
            metas.push_back(readMeta(statement));
    });
    return metas;
}

int PasskeyManager::getPasskeyCountForItem(const std::string& itemUuid) const {
    int count = 0;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, kCount);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        statement.bind(1, itemUuid);
        if (statement.step())
            count = statement.integer(0);
    });
    if (!error.empty())
        logDebug(
            "Ovelin::PasskeyManager::getPasskeyCountForItem",
            {"Error while preparing query of getting count of passkeys for the required itemUUID.", error});
    return count;
}

} // namespace Ovelin
