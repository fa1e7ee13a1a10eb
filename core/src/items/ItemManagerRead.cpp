#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "url/UrlUtils.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_set>

namespace Ovelin {

using ItemSql::likeEscaped;
using ItemSql::logDebug;

namespace {

constexpr const char* kContext = "ItemManager";

constexpr const char* kContains = "'%' || ? || '%' ESCAPE '\\'";

} // namespace

// ---- single items ----------------------------------------------------------------

std::unique_ptr<Item> ItemManager::readItemUnlocked(sqlite3* db, const std::string& uuid,
                                                    const char* fieldSql,
                                                    const std::vector<std::string>& extraTexts) const {
    std::unique_ptr<Item> item;
    std::unique_ptr<SecureMemory::ByteArray> key;
    {
        SqlStatement statement(db, "select * from item where uuid=? and deleted=0");
        statement.bind(1, uuid);
        if (!statement.ok()) {
            logDebug(kContext, {"Error while preparing query of getting item from database.",
                                statement.errorMessage()});
            return nullptr;
        }
        if (statement.step()) {
            item = itemFromRow(uuid, statement.get());
            key = itemKeyFromRow(statement.get());
        }
    }
    if (!item)
        return nullptr;
    SqlStatement fields(db, fieldSql);
    fields.bind(1, uuid).bindTexts(2, extraTexts);
    if (!fields.ok()) {
        logDebug(kContext, {"Error while preparing query of getting item fields from database.",
                            fields.errorMessage()});
        return item;
    }
    while (fields.step())
        item->fields.push_back(itemFieldFromRow(uuid, fields.get(), key.get()));
    return item;
}

std::unique_ptr<Item> ItemManager::getItemForUuid(const std::string& uuid) const {
    if (uuid.empty())
        return nullptr;
    std::unique_ptr<Item> item;
    // Row and fields in one shared access, so no write falls between them.
    read([&](sqlite3* db) {
        item = readItemUnlocked(db, uuid, "select * from itemfield where item_uuid=? order by orde", {});
    });
    return item;
}

std::unique_ptr<Item> ItemManager::getItemForUuidForAutofill(const std::string& uuid) const {
    if (uuid.empty())
        return nullptr;
    std::unique_ptr<Item> item;
    read([&](sqlite3* db) {
        item = readItemUnlocked(
            db, uuid,
            "select * from itemfield where (item_uuid=?) and (type=? or type=? or type=? or type=? "
            "or type=?) order by orde",
            {"username", "email", "password", "url", "totp"});
    });
    return item;
}

std::unique_ptr<Item> ItemManager::getItemForWearable(const std::string& uuid) const {
    if (uuid.empty())
        return nullptr;
    std::unique_ptr<Item> item;
    read([&](sqlite3* db) {
        item = readItemUnlocked(db, uuid,
                                "select * from itemfield where item_uuid=? and wearable=1 order by orde", {});
    });
    return item;
}

std::unique_ptr<ItemMeta> ItemManager::getItemMetaForUuid(const std::string& uuid) const {
    if (uuid.empty())
        return nullptr;
    auto metas = getItemMetas_by_query("select * from item where uuid=?", {uuid});
    return metas.empty() ? nullptr : std::move(metas.front());
}

std::unique_ptr<ItemField> ItemManager::getFirstFieldOfTypeInItem(const std::string& type,
                                                                  const std::string& uuid) const {
    std::unique_ptr<ItemField> field;
    std::string error;
    read([&](sqlite3* db) {
        auto key = keyForItem(db, uuid);
        SqlStatement statement(
            db, "SELECT * FROM itemfield where item_uuid=? and type=? and value!='' and deleted=0 "
                "order by orde LIMIT(1)");
        statement.bind(1, uuid).bind(2, type);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        if (statement.step())
            field = itemFieldFromRow(uuid, statement.get(), key.get());
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting item fields in: ",
                            "Ovelin::ItemManager::getFirstFieldOfTypeInItem", "  from database.", error});
    return field;
}

std::vector<std::unique_ptr<ItemField>>
ItemManager::getItemFieldsForUids(const std::string& uuid, std::vector<std::int32_t> uids) const {
    std::vector<std::unique_ptr<ItemField>> fields;
    if (uuid.empty() || uids.empty())
        return fields;
    std::string error;
    read([&](sqlite3* db) {
        auto key = keyForItem(db, uuid);
        SqlStatement statement(db, "select * from itemfield where item_uuid=? and item_field_uid in ( " +
                                       ItemSql::placeholders(uids.size()) + " ) order by orde");
        statement.bind(1, uuid);
        int i = 2;
        for (std::int32_t uid : uids)
            statement.bind(i++, uid);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step())
            fields.push_back(itemFieldFromRow(uuid, statement.get(), key.get()));
    });
    if (!error.empty())
        logDebug(kContext,
                 {"Error while preparing query of getting selected item fields from database.", error});
    return fields;
}

