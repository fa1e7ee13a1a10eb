#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "security/Crypto.h"
#include "security/JsonUtils.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Ovelin {

using ItemSql::logDebug;

namespace {

constexpr const char* kContext = "ItemManager";

constexpr const char* kCreateItem =
    "CREATE TABLE IF NOT EXISTS item(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
    "NULL,created_at "
    "INTEGER,meta_updated_at INTEGER,field_updated_at INTEGER,title TEXT,subtitle TEXT,note TEXT,icon "
    "TEXT,favorite "
    "INTEGER DEFAULT 0,trashed INTEGER DEFAULT 0,archived INTEGER DEFAULT 0,deleted INTEGER DEFAULT "
    "0,auto_submit "
    "INTEGER DEFAULT 1,form_data TEXT DEFAULT '',category TEXT,template TEXT,wearable INTEGER DEFAULT "
    "0,usage_count "
    "INTEGER DEFAULT 0,last_used INTEGER,key BLOB,extra TEXT DEFAULT '',updated_at INTEGER DEFAULT 0);";

constexpr const char* kCreateItemField =
    "CREATE TABLE IF NOT EXISTS itemfield(ID INTEGER PRIMARY KEY AUTOINCREMENT,item_uuid TEXT,item_field_uid "
    "INTEGER,label TEXT,value TEXT,deleted INTEGER,sensitive INTEGER,historical INTEGER,type TEXT,form_id "
    "TEXT,updated_at INTEGER,value_updated_at INTEGER,orde INTEGER,wearable INTEGER,history TEXT,initial "
    "TEXT,hash "
    "TEXT,strength INTEGER DEFAULT -1,algo_version INTEGER DEFAULT 0,expiry INTEGER DEFAULT 0,excluded "
    "INTEGER "
    "DEFAULT 0,pwned_check_time INTEGER DEFAULT 0,extra TEXT DEFAULT '',non_compliant_check_time INTEGER "
    "DEFAULT "
    "0,non_compliant INTEGER DEFAULT 0, UNIQUE(item_uuid,item_field_uid) ON CONFLICT REPLACE);";

constexpr const char* kCreateTypeIndex =
    "CREATE INDEX IF NOT EXISTS 'itemfield_type_index' ON itemfield ('type' ASC)";

constexpr const char* kCreateActiveTitleIndex =
    "CREATE INDEX IF NOT EXISTS item_active_title_index ON item(title,deleted,trashed,archived) WHERE "
    "deleted=0 AND trashed=0 AND "
    "archived=0 AND title IS NOT NULL";

constexpr const char* kCreateVersions = "CREATE TABLE IF NOT EXISTS versions(ID INTEGER PRIMARY KEY "
                                        "AUTOINCREMENT,verison_key TEXT UNIQUE NOT NULL,verison_value "
                                        "INTEGER,UNIQUE(verison_key) ON CONFLICT REPLACE);";

constexpr const char* kCreateTrigger =
    "CREATE TRIGGER IF NOT EXISTS tgr_folder_item_update_on_delete_item_v1 AFTER UPDATE OF deleted ON item "
    "FOR EACH "
    "ROW WHEN NEW. deleted= 1 BEGIN UPDATE folder_items SET deleted = 1  WHERE item_uuid == OLD.uuid; END";

constexpr const char* kDropOldTrigger = "DROP TRIGGER IF EXISTS tgr_folder_item_update_on_delete_item";

constexpr const char* kSetVersion = "INSERT INTO versions(verison_key,verison_value) VALUES(?,?);";

constexpr const char* kUpdateHistory =
    "update itemfield set history=?  where item_uuid=? and item_field_uid=?";

// The two integer columns that older databases lack; the only names the
// column helper is ever given.
bool isKnownAddedColumn(const std::string& column) {
    return column == "non_compliant_check_time" || column == "non_compliant";
}

// One element of a stored history as the de-duplication reads it. An element
// of the wrong kind is skipped, so one damaged entry does not keep the vault
// from opening or lose the good entries beside it.
bool historyElement(const secure_json& element, std::int64_t& updatedAt, secure_string& value,
                    bool& encrypted) {
    if (!element.is_object())
        return false;
    updatedAt = static_cast<std::int64_t>(currentTimeSeconds());
    value.clear();
    encrypted = false;
    if (auto it = element.find("updated_at"); it != element.end()) {
        if (it->is_number_float())
            updatedAt = static_cast<std::int64_t>(it->get<double>());
        else if (it->is_number())
            updatedAt = it->get<std::int64_t>();
        else
            return false;
    }
    if (auto it = element.find("value"); it != element.end()) {
        if (!it->is_string())
            return false;
        value = it->get_ref<const secure_string&>();
    }
    if (auto it = element.find("encrypted"); it != element.end()) {
        if (!it->is_boolean())
            return false;
        encrypted = it->get<bool>();
    }
    return true;
}

} // namespace

