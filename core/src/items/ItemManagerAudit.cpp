#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "items/ItemStoreServices.h"
#include "url/UrlUtils.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <map>

namespace Ovelin {

using ItemSql::logDebug;
using ItemSql::now;

namespace {

constexpr const char* kContext = "ItemManager";

constexpr const char* kSetIcon = "update item set icon=?,meta_updated_at=?,updated_at=? where uuid=?;";

// The icon text of one item, stamped with the time, on a connection the
// caller holds; the SQLite message on failure.
bool setIconUnlocked(sqlite3* db, const std::string& uuid, const std::string& iconJson, std::int64_t time,
                     std::string& error) {
    SqlStatement update(db, kSetIcon);
    update.bind(1, iconJson).bind(2, time).bind(3, time).bind(4, uuid);
    if (update.run())
        return true;
    error = update.errorMessage();
    return false;
}

} // namespace

// ---- breach results ------------------------------------------------------------

std::int32_t ItemManager::updateItemPwnResult(const std::vector<std::pair<std::string, bool>>& results) {
    std::vector<std::string> pwned;
    std::vector<std::string> clean;
    for (const auto& [hash, isPwned] : results)
        (isPwned ? pwned : clean).push_back(hash);
    std::int32_t marked = 0;
    std::string error;
    const std::int64_t time = now();
    const bool committed = writeInTransaction(
        [&](sqlite3* db) {
            if (!pwned.empty()) {
                SqlStatement mark(db,
                                  "UPDATE itemfield set strength = -2, pwned_check_time = ? WHERE hash IN (" +
                                      ItemSql::placeholders(pwned.size()) + ")");
                mark.bind(1, time).bindTexts(2, pwned);
                if (!mark.run()) {
                    error = mark.errorMessage();
                    return false;
                }
                marked = sqlite3_changes(db);
            }
            if (!clean.empty()) {
                SqlStatement stamp(db, "UPDATE itemfield set pwned_check_time = ? WHERE hash IN (" +
                                           ItemSql::placeholders(clean.size()) + ")");
                stamp.bind(1, time).bindTexts(2, clean);
                if (!stamp.run()) {
                    error = stamp.errorMessage();
                    marked = 0;
                    return false;
                }
            }
            return true;
        },
        error);
    if (!committed)
        marked = 0;
    if (!error.empty())
        logDebug("Ovelin::ItemManager::updateItemPwnResult", {" Error ", error});
    return marked;
}

std::int32_t ItemManager::updateItemPwnResult(const std::string& hash, std::int32_t pwned) {
    std::int32_t changed = 0;
    std::string error;
    write([&](sqlite3* db) {
        SqlStatement statement(
            db, pwned ? "UPDATE itemfield set strength = -2, pwned_check_time = ? WHERE hash = ?"
                      : "UPDATE itemfield set pwned_check_time = ? WHERE hash = ?");
        statement.bind(1, now()).bind(2, hash);
        if (statement.run())
            changed = sqlite3_changes(db);
        else
            error = statement.errorMessage();
    });
    if (!error.empty())
        logDebug("Ovelin::ItemManager::updateItemPwnResult", {" Error ", error});
    return changed;
}

// ---- password rules ---------------------------------------------------------------

std::vector<std::string> ItemManager::applyNonCompliancePatches(
    const std::unordered_map<std::string, std::vector<NonComplianceUpdate>>& patches) {
    std::vector<std::string> updated;
    if (patches.empty())
        return updated;
    struct Row {
        std::string itemUuid;
        std::int32_t uid;
        NonComplianceUpdate patch;
    };
    std::vector<Row> rows;
    for (const auto& [uuid, updates] : patches) {
        const auto fields = getPasswordFieldsInItem(uuid);
        for (const auto& update : updates) {
            const bool known = std::any_of(fields.begin(), fields.end(), [&](const auto& field) {
                return field->item_field_uid == update.itemFieldUid;
            });
            if (known)
                rows.push_back({uuid, update.itemFieldUid, update});
        }
    }
    if (rows.empty())
        return updated;
    std::string error;
    // The rule results are stored even on a read-only vault: they describe
    // the passwords, not the user's data. All of them or none.
    std::vector<std::string> items;
    const bool committed = writeInTransaction(
        [&](sqlite3* db) {
            const std::int64_t time = now();
            for (const auto& row : rows) {
                SqlStatement statement(
                    db, "UPDATE itemfield SET updated_at = ?, non_compliant = ?, "
                        "non_compliant_check_time = ? WHERE item_uuid = ? AND item_field_uid = ?");
                statement.bind(1, time)
                    .bind(2, row.patch.nonCompliant ? 1 : 0)
                    .bind(3, row.patch.checkTime)
                    .bind(4, row.itemUuid)
                    .bind(5, row.uid);
                if (!statement.run()) {
                    error = statement.errorMessage();
                    return false;
                }
                if (sqlite3_changes(db) == 0) {
                    error = "No rows updated.";
                    return false;
                }
                if (std::find(items.begin(), items.end(), row.itemUuid) == items.end())
                    items.push_back(row.itemUuid);
            }
            return true;
        },
        error, true);
    if (committed)
        updated = std::move(items);
    if (!error.empty())
        logDebug("Ovelin::ItemManager::applyNonCompliancePatches", {" : ", error});
    return updated;
}

void ItemManager::updateNonCompliantForItem(const std::unique_ptr<Item>& item) {
    if (!item)
        return;
    item->sortFields();
    std::string url;
    for (const auto& field : item->fields) {
        if (field->type == "url" && !field->deleted && !field->value->empty()) {
            url = field->value->c_str();
            break;
        }
    }
    for (auto& field : item->fields) {
        if (field->type != "password" && field->type != "ccTxnpassword")
            continue;
        const auto [domain, rule] = ItemStoreServices::recipeForUrl(url);
        if (rule.is_null() || ((rule.is_object() || rule.is_array()) && rule.empty()) ||
            field->value->empty()) {
            if (field->non_compliant) {
                field->non_compliant = 0;
                field->non_compliant_check_time = 0;
                field->modified = true;
            }
            continue;
        }
        const nlohmann::json input = {{"domain", domain}, {"domain_rule", rule.dump()}};
        // A time: kept whole, as every other time of the store.
        std::int64_t ruleTime = 0;
        if (rule.is_object() && rule.contains("updated_at") && rule["updated_at"].is_number())
            ruleTime = rule["updated_at"].get<std::int64_t>();
        const nlohmann::json result = ItemStoreServices::passwordStrength(*field->value, input);
        bool nonCompliant = false;
        if (auto strength = result.find("strength"); strength != result.end() && strength->is_object())
            nonCompliant = strength->value("non_compliant", false);
        field->non_compliant = nonCompliant ? 1 : 0;
        field->non_compliant_check_time = ruleTime;
        field->modified = true;
    }
}

void ItemManager::getIdenticalPasswordInfosForItem(const std::unique_ptr<Item>& item,
                                                   std::vector<IdenticalPasswordInfo>& toAdd,
                                                   std::vector<IdenticalPasswordInfo>& toRemove) {
    if (!item)
        return;
    for (const auto& field : item->fields) {
        if (!item->trashed && !item->archived && !field->excluded && field->isPasswordType() &&
            !field->deleted && !field->value->empty() && !field->isWebFormField()) {
            toAdd.push_back({item->vault_uuid, item->uuid, field->item_field_uid,
                             ItemSql::sha1Hex(*field->value), field->getInitial()});
        } else {
            toRemove.push_back({item->vault_uuid, item->uuid, field->item_field_uid, "", ""});
        }
    }
}

// ---- further attributes -------------------------------------------------------------

bool ItemManager::resetUsageCountOfAllItem() {
    std::string error;
    const bool success = writeStatement(
        "update item set meta_updated_at=?,last_used=0,usage_count=0 where deleted=0 and usage_count>0",
        [&](SqlStatement& statement) { statement.bind(1, now()); }, error);
    if (!error.empty()) {
        lastError = error;
        logDebug(kContext,
                 {"Error while preparing/executing query of resetting usage count of all items.", error});
    }
    return success;
}

bool ItemManager::updateExcludeItemsFromAudit(const std::vector<std::string>& uuids, std::int32_t value) {
    if (uuids.empty())
        return true;
    std::string error;
    std::string sql;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            const std::int64_t time = now();
            return ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
                sql = "update itemfield set excluded=?,updated_at=? where item_uuid in (" +
                      ItemSql::placeholders(slice.size()) + ")";
                SqlStatement statement(db, sql);
                statement.bind(1, value).bind(2, time).bindTexts(3, slice);
                if (statement.run())
                    return true;
                error = statement.errorMessage();
                return false;
            });
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of excludeItemsFromAudit.", sql, error});
    return success;
}