std::vector<std::unique_ptr<ItemField>> ItemManager::getPasswordFieldsInItem(const std::string& uuid) const {
    std::vector<std::unique_ptr<ItemField>> fields;
    std::string error;
    read([&](sqlite3* db) {
        auto key = keyForItem(db, uuid);
        SqlStatement statement(
            db, "SELECT * FROM itemfield WHERE item_uuid=? AND type LIKE '%password' AND value!='' "
                "AND deleted=0 AND EXISTS (SELECT 1 FROM item WHERE uuid=? AND trashed=0 AND "
                "archived=0 AND deleted=0)");
        statement.bind(1, uuid).bind(2, uuid);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step())
            fields.push_back(itemFieldFromRow(uuid, statement.get(), key.get()));
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting item fields in: ",
                            "Ovelin::ItemManager::getPasswordFieldsInItem", "  from database.", error});
    return fields;
}

std::string ItemManager::getValueForPlainFieldOfItem(std::int32_t fieldUid, const std::string& uuid) const {
    std::string value;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(
            db, "SELECT value FROM itemfield where item_uuid=? and item_field_uid=? and deleted==0;");
        statement.bind(1, uuid).bind(2, fieldUid);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        if (statement.step())
            value = statement.text(0);
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of get field vale Of Item", "1615", error});
    return value;
}

secure_string ItemManager::getFormDataForItem(const std::string& uuid) const {
    secure_string formData;
    if (uuid.empty())
        return formData;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "select form_data from item where uuid=? and deleted=0");
        statement.bind(1, uuid);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        if (statement.step())
            formData = *ItemSql::secureColumn(statement.get(), 0);
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting item from database.", error});
    return formData;
}

nlohmann::json ItemManager::getLastChangedItemDetailsForIOSAutofillProvider(std::uint64_t since) const {
    nlohmann::json result = nlohmann::json::array();
    read([&](sqlite3* db) {
        SqlStatement items(db, "select uuid,title,usage_count,deleted,archived,trashed from item where "
                               "meta_updated_at > ? or field_updated_at > ? or updated_at > ?");
        const auto time = static_cast<std::int64_t>(since);
        items.bind(1, time).bind(2, time).bind(3, time);
        while (items.step()) {
            nlohmann::json entry = nlohmann::json::object();
            const std::string uuid = items.text(0);
            entry["uuid"] = uuid;
            entry["title"] = items.text(1);
            entry["usage_count"] = items.integer(2);
            entry["deleted"] = items.integer(3);
            entry["archived"] = items.integer(4);
            entry["trashed"] = items.integer(5);
            entry["isPasswordExists"] = false;
            entry["isTOTPExists"] = false;
            entry["vault_uuid"] = vaultUuid;
            entry["team_id"] = teamId;
            if (items.integer(3) == 0 && items.integer(4) == 0 && items.integer(5) == 0) {
                nlohmann::json fields = nlohmann::json::array();
                SqlStatement fieldRows(
                    db, "select item_field_uid,orde,type,value from itemfield where item_uuid=? and "
                        "(itemfield.type = "
                        "'url' or itemfield.type = 'username' or itemfield.type = 'email' or itemfield.type "
                        "== 'totp' "
                        "or itemfield.type like '%password') and value != '' and deleted=0 order by orde");
                fieldRows.bind(1, uuid);
                while (fieldRows.step()) {
                    const std::string type = fieldRows.text(2);
                    if (ItemField::isPasswordType(type)) {
                        entry["isPasswordExists"] = true;
                    } else if (type.size() >= 4 && type.compare(type.size() - 4, 4, "totp") == 0) {
                        entry["isTOTPExists"] = true;
                    } else {
                        fields.push_back({{"item_field_uid", fieldRows.integer(0)},
                                          {"orde", fieldRows.integer(1)},
                                          {"type", type},
                                          {"value", fieldRows.text(3)}});
                    }
                }
                entry["fields"] = std::move(fields);
                nlohmann::json passkeys = nlohmann::json::array();
                SqlStatement passkeyRows(
                    db, "select * from passkeys where item_uuid=? and deleted=0 and trashed=0");
                passkeyRows.bind(1, uuid);
                while (passkeyRows.step()) {
                    passkeys.push_back({{"uuid", passkeyRows.text(0)},
                                        {"item_uuid", passkeyRows.text(1)},
                                        {"label", passkeyRows.text(2)},
                                        {"credential_id", passkeyRows.text(3)},
                                        {"relying_party_id", passkeyRows.text(4)},
                                        {"relying_party_name", passkeyRows.text(5)},
                                        {"user_handle", passkeyRows.text(6)},
                                        {"user_display_name", passkeyRows.text(7)}});
                }
                entry["passkey_fields"] = std::move(passkeys);
            }
            result.push_back(std::move(entry));
        }
    });
    return result;
}