ItemManager::ItemManager(Vault* owner) : BaseItemManager(owner) {}

ItemManager::ItemManager(Vault* owner, const std::string& uuid, const std::string& team)
    : BaseItemManager(owner) {
    vaultUuid = uuid;
    teamId = team;
}

ItemManager::~ItemManager() = default;

bool ItemManager::createTables() {
    bool success = true;
    struct Step {
        const char* sql;
        const char* message;
    };
    const Step steps[] = {
        {kCreateItem, "Error creating item table."},
        {kCreateItemField, "Error creating itemfield table. Query:"},
        {kCreateTypeIndex, "Error creating index on ITEMFIELD_TYPE of TABLE_ITEMFIELD table."},
        {kCreateVersions, "Error creating TABLE_VERSIONS table."}};
    for (const auto& step : steps) {
        std::string error;
        write([&](sqlite3* db) { ItemSql::execute(db, step.sql, error); });
        if (!error.empty()) {
            lastError = error;
            success = false;
            logDebug(kContext, {step.message, error, step.sql});
        }
    }
    // Every list and search answers how many items the user has: the count
    // reads this small index instead of every item row. Only a query that
    // names all its conditions can use it, so the lists, which read every
    // active row anyway, keep reading the table in order. A vault that cannot
    // take it (read-only media) is counted without it.
    write([&](sqlite3* db) {
        std::string error;
        if (!ItemSql::execute(db, kCreateActiveTitleIndex, error))
            logDebug(kContext, {"Error creating the index of active item titles.", error});
    });
    // Listing and searching read every item and field row; a page cache that
    // holds a large vault spares decrypting the same pages on every query.
    // 128 MiB holds a vault of 100,000 items (about 80 MB); the cache only
    // grows as pages are read, so a small vault uses no more than its size.
    read([](sqlite3* db) { sqlite3_exec(db, "PRAGMA cache_size=-131072", nullptr, nullptr, nullptr); });
    if (!checkIfUpdateTimeColumnsExists())
        migrateUpdateTimeToColumns();
    updateHistoriesIfRequired();
    return success ? addNonComplianceColumns() : false;
}

bool ItemManager::checkIfUpdateTimeColumnsExists() const {
    bool found = false;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "PRAGMA table_info('item')");
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (!found && statement.step())
            found = statement.text(1) == "updated_at";
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of checkIfUpdatetimeColumnsExists", error});
    return found;
}

void ItemManager::migrateUpdateTimeToColumns() {
    std::string error;
    write([&](sqlite3* db) {
        if (!ItemSql::execute(db, "alter table item ADD COLUMN updated_at INTEGER DEFAULT 0", error))
            lastError = error;
        // One statement fills every row, deleted items included, in the same
        // exclusive access as the new column.
        SqlStatement fill(db, "update item set updated_at=meta_updated_at");
        if (error.empty() && !fill.run())
            error = fill.errorMessage();
    });
    if (!error.empty())
        logDebug(kContext, {"Ovelin::ItemManager::migrateUpdateTimeToColumns", error});
}

