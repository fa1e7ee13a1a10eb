#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "items/ItemStoreServices.h"
#include "security/Crypto.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <string_view>

namespace Ovelin {

using ItemSql::logDebug;
using ItemSql::now;

namespace {

constexpr const char* kContext = "ItemManager";

// The columns of a new field row, after "INSERT INTO" or "REPLACE INTO".
constexpr const char* kFieldRowColumns =
    "itemfield(item_uuid,item_field_uid,label,value,deleted,sensitive,historical,type,form_id,"
    "updated_at,value_updated_at,orde,wearable,history,initial,hash,strength,algo_version,excluded,"
    "expiry,"
    "extra,non_compliant_check_time,non_compliant) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

// Marks fields deleted and empties what they held; bindClearedField binds
// the ten parameters, the condition that follows chooses the rows.
constexpr const char* kClearFields =
    "update itemfield set updated_at=?, value_updated_at=?,label=?,value=?,deleted=?,history=?,initial=?,"
    "hash=?,strength=?,expiry=? where ";

std::string_view view(const secure_string& text) {
    return std::string_view(text.data(), text.size());
}

// The stored form of one field: what goes into value, hash, initial and
// strength. False when a password value cannot be sealed.
struct StoredField {
    std::string value;
    std::string hash;
    std::string initial;
    std::int32_t strength = -1;
    bool encrypted = false;
};

bool storedForm(const ItemField& field, const SecureMemory::ByteArray* itemKey, const std::string& itemUuid,
                StoredField& out) {
    out.hash = ItemSql::sha1Hex(*field.value);
    if (field.deleted) {
        out.value.clear();
        return true;
    }
    if (!field.isPasswordType()) {
        out.value = field.value->c_str();
        return true;
    }
    if (field.value->empty())
        return true;
    if (!ItemSql::sealToHex(*field.value, itemKey, itemUuid, out.value))
        return false;
    out.encrypted = true;
    out.initial = field.getInitial();
    return true;
}

std::unique_ptr<SecureMemory::ByteArray> newItemKey() {
    return Crypto::randomBytes(Crypto::kKeyBlobLength);
}

// The history helpers take the item key as their own copy; null when there is none.
std::unique_ptr<SecureMemory::ByteArray> keyCopyOf(const SecureMemory::ByteArray* itemKey) {
    if (itemKey && itemKey->hasBytes())
        return std::make_unique<SecureMemory::ByteArray>(itemKey->data, itemKey->length);
    return nullptr;
}

// label to expiry of a field row from the given parameter on; the next free parameter.
int bindFieldValues(SqlStatement& statement, int i, const ItemField& field, const StoredField& stored,
                    const secure_string& history) {
    statement.bind(i, field.label)
        .bind(i + 1, stored.value)
        .bind(i + 2, field.deleted)
        .bind(i + 3, field.sensitive)
        .bind(i + 4, field.historical)
        .bind(i + 5, field.type)
        .bind(i + 6, field.form_id)
        .bind(i + 7, field.updated_at)
        .bind(i + 8, field.value_updated_at)
        .bind(i + 9, field.orde)
        .bind(i + 10, field.wearable)
        .bind(i + 11, view(history))
        .bind(i + 12, stored.initial)
        .bind(i + 13, stored.hash)
        .bind(i + 14, stored.strength)
        .bind(i + 15, 1)
        .bind(i + 16, field.excluded)
        .bind(i + 17, field.expiry);
    return i + 18;
}

// extra and the password-rule columns of a field row; the next free parameter.
// Only a live password keeps its rule check time.
int bindFieldRuleValues(SqlStatement& statement, int i, const ItemField& field) {
    const std::int64_t nonCompliantCheckTime =
        (!field.deleted && field.isPasswordType()) ? field.non_compliant_check_time : 0;
    statement.bind(i, field.extraToJSONText())
        .bind(i + 1, nonCompliantCheckTime)
        .bind(i + 2, field.non_compliant);
    return i + 3;
}

// The columns 1 to 18 of a new item row (all but archived); the item gets
// the key and the update time.
void bindNewItem(SqlStatement& statement, const Item& item, const SecureMemory::ByteArray& key,
                 std::int64_t updatedAt) {
    statement.bind(1, item.uuid)
        .bind(2, item.created_at)
        .bind(3, item.meta_updated_at)
        .bind(4, item.field_updated_at)
        .bind(5, item.title)
        .bind(6, item.subtitle)
        .bind(7, view(*item.note))
        .bind(8, IconData::toJsonText(item.icon))
        .bind(9, item.favorite)
        .bind(10, item.trashed)
        .bind(11, 0)
        .bind(12, item.auto_submit)
        .bind(13, item.category)
        .bind(14, item.template_)
        .bind(15, item.wearable)
        .bindBlob(16, key.data, static_cast<std::size_t>(key.length))
        .bind(17, item.last_used)
        .bind(18, updatedAt);
}

// The ten parameters of kClearFields; the row parameters follow from 11 on.
void bindClearedField(SqlStatement& statement, std::int64_t time) {
    statement.bind(1, time)
        .bind(2, time)
        .bind(3, "")
        .bind(4, "")
        .bind(5, 1)
        .bind(6, "")
        .bind(7, "")
        .bind(8, "")
        .bind(9, -1)
        .bind(10, -1);
}

} // namespace

// ---- row readers ---------------------------------------------------------------

std::unique_ptr<Item> ItemManager::itemFromRow(const std::string& itemUuid, sqlite3_stmt* row) const {
    return std::make_unique<Item>(
        itemUuid, vaultUuid, teamId, sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3),
        sqlite3_column_int64(row, 4), ItemSql::textColumn(row, 5), ItemSql::textColumn(row, 6),
        ItemSql::secureColumn(row, 7), IconData::fromJsonText(ItemSql::textColumn(row, 8)),
        sqlite3_column_int(row, 9), sqlite3_column_int(row, 10), sqlite3_column_int(row, 11),
        sqlite3_column_int(row, 12), sqlite3_column_int(row, 13), ItemSql::textColumn(row, 15),
        ItemSql::textColumn(row, 16), sqlite3_column_int(row, 17), sqlite3_column_int(row, 18),
        sqlite3_column_int64(row, 19));
}