// ---- URL and field-value queries ---------------------------------------------------

std::unordered_map<std::string, std::string>
ItemManager::getFirstURLForItems(const std::vector<std::unique_ptr<ItemMeta>>& items) const {
    std::unordered_map<std::string, std::string> result;
    if (items.empty())
        return result;
    std::set<std::string> uuidSet;
    for (const auto& item : items)
        uuidSet.insert(item->uuid);
    const std::vector<std::string> uuids(uuidSet.begin(), uuidSet.end());
    readRows("select item_uuid,value from itemfield where item_uuid in (" +
                 ItemSql::placeholders(uuids.size()) +
                 ") and type='url' and value!='' and deleted=0 group by item_uuid having min(orde)",
             uuids, [&](SqlStatement& row) { result[row.text(0)] = row.text(1); });
    return result;
}

std::vector<std::tuple<std::string, std::string>>
ItemManager::getItemUUIDForUrl(const std::string& url, const std::string& secondUrl, bool totpOnly) const {
    std::vector<std::tuple<std::string, std::string>> result;
    std::string sql =
        std::string("select item_uuid,value from itemfield where deleted=0 and type='url' and (value like ") +
        kContains;
    if (!secondUrl.empty())
        sql += std::string(" or value like ") + kContains;
    sql += ")";
    if (totpOnly)
        sql += " and item_uuid in (select item_uuid from itemfield where deleted=0 and type='totp' and "
               "value!='')";
    std::vector<std::string> texts{likeEscaped(url)};
    if (!secondUrl.empty())
        texts.push_back(likeEscaped(secondUrl));
    const std::string error =
        readRows(sql, texts, [&](SqlStatement& row) { result.emplace_back(row.text(0), row.text(1)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getItemUUIDForUrl", "546", error});
    return result;
}

std::unordered_map<std::string, std::unordered_set<std::string>> ItemManager::getItemUUIDandDomains() const {
    std::unordered_map<std::string, std::unordered_set<std::string>> result;
    std::vector<std::pair<std::string, std::string>> rows;
    const std::string error =
        readRows("select itemfield.item_uuid, itemfield.value from itemfield, item where "
                 "item.uuid=itemfield.item_uuid and item.deleted =0 and item.trashed =0 and "
                 "item.archived =0 and itemfield.deleted=0 and itemfield.type='url'",
                 {}, [&](SqlStatement& row) { rows.emplace_back(row.text(0), row.text(1)); });
    // Domain look-ups happen after the shared access is released.
    for (const auto& [uuid, url] : rows)
        result[uuid].insert(UrlUtils::getHostOrDomain(url, false));
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of: ", "Ovelin::ItemManager::getItemUUIDandDomains",
                            ":", "702", " : ", error});
    return result;
}

std::vector<std::string> ItemManager::getItemUUIDsByUrlAndCredentials(const std::string& url,
                                                                      const std::string& userName,
                                                                      const std::string& passwordHash) {
    std::vector<std::string> result;
    if (url.empty() && userName.empty() && passwordHash.empty())
        return result;
    std::string sql =
        "SELECT DISTINCT i.uuid FROM item i WHERE i.deleted = 0 AND i.trashed = 0 AND i.archived = 0";
    std::vector<std::string> texts;
    if (!url.empty()) {
        sql += std::string(
                   " AND EXISTS (SELECT 1 FROM itemfield f WHERE f.item_uuid = i.uuid AND f.deleted = 0 AND "
                   "f.type = 'url' AND f.value LIKE ") +
               kContains + ")";
        texts.push_back(likeEscaped(url));
    }
    if (!userName.empty()) {
        sql += " AND EXISTS (SELECT 1 FROM itemfield f WHERE f.item_uuid = i.uuid AND f.deleted = 0 AND "
               "(f.type = "
               "'username'      OR f.type = 'email') AND f.value = ?)";
        texts.push_back(userName);
    }
    if (!passwordHash.empty()) {
        sql += " AND EXISTS (SELECT 1 FROM itemfield f WHERE f.item_uuid = i.uuid AND f.deleted = 0 AND "
               "f.type = "
               "'password' AND f.hash = ?)";
        texts.push_back(passwordHash);
    }
    const std::string error = readRows(sql, texts, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"getItemUUIDsByUrlAndCredentials failed ", "2249", error});
    return result;
}