std::int32_t ItemManager::getVersionForKey(const std::string& key) const {
    std::int32_t value = -1;
    const std::string error = readRows("select verison_value from versions where verison_key=?", {key},
                                       [&](SqlStatement& row) { value = row.integer(0); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getVersionForKey from database.", error});
    return value;
}

bool ItemManager::setVersionForKey(const std::string& key, std::int32_t value) {
    std::string error;
    const bool success = writeStatement(
        kSetVersion, [&](SqlStatement& statement) { statement.bind(1, key).bind(2, value); }, error);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of setVersionForKey..", error});
    return success;
}

bool ItemManager::addIntegerColumnInTableItemfield(const std::string& column) {
    if (!isKnownAddedColumn(column))
        return false;
    bool exists = false;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "SELECT * FROM pragma_table_info('itemfield') WHERE name = ?");
        statement.bind(1, column);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        exists = statement.step();
    });
    if (exists)
        return true;
    if (error.empty()) {
        const std::string sql = "ALTER TABLE itemfield ADD COLUMN " + column + " INTEGER DEFAULT 0";
        write([&](sqlite3* db) {
            if (ItemSql::execute(db, sql.c_str(), error))
                exists = true;
        });
        // A refused write (read-only vault) leaves the column missing.
    }
    if (!error.empty())
        logDebug("Ovelin::ItemManager::addIntegerColumnInTableItemfield", {" : ", error});
    return exists;
}

bool ItemManager::addNonComplianceColumns() {
    return addIntegerColumnInTableItemfield("non_compliant_check_time") &&
           addIntegerColumnInTableItemfield("non_compliant");
}

bool ItemManager::createTriggerForUpdateFolderItemsOnItemDelete() {
    std::string error;
    const bool success = writeStatement(
        kCreateTrigger, [](SqlStatement&) {}, error);
    if (!error.empty())
        logDebug(kContext, {"Error while creating trigger on items table for updating folder items",
                            kCreateTrigger, error});
    return success;
}

bool ItemManager::fixDropBuggedFolderItemsTrigger() {
    std::string error;
    const bool success = writeStatement(
        kDropOldTrigger, [](SqlStatement&) {}, error);
    if (!error.empty())
        logDebug(kContext, {"Error while dropping the old trigger.", kDropOldTrigger, error});
    return success;
}

bool ItemManager::fixDuplicatesInItemfieldHistory() {
    struct Row {
        std::string itemUuid;
        std::string fieldUid;
        std::unique_ptr<secure_string> history;
    };
    std::vector<Row> rows;
    std::string error =
        readRows("SELECT item_uuid,item_field_uid,history FROM itemfield WHERE history != ''", {},
                 [&](SqlStatement& row) {
                     rows.push_back({row.text(0), row.text(1), ItemSql::secureColumn(row.get(), 2)});
                 });
    if (!error.empty()) {
        logDebug("Itemmanager", {"Error while removing duplicates from history.", error});
        return false;
    }

    struct Rewrite {
        const Row* row;
        std::unique_ptr<secure_string> history;
    };
    std::vector<Rewrite> rewrites;
    for (const auto& row : rows) {
        auto [parsed, ok] = JsonUtils::parseSecureJson(*row.history);
        if (!ok || parsed.is_null() || ((parsed.is_array() || parsed.is_object()) && parsed.empty()))
            continue;
        // Entries that were never sealed hold old passwords in plain text.
        struct Entry {
            std::int64_t updatedAt;
            secure_string value;
            bool encrypted;
        };
        std::vector<Entry> entries;
        auto collect = [&](const secure_json& element) {
            Entry entry{};
            if (historyElement(element, entry.updatedAt, entry.value, entry.encrypted))
                entries.push_back(std::move(entry));
        };
        if (parsed.is_array() || parsed.is_object()) {
            for (const auto& element : parsed)
                collect(element);
        } else {
            collect(parsed);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.updatedAt != b.updatedAt ? a.updatedAt < b.updatedAt : a.value < b.value;
        });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const Entry& a, const Entry& b) {
                                      return a.updatedAt == b.updatedAt && a.value == b.value;
                                  }),
                      entries.end());
        secure_json rebuilt = secure_json::array();
        for (const auto& entry : entries)
            rebuilt.push_back(
                {{"value", entry.value}, {"updated_at", entry.updatedAt}, {"encrypted", entry.encrypted}});
        const secure_string text = rebuilt.dump();
        rewrites.push_back({&row, SecureMemory::makeSecureString(text.data(), text.size())});
    }
    if (rewrites.empty())
        return false;

    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            for (const auto& rewrite : rewrites) {
                SqlStatement statement(db, kUpdateHistory);
                statement.bind(1, std::string_view(rewrite.history->data(), rewrite.history->size()))
                    .bind(2, rewrite.row->itemUuid)
                    .bind(3, rewrite.row->fieldUid);
                if (!statement.run()) {
                    error = statement.errorMessage();
                    return false;
                }
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug(kContext,
                 {"Error while preparing query of updating after removing duplicates from history..",
                  kUpdateHistory, error});
    return success;
}