bool ItemManager::updateFormDataForItem(const secure_string& formData, const std::string& uuid) {
    std::string error;
    const bool success = writeStatement(
        "update item set form_data=?,meta_updated_at=?,field_updated_at=? where uuid=?",
        [&](SqlStatement& statement) {
            const std::int64_t time = now();
            statement.bind(1, std::string_view(formData.data(), formData.size()))
                .bind(2, time)
                .bind(3, time)
                .bind(4, uuid);
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of updating item form data.", error});
    return success;
}

bool ItemManager::updateItemIcon(const std::string& uuid, const std::string& iconJson) {
    bool success = false;
    std::string error;
    write([&](sqlite3* db) { success = setIconUnlocked(db, uuid, iconJson, now(), error); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing/executing query of updating item icon data.", error});
    return success;
}

std::vector<std::string> ItemManager::resetItemsIconsForCustomUUID(const std::string& iconUuid) {
    std::vector<std::string> reset;
    if (iconUuid.empty())
        return reset;
    std::string error;
    std::vector<std::string> changed;
    const bool committed = writeInTransaction(
        [&](sqlite3* db) {
            std::map<std::string, std::string> icons;
            {
                SqlStatement select(
                    db,
                    "select uuid,icon from item where deleted=0 and icon like '%' || ? || '%' ESCAPE '\\'");
                select.bind(1, ItemSql::likeEscaped(iconUuid));
                if (!select.ok()) {
                    error = select.errorMessage();
                    return false;
                }
                while (select.step())
                    icons[select.text(0)] = select.text(1);
            }
            const std::int64_t time = now();
            for (const auto& [uuid, text] : icons) {
                IconData icon = IconData::fromJsonText(text);
                if (icon.uuid != iconUuid)
                    continue;
                icon.uuid.clear();
                if (icon.type == 2)
                    icon.type = 1;
                if (!setIconUnlocked(db, uuid, IconData::toJsonText(icon), time, error))
                    return false;
                changed.push_back(uuid);
            }
            return true;
        },
        error);
    if (committed)
        reset = std::move(changed);
    if (!error.empty())
        logDebug(kContext, {error});
    return reset;
}

bool ItemManager::refreshFavDomainsForAllItems(std::uint64_t since, bool force) {
    std::map<std::string, std::string> icons;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "select uuid,icon from item where deleted=0 and updated_at>?");
        statement.bind(1, static_cast<std::int64_t>(since));
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step()) {
            std::string text = statement.text(1);
            if (force || IconData::fromJsonText(text).fav.empty())
                icons[statement.text(0)] = std::move(text);
        }
    });
    if (!error.empty()) {
        logDebug(kContext, {"Error while preparing query of refreshFavDomainsForAllItems items ", error});
        return false;
    }
    // Domains are worked out before the exclusive access is taken.
    std::vector<std::pair<std::string, std::string>> updates;
    for (const auto& [uuid, text] : icons) {
        auto url = getFirstFieldOfTypeInItem("url", uuid);
        if (!url || !url->isValid() || url->value->empty())
            continue;
        IconData icon = IconData::fromJsonText(text);
        icon.fav = UrlUtils::getHostOrDomain(url->value->c_str(), true);
        updates.emplace_back(uuid, IconData::toJsonText(icon));
    }
    if (updates.empty())
        return true;
    const bool success = writeInTransaction(
        [&](sqlite3* db) {
            const std::int64_t time = now();
            for (const auto& [uuid, iconJson] : updates) {
                if (!setIconUnlocked(db, uuid, iconJson, time, error))
                    return false;
            }
            return true;
        },
        error);
    if (!error.empty())
        logDebug(kContext, {"Error while commiting transaction of update item icon.", error});
    return success;
}