std::set<std::tuple<std::string, std::string>>
ItemManager::getItemUUIDsForDomains(const std::vector<std::string>& domains) const {
    std::set<std::tuple<std::string, std::string>> result;
    if (domains.empty())
        return result;
    std::string sql =
        "SELECT urlField.item_uuid, urlField.value FROM itemfield AS urlField JOIN itemfield AS userField "
        "ON urlField.item_uuid = userField.item_uuid WHERE urlField.deleted=0 AND urlField.type='url' AND (";
    std::vector<std::string> patterns;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        sql += (i == 0 ? std::string() : std::string(" OR ")) + "urlField.value LIKE " + kContains;
        patterns.push_back(likeEscaped(domains[i]));
    }
    sql += ") AND userField.deleted=0;";
    const std::string error =
        readRows(sql, patterns, [&](SqlStatement& row) { result.emplace(row.text(0), row.text(1)); });
    if (!error.empty())
        logDebug(kContext, {"Error in getItemsForDomainAndUser: ", error});
    return result;
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getItemsForMatchingFieldValue(const std::string& type, const std::string& value) const {
    return getItemMetas_by_query(
        "select * from item where trashed=0 and archived=0 and deleted=0 and uuid in (select "
        "item_uuid from itemfield where deleted=0 and type=? and value=?)",
        {type, value});
}