bool ItemManager::fixSyncSwappedFields() {
    struct Swap {
        std::string itemUuid;
        std::string fieldUid;
        std::int64_t expiry;
        std::int64_t excluded;
    };
    std::vector<Swap> swaps;
    std::string error =
        readRows("select item_uuid, item_field_uid, expiry, excluded from itemfield where (excluded % "
                 "86400 = 0 AND excluded != 0) OR expiry = 1",
                 {}, [&](SqlStatement& row) {
                     swaps.push_back({row.text(0), row.text(1), row.int64(2), row.int64(3)});
                 });
    if (!error.empty())
        logDebug("Ovelin::ItemManager::fixSyncSwappedFields", {error});
    if (swaps.empty())
        return true;
    writeInTransaction(
        [&](sqlite3* db) {
            SqlStatement statement(
                db,
                "update itemfield set expiry = ? , excluded = ? WHERE item_uuid = ? and item_field_uid = ?");
            for (const auto& swap : swaps) {
                statement.bind(1, swap.excluded)
                    .bind(2, swap.expiry)
                    .bind(3, swap.itemUuid)
                    .bind(4, swap.fieldUid);
                if (!statement.run()) {
                    error = statement.errorMessage();
                    return false;
                }
                statement.reset();
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug("Ovelin::ItemManager::fixSyncSwappedFields", {error});
    return true;
}

bool ItemManager::updateHistoriesIfRequired() {
    if (getVersionForKey("itemfield-history") >= 2)
        return false;
    struct Row {
        std::string itemUuid;
        std::int32_t fieldUid;
        std::unique_ptr<secure_string> history;
    };
    std::vector<Row> rows;
    std::string error = readRows("select item_uuid,item_field_uid,history from itemfield where deleted=0", {},
                                 [&](SqlStatement& row) {
                                     auto history = ItemSql::secureColumn(row.get(), 2);
                                     if (!history->empty())
                                         rows.push_back({row.text(0), row.integer(1), std::move(history)});
                                 });
    if (!error.empty())
        logDebug(kContext, {error});

    write([&](sqlite3* db) {
        ItemSql::Transaction transaction(db);
        if (!transaction.began()) {
            error = transaction.beginError();
            return;
        }
        for (const auto& row : rows) {
            try {
                auto key = keyForItem(db, row.itemUuid);
                if (!key || !key->hasBytes()) {
                    logDebug("ItemManger", {"key is null/empty for uuid", row.itemUuid});
                    continue;
                }
                auto history = secure_json::parse(row.history->begin(), row.history->end());
                if (!history.is_array())
                    continue;
                for (auto& element : history) {
                    if (!element.is_object())
                        throw nlohmann::json::type_error::create(302, "history entry is not an object",
                                                                 nullptr);
                    if (element.contains("encrypted") && element.at("encrypted").get<bool>())
                        continue;
                    secure_string plain;
                    if (auto it = element.find("value"); it != element.end())
                        plain = it->get<secure_string>();
                    std::string hex;
                    if (ItemSql::sealToHex(plain, key.get(), row.itemUuid, hex)) {
                        element["value"] = secure_string(hex.c_str());
                        element["encrypted"] = true;
                    }
                }
                const secure_string text = history.dump();
                SqlStatement update(db, kUpdateHistory);
                update.bind(1, std::string_view(text.data(), text.size()))
                    .bind(2, row.itemUuid)
                    .bind(3, row.fieldUid);
                if (!update.run())
                    logDebug(kContext, {"Error while preparing query of updating history after encryption..",
                                        kUpdateHistory, update.errorMessage()});
            } catch (const std::exception& exception) {
                logDebug(kContext, {"Exception:", exception.what()});
            }
        }
        SqlStatement version(db, kSetVersion);
        version.bind(1, "itemfield-history").bind(2, 2);
        version.run();
        if (!transaction.commit(error))
            logDebug(kContext, {"Error while commiting transaction of updateHistoriesIfRequired.", error});
    });
    return false;
}

bool ItemManager::updateInvalidTimeStampItem() {
    bool success = false;
    std::string error;
    write([&](sqlite3* db) {
        success = ItemSql::execute(
            db,
            "UPDATE item SET created_at = meta_updated_at, field_updated_at = meta_updated_at "
            "WHERE uuid in ( SELECT uuid FROM item WHERE created_at <= 0 OR field_updated_at "
            "<= 0 );",
            error);
    });
    if (!error.empty())
        logDebug("Ovelin::ItemManager::updateInvalidTimeStampItem", {"SQL Error : ", error});
    return success;
}

bool ItemManager::updateInvalidTimeStampItemField() {
    bool success = false;
    std::string error;
    write([&](sqlite3* db) {
        success = ItemSql::execute(
            db,
            // Every field of an item with a damaged field time takes the item's
            // field time; one statement, so a failure changes nothing.
            "UPDATE itemfield SET updated_at = (SELECT field_updated_at FROM item WHERE item.uuid = "
            "itemfield.item_uuid), value_updated_at = (SELECT field_updated_at FROM item WHERE item.uuid = "
            "itemfield.item_uuid) WHERE item_uuid IN (SELECT uuid FROM item WHERE uuid IN (SELECT DISTINCT "
            "item_uuid "
            "FROM itemfield WHERE updated_at <= 0 OR value_updated_at <= 0));",
            error);
    });
    if (!error.empty())
        logDebug("Ovelin::ItemManager::updateInvalidTimeStampItemField", {" : ", error});
    return success;
}

bool ItemManager::fixItemfieldsForDeletedItems() {
    return deleteItemFieldsForItem();
}

bool ItemManager::fixDeletedWebFormFields() {
    const std::int64_t now = ItemSql::now();
    for (const auto& uuid : getDeletedWebformItems()) {
        if (!deleteAllWebFormFieldsForItem(uuid, now)) {
            logDebug("Ovelin::ItemManager::fixDeletedWebFormFields", {"ERROR"});
            return false;
        }
    }
    return true;
}

bool ItemManager::refreshIdentitySubtitles() {
    const auto uuids = getItemUUIDsForCategory("identity");
    if (uuids.empty())
        return true;
    std::vector<std::unique_ptr<Item>> items;
    for (const auto& uuid : uuids) {
        auto item = getItemForUuid(uuid);
        if (!item)
            continue;
        item->updateSubtitle();
        items.push_back(std::move(item));
    }
    return updateItems(items);
}

} // namespace Ovelin