std::unique_ptr<ItemMeta>
ItemManager::itemMetaFromRow(sqlite3_stmt* row, std::unordered_map<std::string, IconData>* iconCache) const {
    // Filled member by member so that every text read is moved in, not copied:
    // a list reads this for every row of the vault.
    auto meta = std::make_unique<ItemMeta>();
    const auto* iconChars = reinterpret_cast<const char*>(sqlite3_column_text(row, 8));
    const std::string_view iconView =
        iconChars ? std::string_view(iconChars, static_cast<std::size_t>(sqlite3_column_bytes(row, 8)))
                  : std::string_view();
    if (IconData::readCompactText(iconView, meta->icon)) {
        // The common form, read in place.
    } else if (iconCache) {
        std::string iconText(iconView);
        auto it = iconCache->find(iconText);
        if (it == iconCache->end()) {
            IconData icon = IconData::fromJsonText(iconText);
            it = iconCache->emplace(std::move(iconText), std::move(icon)).first;
        }
        meta->icon = it->second;
    } else {
        meta->icon = IconData::fromJsonText(iconView);
    }
    meta->uuid = ItemSql::textColumn(row, 1);
    meta->vault_uuid = vaultUuid;
    meta->team_id = teamId;
    meta->created_at = sqlite3_column_int64(row, 2);
    meta->meta_updated_at = sqlite3_column_int64(row, 3);
    meta->field_updated_at = sqlite3_column_int64(row, 4);
    meta->title = ItemSql::textColumn(row, 5);
    meta->subtitle = ItemSql::textColumn(row, 6);
    meta->favorite = sqlite3_column_int(row, 9);
    meta->trashed = sqlite3_column_int(row, 10);
    meta->archived = sqlite3_column_int(row, 11);
    meta->deleted = sqlite3_column_int(row, 12);
    meta->auto_submit = sqlite3_column_int(row, 13);
    meta->category = ItemSql::textColumn(row, 15);
    meta->template_ = ItemSql::textColumn(row, 16);
    meta->wearable = sqlite3_column_int(row, 17);
    meta->usage_count = sqlite3_column_int(row, 18);
    meta->last_used = sqlite3_column_int64(row, 19);
    return meta;
}