std::unordered_map<std::string, std::tuple<std::string, int>>
ItemManager::getUUIDsAndFirstFieldValueOfAllItems(const std::string& type) const {
    std::unordered_map<std::string, std::tuple<std::string, int>> result;
    const std::string error =
        readRows("select item_uuid,value,sensitive from itemfield where type=? and value!='' and "
                 "deleted=0 group by item_uuid having min(orde)",
                 {type}, [&](SqlStatement& row) {
                     result[row.text(0)] = {row.text(1), row.integer(2)};
                 });
    if (!error.empty())
        logDebug(kContext,
                 {"Error while preparing query of ",
                  "Ovelin::ItemManager::getUUIDsAndFirstFieldValueOfAllItems", "  from database.", error});
    return result;
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getItemsForMatchingFieldValues(const std::vector<std::string>& types, const std::string& text,
                                            bool inTitle, bool inNote) const {
    std::vector<std::string> texts;
    std::string sql =
        "select * from item where trashed=0 and archived=0 and deleted=0 and (uuid in (select item_uuid "
        "from itemfield where deleted=0 and type not like '%password' and type in (" +
        ItemSql::placeholders(types.size()) + ") and value like " + kContains + ")";
    texts.insert(texts.end(), types.begin(), types.end());
    texts.push_back(text);
    if (inTitle) {
        sql += std::string(" or title like ") + kContains;
        texts.push_back(text);
    }
    if (inNote) {
        sql += std::string(" or note like ") + kContains;
        texts.push_back(text);
    }
    sql += ")";
    return getItemMetas_by_query(sql, texts);
}

std::vector<std::tuple<std::string, int>>
ItemManager::getMostUsedFieldValueForType(const std::string& type, const std::string& prefix) const {
    std::vector<std::tuple<std::string, int>> result;
    // The prefix is what the user has typed so far: matched as text.
    const std::string error =
        readRows("select value,count(*) as uses from itemfield where type=? and value like ? || '%' "
                 "ESCAPE '\\' and value!='' and deleted=0 and item_uuid in (select uuid from item "
                 "where trashed=0 and archived=0) group by value having uses>1 order by uses desc",
                 {type, likeEscaped(prefix)},
                 [&](SqlStatement& row) { result.emplace_back(row.text(0), row.integer(1)); });
    if (!error.empty())
        logDebug(kContext,
                 {"Error while preparing query of getMostUsedFieldValueForType items ", "1381", error});
    return result;
}

// ---- shared list runners -------------------------------------------------------------

std::string ItemManager::readRows(const std::string& sql, const std::vector<std::string>& texts,
                                  const std::function<void(SqlStatement&)>& visit) const {
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        statement.bindTexts(1, texts);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step())
            visit(statement);
    });
    return error;
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getItemMetas_by_query(const std::string& sql, const std::vector<std::string>& texts) const {
    // The row reader takes a `select *` row by position. Only the columns it
    // reads are selected, in their places, so that the note, the form data
    // and the key of every listed row are not copied out.
    static constexpr std::string_view kEveryColumn = "select * from item ";
    static constexpr std::string_view kMetaColumns =
        "select NULL,uuid,created_at,meta_updated_at,field_updated_at,title,subtitle,NULL,icon,favorite,"
        "trashed,archived,deleted,auto_submit,NULL,category,template,wearable,usage_count,last_used "
        "from item ";
    std::string query;
    if (sql.starts_with(kEveryColumn))
        query.append(kMetaColumns).append(std::string_view(sql).substr(kEveryColumn.size()));
    else
        query = sql;
    std::vector<std::unique_ptr<ItemMeta>> result;
    std::unordered_map<std::string, IconData> icons;
    const std::string error = readRows(
        query, texts, [&](SqlStatement& row) { result.push_back(itemMetaFromRow(row.get(), &icons)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting items ", "417", error});
    return result;
}

namespace {

std::string_view textView(sqlite3_stmt* row, int column) {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    if (!chars)
        return {};
    return {chars, static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

} // namespace

std::string ItemManager::visitItemRows(const std::string& condition, const std::vector<std::string>& texts,
                                       const ItemRowVisitor& visit) const {
    // Only the columns an entry of the list shows; every text is seen where
    // SQLite keeps it, so a row costs no copies before the entry is made.
    const std::string sql = "select uuid,title,subtitle,icon,category,template,created_at,meta_updated_at,"
                            "field_updated_at,last_used,favorite,trashed,archived,wearable,usage_count "
                            "from item where " +
                            condition;
    return readRows(sql, texts, [&](SqlStatement& statement) {
        sqlite3_stmt* row = statement.get();
        ItemRowView view;
        view.uuid = textView(row, 0);
        const auto* title = sqlite3_column_text(row, 1);
        view.titleIsNull = title == nullptr;
        if (title)
            view.title = {reinterpret_cast<const char*>(title),
                          static_cast<std::size_t>(sqlite3_column_bytes(row, 1))};
        view.subtitle = textView(row, 2);
        view.icon = textView(row, 3);
        view.category = textView(row, 4);
        view.templateId = textView(row, 5);
        view.createdAt = sqlite3_column_int64(row, 6);
        view.metaUpdatedAt = sqlite3_column_int64(row, 7);
        view.fieldUpdatedAt = sqlite3_column_int64(row, 8);
        view.lastUsed = sqlite3_column_int64(row, 9);
        view.favorite = sqlite3_column_int(row, 10);
        view.trashed = sqlite3_column_int(row, 11);
        view.archived = sqlite3_column_int(row, 12);
        view.wearable = sqlite3_column_int(row, 13);
        view.usageCount = sqlite3_column_int(row, 14);
        visit(view);
    });
}

bool ItemManager::visitActiveItemRows(const ItemRowVisitor& visit) const {
    const std::string error = visitItemRows("trashed=0 and archived=0 and deleted=0", {}, visit);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting items ", "417", error});
    return error.empty();
}

bool ItemManager::visitLiveItemRows(const ItemRowVisitor& visit) const {
    const std::string error = visitItemRows("deleted=0", {}, visit);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting items ", "417", error});
    return error.empty();
}

std::vector<std::string> ItemManager::get_item_uuids_for_query(const std::string& sql,
                                                               const std::vector<std::string>& texts) const {
    std::vector<std::string> result;
    const std::string error = readRows(sql, texts, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of get_item_uuids_for_query", "185", error});
    return result;
}

int ItemManager::getCountForQuery(const std::string& sql, const std::vector<std::string>& texts) const {
    int count = 0;
    const std::string error = readRows(sql, texts, [&](SqlStatement& row) { count = row.integer(0); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting count items ", sql, error});
    return count;
}

void ItemManager::runReadCallback(const std::function<void(sqlite3*)>& callback) const {
    read(callback);
}

// ---- lists -----------------------------------------------------------------------

std::vector<std::unique_ptr<ItemMeta>> ItemManager::getAllItemMetas() const {
    return getItemMetas_by_query("select * from item where deleted=0");
}

std::vector<std::unique_ptr<ItemMeta>> ItemManager::getAllActiveItemMetas() const {
    return getItemMetas_by_query("select * from item where trashed=0 and archived=0 and deleted=0");
}

std::vector<std::unique_ptr<ItemMeta>> ItemManager::getWearableItemMetas() const {
    return getItemMetas_by_query(
        "select * from item where trashed=0 and archived=0 and deleted=0 and wearable=1");
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getItemMetasInFolder(const std::string& folderUuid) const {
    return getItemMetas_by_query("select * from item where uuid in (select item_uuid from folder_items where "
                                 "folder_uuid=? and deleted=0) and trashed=0 and archived=0",
                                 {folderUuid});
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getActiveItemMetasForUuids(const std::vector<std::string>& uuids, bool activeOnly) const {
    std::vector<std::unique_ptr<ItemMeta>> result;
    ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
        auto metas =
            getItemMetas_by_query("select * from item where uuid in (" + ItemSql::placeholders(slice.size()) +
                                      ") and deleted=0" + (activeOnly ? " and trashed=0 and archived=0" : ""),
                                  slice);
        std::move(metas.begin(), metas.end(), std::back_inserter(result));
        return true;
    });
    return result;
}

std::vector<std::unique_ptr<ItemMeta>>
ItemManager::getItemMetasAmong(const std::vector<std::string>& sortedUuids, bool activeOnly) const {
    std::vector<std::unique_ptr<ItemMeta>> result;
    if (sortedUuids.empty())
        return result;
    // Each row found goes to the place of its uuid, so the rows come out in
    // uuid order without sorting them.
    std::unordered_map<std::string_view, std::size_t> placeOf;
    placeOf.reserve(sortedUuids.size());
    for (std::size_t i = 0; i < sortedUuids.size(); ++i)
        placeOf.emplace(sortedUuids[i], i);
    std::vector<std::unique_ptr<ItemMeta>> placed(sortedUuids.size());
    std::unordered_map<std::string, IconData> icons;
    const std::string error = readRows(
        std::string("select NULL,uuid,created_at,meta_updated_at,field_updated_at,title,subtitle,NULL,icon,"
                    "favorite,trashed,archived,deleted,auto_submit,NULL,category,template,wearable,"
                    "usage_count,last_used from item where deleted=0") +
            (activeOnly ? " and trashed=0 and archived=0" : ""),
        {}, [&](SqlStatement& row) {
            // The uuid is looked up in place; only the rows asked for are read out.
            const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 1));
            if (!chars)
                return;
            const auto it = placeOf.find(
                std::string_view(chars, static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 1))));
            if (it != placeOf.end() && !placed[it->second])
                placed[it->second] = itemMetaFromRow(row.get(), &icons);
        });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getting items ", "417", error});
    result.reserve(sortedUuids.size());
    for (auto& meta : placed)
        if (meta)
            result.push_back(std::move(meta));
    return result;
}

std::vector<std::unique_ptr<ItemMeta>> ItemManager::getMostUsedItemMetas() const {
    return getItemMetas_by_query(
        "select * from item where usage_count>0 and deleted=0 and trashed=0 and archived=0 "
        "order by usage_count desc,last_used desc LIMIT 20");
}

std::vector<std::string> ItemManager::getItemUUIDsWithPassword() const {
    return get_item_uuids_for_query(
        "select uuid from item where uuid in (select item_uuid from itemfield where "
        "deleted=0 and type LIKE '%password' and value!='' ) and trashed=0 and archived=0 "
        "and deleted=0;");
}

std::pair<std::vector<std::string>, std::vector<std::string>>
ItemManager::getItemUUIDsWithPasswordAndTotp() const {
    std::pair<std::vector<std::string>, std::vector<std::string>> found;
    // An item repeats once per matching field; each list keeps it once.
    std::unordered_set<std::string> seen[2];
    const std::string error = readRows(
        // The distinct field types are walked on the type index (a vault has
        // a few dozen), so only the rows of the matching types are read, and
        // their item looked up.
        "with recursive types(type) as (select min(type) from itemfield union all select (select "
        "min(type) from itemfield where type > types.type) from types where types.type is not null) "
        "select itemfield.item_uuid, itemfield.type like '%password' from itemfield cross join item on "
        "item.uuid=itemfield.item_uuid where itemfield.type in (select type from types where type like "
        "'%password' or type='totp') and itemfield.deleted=0 and itemfield.value!='' and "
        "item.trashed=0 and item.archived=0 and item.deleted=0",
        {}, [&](SqlStatement& row) {
            const int list = row.integer(1) != 0 ? 0 : 1;
            std::string uuid = row.text(0);
            if (seen[list].insert(uuid).second)
                (list == 0 ? found.first : found.second).push_back(std::move(uuid));
        });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of get_item_uuids_for_query", "185", error});
    return found;
}

std::vector<std::string> ItemManager::getItemUUIDsWithLoginFields() const {
    return get_item_uuids_for_query("select uuid from item where uuid in (select item_uuid from itemfield "
                                    "where deleted=0 and (type='username' or "
                                    "type='email' or type='password' or type='url') and value!='' GROUP BY "
                                    "item_uuid HAVING COUNT(*) > 2) and "
                                    "trashed=0 and archived=0 and deleted=0;");
}

std::vector<std::string> ItemManager::getItemUUIDsChangedSince(std::uint64_t time) const {
    const std::string t = std::to_string(time);
    return get_item_uuids_for_query("select uuid from item where  field_updated_at>" + t +
                                    " or meta_updated_at>" + t + " or updated_at>" + t + ";");
}

std::vector<std::string> ItemManager::getTotpItemUUIDs() const {
    return get_item_uuids_for_query(
        "select uuid from item where uuid in (select item_uuid from itemfield where "
        "deleted=0 and type='totp' and value!='') and trashed=0 and archived=0 and "
        "deleted=0;");
}

std::vector<std::string> ItemManager::getTrashedItemUUIDs() const {
    return get_item_uuids_for_query("select uuid from item where trashed=1 and deleted=0");
}

std::vector<std::string> ItemManager::getArchivedItemUUIDs() const {
    return get_item_uuids_for_query("select uuid from item where trashed=0 and archived=1 and deleted=0");
}

std::vector<std::string> ItemManager::getItemUUIDsNotTrashed() const {
    return get_item_uuids_for_query("select uuid from item where trashed=0 and deleted=0");
}

std::vector<std::string> ItemManager::getFavoriteItemUUIDs(int favorite) const {
    return get_item_uuids_for_query(
        "select uuid from item where favorite=" + std::to_string(favorite ? 1 : 0) +
        " and trashed=0 and archived=0 and deleted=0");
}

std::vector<std::string> ItemManager::getItemUUIDsForCategory(const std::string& category) const {
    return get_item_uuids_for_query(
        "select uuid from item where category=? and trashed=0 and archived=0 and deleted=0", {category});
}

std::vector<std::string>
ItemManager::getActiveItemUUIDsExcluding(const std::vector<std::string>& excluded) const {
    std::string sql = "select uuid from item where trashed=0 and archived=0 and deleted=0";
    if (!excluded.empty())
        sql += " and uuid not in (" + ItemSql::placeholders(excluded.size()) + ")";
    return get_item_uuids_for_query(sql, excluded);
}

std::vector<std::string> ItemManager::getDeletedWebformItems() const {
    return get_item_uuids_for_query(
        "SELECT uuid FROM item WHERE uuid IN (SELECT DISTINCT(item_uuid) FROM itemfield "
        "WHERE item_field_uid BETWEEN 4001 AND 4998) AND form_data = '';");
}

std::unique_ptr<secure_string> ItemManager::getHashOfItemField(const std::string& uuid,
                                                               std::int32_t fieldUid) const {
    std::unique_ptr<secure_string> hash;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(
            db, "select hash from itemfield where deleted=0 and item_uuid=? and item_field_uid=?");
        statement.bind(1, uuid).bind(2, fieldUid);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        if (statement.step())
            hash = ItemSql::secureColumn(statement.get(), 0);
    });
    if (!error.empty())
        logDebug(kContext,
                 {"Error while preparing query of getHashOfPasswordFieldOfItem items ", "1738", error});
    return hash;
}

std::unordered_set<std::string> ItemManager::getHashesForNonPwnedItems(int limit,
                                                                       std::int64_t checkTime) const {
    std::unordered_set<std::string> result;
    std::string sql =
        "SELECT itemfield.hash FROM item INNER JOIN itemfield ON item.uuid = itemfield.item_uuid WHERE "
        "itemfield.type "
        "like '%password' AND itemfield.strength != -2 AND itemfield.excluded = 0 AND itemfield.value !='' "
        "AND "
        "itemfield.item_field_uid NOT BETWEEN 4001 AND 4998 AND item.deleted = 0 AND item.trashed = 0 AND "
        "item.archived = 0 AND itemfield.pwned_check_time";
    sql += checkTime != 0 ? " < " + std::to_string(checkTime) : std::string(" == 0 ");
    if (limit != -1)
        sql += " ORDER BY item.id LIMIT " + std::to_string(limit);
    const std::string error = readRows(sql, {}, [&](SqlStatement& row) { result.insert(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"Ovelin::ItemManager::getHashesForNonPwnedItems", "1836",
                            ": Error while preparing query of getting item from database.", error});
    return result;
}

std::uint64_t ItemManager::getLastChangeInItemFieldTable(const std::string& type) const {
    std::uint64_t time = 0;
    read([&](sqlite3* db) {
        SqlStatement statement(db, type.empty()
                                       ? "SELECT Max(updated_at) FROM itemfield where deleted=0"
                                       : "SELECT Max(updated_at) FROM itemfield where type=? and deleted=0");
        if (!type.empty())
            statement.bind(1, type);
        if (statement.step() && !statement.isNull(0))
            time = static_cast<std::uint64_t>(statement.int64(0));
    });
    return time;
}

std::uint64_t ItemManager::getLastChangeInItemTable() const {
    std::uint64_t time = 0;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "SELECT Max(updated_at) FROM item");
        if (statement.step() && !statement.isNull(0))
            time = static_cast<std::uint64_t>(statement.int64(0));
    });
    return time;
}