std::vector<std::unique_ptr<Item>>
ItemManager::markVaultPasswordFields(const std::vector<std::string>& vaultUuids) {
    std::vector<std::unique_ptr<Item>> items;
    if (getVersionForKey("itemfield_extra_version") >= 1)
        return items;
    for (const auto& uuid : vaultUuids) {
        auto item = getItemForUuid(uuid);
        if (!item)
            continue;
        item->sortFields();
        for (auto& field : item->fields) {
            if (field->type == "password" && !field->deleted && !field->value->empty()) {
                field->isVaultPassword = true;
                field->modified = true;
                field->setValueChanged(true);
                field->updated_at = now();
                break;
            }
        }
        items.push_back(std::move(item));
    }
    // The guard is stored only when every mark reached the database, so a
    // failed write is tried again at the next open instead of being lost.
    bool stored = true;
    for (const auto& item : items)
        stored = updateItem(item) && stored;
    if (stored)
        setVersionForKey("itemfield_extra_version", 1);
    return items;
}

// ---- further lists --------------------------------------------------------------------

std::vector<std::string> ItemManager::getWearableItemUUIDsChangedSince(std::uint64_t time) const {
    const std::string t = std::to_string(time);
    return get_item_uuids_for_query("select uuid from item where  wearable=1 and (field_updated_at>" + t +
                                    " or meta_updated_at>" + t + " or updated_at>" + t + ");");
}