std::unique_ptr<SecureMemory::ByteArray> ItemManager::itemKeyFromRow(sqlite3_stmt* row) {
    const void* data = sqlite3_column_blob(row, 20);
    const int length = sqlite3_column_bytes(row, 20);
    return std::make_unique<SecureMemory::ByteArray>(data, data ? length : 0);
}

std::unique_ptr<ItemField> ItemManager::itemFieldFromRow(const std::string& itemUuid, sqlite3_stmt* row,
                                                         const SecureMemory::ByteArray* itemKey) const {
    const std::string type = ItemSql::textColumn(row, 8);
    std::unique_ptr<secure_string> value;
    if (ItemField::isPasswordType(type) && sqlite3_column_bytes(row, 4) > 0) {
        value = ItemSql::openHex(ItemSql::textColumn(row, 4), itemKey, itemUuid);
        if (!value) {
            logDebug(kContext, {"field value of type password can not be decrypted."});
            value = SecureMemory::makeSecureString("");
        }
    } else {
        value = ItemSql::secureColumn(row, 4);
    }
    auto field = std::make_unique<ItemField>(
        itemUuid, sqlite3_column_int(row, 2), ItemSql::textColumn(row, 3), type, std::move(value),
        sqlite3_column_int(row, 5), sqlite3_column_int(row, 6), sqlite3_column_int(row, 7),
        sqlite3_column_int64(row, 10), sqlite3_column_int64(row, 11), sqlite3_column_int(row, 12),
        sqlite3_column_int(row, 13), sqlite3_column_int64(row, 19), sqlite3_column_int(row, 20));
    field->hash = ItemSql::secureColumn(row, 16);
    field->strength = sqlite3_column_type(row, 17) == SQLITE_NULL ? -1 : sqlite3_column_int(row, 17);
    field->form_id = ItemSql::textColumn(row, 9);
    field->non_compliant = sqlite3_column_int(row, 24);
    field->setPwnedCheckTime(sqlite3_column_int64(row, 21));
    field->parseExtraJSON(ItemSql::textColumn(row, 22));
    field->readHistoryFromJSON(ItemSql::secureColumn(row, 14), keyCopyOf(itemKey));
    return field;
}

// ---- field writers -----------------------------------------------------------------

bool ItemManager::addOrUpdateItemField(sqlite3* db, ItemField& field, const std::string& itemUuid,
                                       const SecureMemory::ByteArray* itemKey,
                                       const std::vector<std::string>& userInputs, std::string& error) const {
    bool exists = false;
    {
        SqlStatement test(db, "select ID from itemfield where item_uuid=? and item_field_uid=?");
        test.bind(1, itemUuid).bind(2, field.item_field_uid);
        while (test.step())
            exists = true;
    }
    StoredField stored;
    if (!storedForm(field, itemKey, itemUuid, stored)) {
        error = "a password value could not be encrypted";
        return false;
    }
    std::int64_t pwnedCheckTime = field.getPwnedCheckTime();
    if (stored.encrypted) {
        const PasswordScore score =
            ItemStoreServices::evaluate(*field.value, userInputs, teamId, field.isVaultPassword);
        if (field.isValueChanged() || field.strength != -2) {
            stored.strength = score.score;
            pwnedCheckTime = 0;
        } else {
            stored.strength = -2;
        }
    }
    const auto history = field.historyToEncryptedJSON(keyCopyOf(itemKey));

    const std::string sql =
        exists ? "update itemfield set "
                 "label=?,value=?,deleted=?,sensitive=?,historical=?,type=?,form_id=?,updated_at=?,value_"
                 "updated_at=?,"
                 "orde=?,wearable=?,history=?,initial=?,hash=?,strength=?,algo_version=?,excluded=?,expiry=?,"
                 "pwned_"
                 "check_time=?,extra=?,non_compliant_check_time=?,non_compliant=? where item_uuid=? and "
                 "item_field_uid=?"
               : std::string("INSERT INTO ") + kFieldRowColumns;
    SqlStatement statement(db, sql);
    int i = 1;
    if (!exists) {
        statement.bind(i, itemUuid).bind(i + 1, field.item_field_uid);
        i += 2;
    }
    i = bindFieldValues(statement, i, field, stored, *history);
    if (exists)
        statement.bind(i++, pwnedCheckTime);
    i = bindFieldRuleValues(statement, i, field);
    if (exists) {
        statement.bind(i, itemUuid).bind(i + 1, field.item_field_uid);
        i += 2;
    }
    if (!statement.run()) {
        error = statement.errorMessage();
        return false;
    }
    return true;
}