// ---- counts ----------------------------------------------------------------------

int ItemManager::getItemCount() const {
    return getCountForQuery("select COUNT(title) from item where deleted=0");
}

int ItemManager::getActiveItemCount() const {
    // The untitled rows count for nothing either way; naming them lets the
    // count read the index of active titles.
    return getCountForQuery(
        "select COUNT(title) from item where deleted=0 and trashed=0 and archived=0 and title IS NOT NULL");
}

int ItemManager::getFavoriteItemCount() const {
    return getCountForQuery(
        "select COUNT(title) from item where deleted=0 and trashed=0 and archived=0 and favorite=1");
}

int ItemManager::getArchivedItemCount() const {
    return getCountForQuery("select COUNT(title) from item where deleted=0 and trashed=0 and archived=1");
}

int ItemManager::getTrashedItemCount() const {
    return getCountForQuery("select COUNT(title) from item where deleted=0 and trashed=1");
}

int ItemManager::getWearableItemCount() const {
    return getCountForQuery(
        "select COUNT(title) from item where deleted=0 and trashed=0 and archived=0 and wearable=1");
}

int ItemManager::getCategoryItemCount(const std::string& category) const {
    return getCountForQuery(
        "select COUNT(title) from item where deleted=0 and trashed=0 and archived=0 and category=?",
        {category});
}