std::vector<std::string> ItemManager::getPasskeyItemUUIDs() const {
    return get_item_uuids_for_query(
        "select uuid from item where uuid in (select item_uuid from passkeys where trashed "
        "= 0 and deleted =0 ) and trashed=0 and archived=0 and deleted=0;");
}

std::vector<std::string> ItemManager::getItemUUIDsForTemplate(const std::string& templateId) const {
    return get_item_uuids_for_query(
        "select uuid from item where template=? and trashed=0 and archived=0 and deleted=0", {templateId});
}

std::vector<std::string> ItemManager::getItemsUUIDHavingAttachments() const {
    std::vector<std::string> result;
    const std::string error =
        readRows("select uuid from item where uuid in (select item_uuid from attachment where "
                 "deleted=0) and item.trashed=0 and item.deleted = 0 and item.archived=0",
                 {}, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(
            kContext,
            {"Error while preparing query of getting items uuid having attachemnt from database.", error});
    return result;
}

std::vector<std::string> ItemManager::getItemUUIDsNotInFolder(const std::string& folderUuid) const {
    std::vector<std::string> result;
    const std::string error =
        readRows(" select uuid from item where deleted =0 and trashed =0 and archived =0 and "
                 "uuid not in (  select item_uuid from folder_items where folder_uuid=? and "
                 "deleted=0 )",
                 {folderUuid}, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of gettings items ", "1356", error});
    return result;
}

std::vector<std::string>
ItemManager::getOtherItemUUIDsWithPasswordHashes(const std::string& uuid,
                                                 const std::vector<std::string>& hashes) const {
    if (hashes.empty())
        return {};
    std::vector<std::string> texts = hashes;
    texts.push_back(uuid);
    return get_item_uuids_for_query(
        "select uuid from item where uuid in (select item_uuid from itemfield where deleted=0 and "
        "type='password' and value!='' and hash in (" +
            ItemSql::placeholders(hashes.size()) +
            ")) and uuid!=? and trashed=0 and archived=0 and deleted=0",
        texts);
}

} // namespace Ovelin