bool ItemManager::addOrUpdateItemFieldsForItems(
    sqlite3* db, const std::vector<std::unique_ptr<Item>>& items,
    const std::unordered_map<std::string, std::unique_ptr<SecureMemory::ByteArray>>& keys,
    std::string& error) const {
    SqlStatement statement(db, std::string("REPLACE INTO ") + kFieldRowColumns);
    if (!statement.ok()) {
        error = statement.errorMessage();
        logDebug(kContext, {"Error while preparing query of adding/updating item field.", error});
        return false;
    }
    for (const auto& item : items) {
        const auto userInputs = item->getUserInputsForStrength();
        const auto keyIt = keys.find(item->uuid);
        const SecureMemory::ByteArray* itemKey = keyIt == keys.end() ? nullptr : keyIt->second.get();
        const std::string url = item->getFieldValueOfType("url").c_str();
        for (auto& field : item->fields) {
            StoredField stored;
            if (!storedForm(*field, itemKey, item->uuid, stored)) {
                error = "a password value could not be encrypted";
                return false;
            }
            if (stored.encrypted) {
                const PasswordScore score = ItemStoreServices::evaluateWithPolicy(
                    *field->value, url, userInputs, item->team_id, field->isVaultPassword);
                field->non_compliant = score.nonCompliant ? 1 : 0;
                stored.strength = score.score;
            }
            const auto history = field->historyToEncryptedJSON(keyCopyOf(itemKey));
            statement.bind(1, item->uuid).bind(2, field->item_field_uid);
            bindFieldRuleValues(statement, bindFieldValues(statement, 3, *field, stored, *history), *field);
            if (!statement.run()) {
                error = statement.errorMessage();
                logDebug(kContext, {"Error executing query of adding/updating item field.", error});
                return false;
            }
            statement.reset();
        }
    }
    return true;
}

bool ItemManager::updateItemRowUnlocked(sqlite3* db, const Item& item, bool withArchived,
                                        std::string& error) const {
    const char* sql =
        withArchived
            ? "update item set "
              "meta_updated_at=?,field_updated_at=?,title=?,subtitle=?,note=?,icon=?,favorite=?,trashed=?,"
              "archived=?,auto_submit=?,category=?,template=?,wearable=?,usage_count=?,last_used=?,"
              "updated_at=? where uuid=?;"
            : "update item set "
              "meta_updated_at=?,field_updated_at=?,title=?,subtitle=?,note=?,icon=?,favorite=?,trashed=?,"
              "auto_submit=?,category=?,template=?,wearable=?,usage_count=?,last_used=?,updated_at=? "
              "where uuid=?;";
    SqlStatement statement(db, sql);
    int i = 1;
    statement.bind(i, item.meta_updated_at)
        .bind(i + 1, item.field_updated_at)
        .bind(i + 2, item.title)
        .bind(i + 3, item.subtitle)
        .bind(i + 4, view(*item.note))
        .bind(i + 5, IconData::toJsonText(item.icon))
        .bind(i + 6, item.favorite)
        .bind(i + 7, item.trashed);
    i += 8;
    if (withArchived)
        statement.bind(i++, item.archived);
    statement.bind(i, item.auto_submit)
        .bind(i + 1, item.category)
        .bind(i + 2, item.template_)
        .bind(i + 3, item.wearable)
        .bind(i + 4, item.usage_count)
        .bind(i + 5, item.last_used)
        .bind(i + 6, now())
        .bind(i + 7, item.uuid);
    if (!statement.run()) {
        error = statement.errorMessage();
        return false;
    }
    return true;
}