int ItemManager::getItemCountExcluding(const std::vector<std::string>& excluded) const {
    if (excluded.empty())
        return getCountForQuery("SELECT COUNT(title) FROM item WHERE deleted=0");
    return getCountForQuery("SELECT COUNT(title) FROM item WHERE deleted=0 AND uuid NOT IN (" +
                                ItemSql::placeholders(excluded.size()) + ")",
                            excluded);
}

int ItemManager::countTotpItems(bool includeTrashedAndArchived) const {
    return getCountForQuery(
        includeTrashedAndArchived
            ? "select COUNT(uuid) from item where uuid in (select item_uuid from itemfield where "
              "deleted=0 and type='totp' and value!='') and deleted=0;"
            : "select COUNT(uuid) from item where uuid in (select item_uuid from itemfield where "
              "deleted=0 and type='totp' and value!='') and trashed=0 and archived=0 and deleted=0;");
}

int ItemManager::countPasskeyItems(bool includeTrashedAndArchived) const {
    return getCountForQuery(
        includeTrashedAndArchived
            ? "select COUNT(uuid) from item where uuid in (select item_uuid from passkeys where "
              "trashed = 0 and deleted =0 ) and deleted=0;"
            : "select COUNT(uuid) from item where uuid in (select item_uuid from passkeys where "
              "trashed = 0 and deleted =0 ) and trashed=0 and archived=0 and deleted=0;");
}

int ItemManager::getPasswordFieldCount() const {
    return getCountForQuery(
        "select COUNT(*) from itemfield inner join item on itemfield.item_uuid=item.uuid where "
        "itemfield.type like "
        "'%password' AND itemfield.value !='' AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998 AND "
        "itemfield.excluded =0 AND item.archived =0 AND item.trashed =0 AND item.deleted =0");
}

int ItemManager::getPwnedPasswordFieldCount() const {
    return getCountForQuery("select COUNT(*) from itemfield inner join item on itemfield.item_uuid=item.uuid "
                            "where itemfield.type like "
                            "'%password' AND itemfield.strength == -2 AND itemfield.value !='' AND "
                            "itemfield.item_field_uid NOT BETWEEN "
                            "4001 AND 4998 AND itemfield.excluded =0 AND item.archived != 1 AND item.trashed "
                            "!= 1 AND item.deleted != 1");
}

} // namespace Ovelin