// ---- item writers ------------------------------------------------------------------

bool ItemManager::addItem(const std::unique_ptr<Item>& item) {
    if (!item)
        return false;
    std::string error;
    auto key = newItemKey();
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            SqlStatement statement(
                db, "INSERT INTO "
                    "item(uuid,created_at,meta_updated_at,field_updated_at,title,subtitle,note,icon,"
                    "favorite,trashed,deleted,auto_submit,category,template,wearable,key,last_used,"
                    "updated_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
            bindNewItem(statement, *item, *key, now());
            if (!statement.run()) {
                error = statement.errorMessage();
                logDebug(kContext, {"Error while preparing query of adding item.", error});
                return false;
            }
            const auto userInputs = item->getUserInputsForStrength();
            for (auto& field : item->fields) {
                if (!addOrUpdateItemField(db, *field, item->uuid, key.get(), userInputs, error)) {
                    logDebug(kContext,
                             {"Error while preparing/executing query of adding/updating item field.", error});
                    return false;
                }
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while commiting transaction of adding item.", error});
    if (success)
        pwnCheckAfterWrite();
    return success;
}

bool ItemManager::addItems(const std::vector<std::unique_ptr<Item>>& items) {
    std::string error;
    const std::int64_t time = now();
    std::unordered_map<std::string, std::unique_ptr<SecureMemory::ByteArray>> keys;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            SqlStatement statement(
                db, "INSERT INTO "
                    "item(uuid,created_at,meta_updated_at,field_updated_at,title,subtitle,note,icon,"
                    "favorite,trashed,deleted,auto_submit,category,template,wearable,key,last_used,"
                    "updated_at,archived) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
            if (!statement.ok()) {
                error = statement.errorMessage();
                return false;
            }
            for (const auto& item : items) {
                auto key = newItemKey();
                bindNewItem(statement, *item, *key, time);
                statement.bind(19, item->archived);
                if (!statement.run()) {
                    error = statement.errorMessage();
                    logDebug(kContext, {"Error while preparing/executing query of adding item.", error});
                    return false;
                }
                statement.reset();
                keys[item->uuid] = std::move(key);
            }
            return addOrUpdateItemFieldsForItems(db, items, keys, error);
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while commiting transaction of adding item.", error});
    if (success)
        pwnCheckAfterWrite();
    return success;
}

bool ItemManager::updateItem(const std::unique_ptr<Item>& item) {
    if (!item)
        return false;
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            if (!updateItemRowUnlocked(db, *item, true, error)) {
                logDebug(kContext, {"Error while preparing/executing query of updating item.", error});
                return false;
            }
            auto key = keyForItem(db, item->uuid);
            const auto userInputs = item->getUserInputsForStrength();
            for (auto& field : item->fields) {
                if (!field->modified)
                    continue;
                if (!addOrUpdateItemField(db, *field, item->uuid, key.get(), userInputs, error)) {
                    logDebug(kContext, {"Error while adding or updatint item field", error});
                    return false;
                }
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while commiting transaction of updating item.", error});
    if (success)
        pwnCheckAfterWrite();
    return success;
}

bool ItemManager::updateItems(const std::vector<std::unique_ptr<Item>>& items) {
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            for (const auto& item : items) {
                if (!updateItemRowUnlocked(db, *item, false, error)) {
                    logDebug(kContext, {"Error while preapring/executing query of updating item.", error});
                    return false;
                }
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while commiting transaction of updating item.", error});
    if (success)
        pwnCheckAfterWrite();
    return success;
}

bool ItemManager::updateFieldsOfItem(const std::unique_ptr<ItemField>& field, const std::string& itemUuid) {
    if (!field)
        return false;
    auto item = getItemForUuid(itemUuid);
    if (!item)
        return false;
    const auto userInputs = item->getUserInputsForStrength();
    bool success = false;
    std::string error;
    write([&](sqlite3* db) {
        auto key = keyForItem(db, itemUuid);
        success = addOrUpdateItemField(db, *field, itemUuid, key.get(), userInputs, error);
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of adding/updating item field.", error});
    return success;
}

bool ItemManager::writeStatement(const std::string& sql, const std::function<void(SqlStatement&)>& bind,
                                 std::string& error) const {
    bool success = false;
    write([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        bind(statement);
        success = statement.run();
        if (!success)
            error = statement.errorMessage();
    });
    return success;
}

bool ItemManager::writeInTransaction(const std::function<bool(sqlite3*)>& body, std::string& error,
                                     bool force) const {
    bool committed = false;
    write(
        [&](sqlite3* db) {
            ItemSql::Transaction transaction(db);
            if (!transaction.began()) {
                error = transaction.beginError();
                return;
            }
            committed = body(db) && transaction.commit(error);
        },
        force);
    return committed;
}

void ItemManager::pwnCheckAfterWrite() const {
    ItemStoreServices::checkVaultPasswords(vaultUuid, teamId);
}

// ---- attributes ----------------------------------------------------------------

bool ItemManager::setItemAttribute(const std::vector<std::string>& uuids, const std::string& column,
                                   std::int32_t value) {
    if (column != "archived" && column != "favorite" && column != "trashed")
        return false;
    if (uuids.empty()) {
        lastError = "Error: UUID list can not be empty.";
        return false;
    }
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            // A long list runs in slices; all of them stick or none does.
            const std::int64_t time = now();
            return ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
                SqlStatement statement(db, "update item set meta_updated_at=?,updated_at=?," + column +
                                               "=? where uuid in (" + ItemSql::placeholders(slice.size()) +
                                               ");");
                statement.bind(1, time).bind(2, time).bind(3, value).bindTexts(4, slice);
                if (statement.run())
                    return true;
                error = statement.errorMessage();
                return false;
            });
        },
        error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext, {"Error while preparing/executing query of marking items to favorite.", error});
    }
    return success;
}

bool ItemManager::increaseUsageCountOfItemUUID(const std::string& uuid) {
    if (uuid.empty()) {
        lastError = "Error: UUID can not be empty.";
        return false;
    }
    std::string error;
    const bool success = writeStatement(
        "update item set meta_updated_at=?,last_used=?,usage_count=usage_count+1 where uuid=?;",
        [&](SqlStatement& statement) {
            const std::int64_t time = now();
            statement.bind(1, time).bind(2, time).bind(3, uuid);
        },
        error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext,
                 {"Error while preparing/executing query of increasing usage count of item.", error});
    }
    return success;
}

bool ItemManager::setItemAutosubmit(const std::string& uuid, std::int32_t value) {
    if (uuid.empty()) {
        lastError = "Error: UUID can not be empty.";
        return false;
    }
    std::string error;
    const bool success = writeStatement(
        "update item set meta_updated_at=?,auto_submit=? where uuid=?;",
        [&](SqlStatement& statement) { statement.bind(1, now()).bind(2, value).bind(3, uuid); }, error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext, {"Error while preparing query of marking item to auto submit.", error});
    }
    return success;
}

bool ItemManager::setItemWearable(const std::string& uuid, std::int32_t value,
                                  const std::vector<std::int32_t>& fieldUids) {
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            const std::int64_t time = now();
            SqlStatement item(db, "update item set meta_updated_at=?,updated_at=?,wearable=? where uuid=?;");
            item.bind(1, time).bind(2, time).bind(3, value ? 1 : 0).bind(4, uuid);
            if (!item.run()) {
                error = item.errorMessage();
                logDebug(kContext, {"Error while preparing/executing query of werable item.", error});
                return false;
            }
            SqlStatement clear(db, "update itemfield set updated_at=?,wearable=? where item_uuid=?;");
            clear.bind(1, time).bind(2, 0).bind(3, uuid);
            if (!clear.run()) {
                error = clear.errorMessage();
                logDebug(kContext, {"Error while preparing/executing query of werable item field.", error});
                return false;
            }
            if (value) {
                SqlStatement mark(
                    db,
                    "update itemfield set updated_at=?,wearable=? where item_uuid=? and item_field_uid in (" +
                        ItemSql::placeholders(fieldUids.size()) + ");");
                mark.bind(1, time).bind(2, 1).bind(3, uuid);
                int i = 4;
                for (std::int32_t uid : fieldUids)
                    mark.bind(i++, uid);
                if (!mark.run()) {
                    error = mark.errorMessage();
                    logDebug(kContext,
                             {"Error while preparing/executing query of werable item field.", error});
                    return false;
                }
            }
            return true;
        },
        error);
    if (!error.empty())
        lastError = error;
    return success;
}

bool ItemManager::setItemCategory(const std::vector<std::string>& uuids, const std::string& category) {
    if (uuids.empty()) {
        lastError = "Error: UUID list can not be empty.";
        return false;
    }
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            const std::int64_t time = now();
            return ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
                SqlStatement statement(db, "update item set meta_updated_at=?,category=? where uuid in (" +
                                               ItemSql::placeholders(slice.size()) + ");");
                statement.bind(1, time).bind(2, category).bindTexts(3, slice);
                if (statement.run())
                    return true;
                error = statement.errorMessage();
                return false;
            });
        },
        error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext, {"Error while preparing/executing query of changing category of items.", error});
    }
    return success;
}

bool ItemManager::setFieldExcluded(const std::string& uuid, std::int32_t fieldUid, std::int32_t excluded) {
    std::string error;
    const bool success = writeStatement(
        "update itemfield set excluded=?,updated_at=? where item_uuid=? and item_field_uid=?",
        [&](SqlStatement& statement) {
            statement.bind(1, excluded).bind(2, now()).bind(3, uuid).bind(4, fieldUid);
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of excludeItemsFromAudit.", error});
    return success;
}

bool ItemManager::updateLastModifiedForUuid(const std::string& uuid, std::int64_t time) {
    std::string error;
    const bool success = writeStatement(
        "UPDATE item SET meta_updated_at = ?, updated_at = ? WHERE uuid = ?;",
        [&](SqlStatement& statement) { statement.bind(1, time).bind(2, time).bind(3, uuid); }, error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext, {"Error while preparing/executing query of updateLastModifiedForUuid.", error});
    }
    return success;
}

bool ItemManager::updateItemFieldsModifiedForUuid(const std::string& uuid, std::int64_t time) {
    std::string error;
    const bool success = writeStatement(
        "UPDATE item SET field_updated_at = ? WHERE uuid = ?;",
        [&](SqlStatement& statement) { statement.bind(1, time).bind(2, uuid); }, error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext,
                 {"Error while preparing/executing query of updateItemFieldsModifiedForUuid.", error});
    }
    return success;
}

bool ItemManager::updateFormDataForItem(const std::string& formData, const std::string& uuid) {
    std::string error;
    const bool success = writeStatement(
        "update item set form_data=?,meta_updated_at=?,field_updated_at=? where uuid=?",
        [&](SqlStatement& statement) {
            const std::int64_t time = now();
            statement.bind(1, formData).bind(2, time).bind(3, time).bind(4, uuid);
        },
        error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext, {"Error while preparing query of updating item form data.", error});
    }
    return success;
}

bool ItemManager::deleteAllWebFormFieldsForItem(const std::string& uuid, std::int64_t time) {
    std::string error;
    const bool success = writeStatement(
        "update itemfield set deleted=?,value=?,updated_at=? where item_uuid=? and "
        "deleted!=1 and item_field_uid between 4001 and 4998",
        [&](SqlStatement& statement) { statement.bind(1, 1).bind(2, "").bind(3, time).bind(4, uuid); },
        error);
    if (!error.empty())
        logDebug("Ovelin::ItemManager::deleteAllWebFormFieldsForItem", {"SQL Error : ", error});
    return success;
}

// ---- deletion ------------------------------------------------------------------

bool ItemManager::deleteAllItems() {
    bool success = true;
    std::string error;
    write([&](sqlite3* db) { success = ItemSql::execute(db, "DELETE FROM item;", error); });
    if (!error.empty())
        logDebug(kContext, {"Error in deleting from item table.", error + "DELETE FROM item;"});
    return success;
}

bool ItemManager::deleteAllItemFields() {
    bool success = true;
    std::string error;
    write([&](sqlite3* db) { success = ItemSql::execute(db, "DELETE FROM itemfield;", error); });
    if (!error.empty())
        logDebug(kContext, {"Error in deleting from itemfield table.", error + "DELETE FROM itemfield;"});
    return success;
}

bool ItemManager::deleteItemFieldsForItem() {
    bool success = true;
    std::string error;
    write([&](sqlite3* db) {
        SqlStatement statement(
            db, std::string(kClearFields) +
                    "deleted = 0 and item_uuid in ( SELECT uuid from item WHERE deleted = 1);");
        bindClearedField(statement, now());
        success = statement.run();
        if (!success)
            error = statement.errorMessage();
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of deleting item field.", error});
    return success;
}

bool ItemManager::softDeleteUnlocked(sqlite3* db, const std::vector<std::string>& uuids, bool keyAsText,
                                     std::string& error) const {
    const std::int64_t time = now();
    // Two statements per slice of the list, all inside the caller's transaction.
    return ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
        const std::string list = ItemSql::placeholders(slice.size());
        SqlStatement items(db,
                           "update item set meta_updated_at=?,updated_at=?,field_updated_at=?,note=?,icon=?,"
                           "deleted=?,key=? where uuid in (" +
                               list + ");");
        items.bind(1, time).bind(2, time).bind(3, time).bind(4, "").bind(5, "").bind(6, 1);
        if (keyAsText)
            items.bind(7, "");
        else
            items.bindBlob(7, nullptr, 0);
        items.bindTexts(8, slice);
        if (!items.run()) {
            error = items.errorMessage();
            logDebug(kContext,
                     {"Error while preparing/executing query of deleting items with uuids.", error});
            return false;
        }
        SqlStatement fields(db, std::string(kClearFields) + "item_uuid in (" + list + ");");
        bindClearedField(fields, time);
        fields.bindTexts(11, slice);
        if (!fields.run()) {
            error = fields.errorMessage();
            logDebug(kContext, {"Error while preparing/executing query of deleting item field.", error});
            return false;
        }
        return true;
    });
}

bool ItemManager::deleteItemsWithUUID(const std::vector<std::string>& uuids) {
    std::string error;
    const bool success =
        writeInTransaction([&](sqlite3* db) { return softDeleteUnlocked(db, uuids, false, error); }, error);
    if (!success && !error.empty())
        logDebug(kContext, {"Error while commiting transaction of deleting trashed items.", error});
    return success;
}

bool ItemManager::deletedAllTrashedItems() {
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            std::vector<std::string> uuids;
            SqlStatement trashed(db, "select uuid from item where trashed=1 and deleted=0");
            while (trashed.step())
                uuids.push_back(trashed.text(0));
            if (!trashed.done()) {
                error = trashed.errorMessage();
                return false;
            }
            return softDeleteUnlocked(db, uuids, true, error);
        },
        error);
    // A vault that refuses the write (read-only, closed) deleted nothing: that is a failure too.
    if (!success)
        logDebug(kContext, {"Error while commiting transaction of deleting trashed items.",
                            error.empty() ? std::string("The vault refused the write.") : error});
    return success;
}

bool ItemManager::deleteRowsForItemUUID(const std::string& uuid) {
    std::string error;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            SqlStatement item(db, "DELETE FROM item WHERE uuid=?");
            item.bind(1, uuid);
            if (!item.run()) {
                error = item.errorMessage();
                logDebug(kContext, {"Error executing query of removing row from item table.", error});
                return false;
            }
            SqlStatement fields(db, "DELETE FROM itemfield WHERE item_uuid=?");
            fields.bind(1, uuid);
            if (!fields.run()) {
                error = fields.errorMessage();
                logDebug(kContext, {"Error executing query of removing rows from itemfield table.", error});
                return false;
            }
            return true;
        },
        error);
    return success;
}

} // namespace Ovelin
