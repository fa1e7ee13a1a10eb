#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

namespace Ovelin {

using ItemSql::likeEscaped;
using ItemSql::logDebug;

namespace {

constexpr const char* kContext = "ItemManager";

// The favicon domain an item's icon text names, when it names one.
void addFavDomain(const std::string& iconText, std::vector<std::string>& domains) {
    std::string fav = IconData::fromJsonText(iconText).fav;
    if (!fav.empty())
        domains.push_back(std::move(fav));
}

} // namespace

int ItemManager::getPasskeyItemCount(const std::vector<std::string>& excluded) const {
    std::string sql =
        "SELECT COUNT(uuid) FROM item WHERE uuid IN (SELECT item_uuid FROM passkeys WHERE trashed = 0 AND "
        "deleted = 0) AND deleted = 0";
    if (!excluded.empty())
        sql += " AND uuid NOT IN (" + ItemSql::placeholders(excluded.size()) + ")";
    return getCountForQuery(sql, excluded);
}

int ItemManager::getTotpItemCount(const std::vector<std::string>& excluded) const {
    std::string sql =
        "SELECT COUNT(uuid) FROM item WHERE uuid IN (SELECT item_uuid FROM itemfield WHERE deleted = 0 "
        "AND type = 'totp' AND value != '') AND deleted = 0";
    if (!excluded.empty())
        sql += " AND uuid NOT IN (" + ItemSql::placeholders(excluded.size()) + ")";
    return getCountForQuery(sql, excluded);
}

std::vector<std::string> ItemManager::getAllPWHashforItem(const std::string& uuid,
                                                          bool ignoreItemState) const {
    return get_item_uuids_for_query(
        ignoreItemState
            ? "select distinct hash from itemfield where item_uuid=? and type like '%password' and deleted=0"
            : "select distinct itemfield.hash from itemfield inner join item on item.uuid = "
              "itemfield.item_uuid where itemfield.item_uuid=? and itemfield.type like '%password' and "
              "itemfield.deleted=0 and item.trashed=0 and item.archived=0 and item.deleted=0",
        {uuid});
}

std::vector<std::string> ItemManager::getAllURLforItem(const std::string& uuid) const {
    return get_item_uuids_for_query(
        "select distinct value from itemfield where item_uuid=? and type='url' and deleted=0", {uuid});
}

std::vector<std::string> ItemManager::getFieldValuesForNonPasswordTypeInItem(const std::string& type,
                                                                             const std::string& uuid) const {
    auto values = get_item_uuids_for_query(
        "SELECT value FROM itemfield where item_uuid=? and type=? and deleted=0;", {uuid, type});
    std::erase_if(values, [](const std::string& value) { return value.empty(); });
    return values;
}

std::vector<std::string> ItemManager::getAllFavIconDomains(std::uint64_t since) const {
    std::vector<std::string> domains;
    std::string error;
    read([&](sqlite3* db) {
        SqlStatement statement(db, "select icon from item where deleted=0 and updated_at>?");
        statement.bind(1, static_cast<std::int64_t>(since));
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        while (statement.step())
            addFavDomain(statement.text(0), domains);
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getAllFavIconDomains ", error});
    return domains;
}

std::vector<std::string> ItemManager::getFavIconURLsforItems(const std::vector<std::string>& uuids) const {
    std::vector<std::string> domains;
    if (uuids.empty())
        return domains;
    std::string error;
    ItemSql::forEachSlice(uuids, [&](const std::vector<std::string>& slice) {
        error = readRows("select icon from item where deleted=0 and uuid in (" +
                             ItemSql::placeholders(slice.size()) + ")",
                         slice, [&](SqlStatement& row) { addFavDomain(row.text(0), domains); });
        return error.empty();
    });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of getFavIconURLsforItems ", error});
    return domains;
}

std::vector<std::string> ItemManager::getEarliestItemUUIDs(std::uint64_t before) const {
    const std::string inner =
        before == 0
            ? std::string(
                  "select distinct created_at from item where deleted = 0 order by created_at LIMIT 10")
            : "select distinct created_at from item where created_at<" + std::to_string(before) +
                  " and deleted = 0 order by created_at LIMIT 10";
    return get_item_uuids_for_query("select uuid from item where created_at in ( " + inner + " )");
}

std::unordered_map<std::string, std::uint64_t>
ItemManager::getEarliestNonCompliantCheckMap(const std::vector<std::string>& first,
                                             const std::vector<std::string>& second) const {
    std::unordered_map<std::string, std::uint64_t> result;
    auto lookup = [&](const std::string& key) {
        if (result.count(key))
            return;
        const bool everything = key == "default_recipe";
        std::uint64_t earliest = 0;
        bool ran = false;
        read([&](sqlite3* db) {
            // A domain is matched as text inside the url: its "%" and "_"
            // are not wildcards.
            SqlStatement statement(
                db,
                everything
                    ? "SELECT MIN(non_compliant_check_time) FROM itemfield WHERE type='password' AND "
                      "value!='' AND deleted=0 AND item_uuid in (SELECT uuid FROM item WHERE trashed=0 and "
                      "archived=0 and deleted=0)"
                    : "SELECT MIN(p.non_compliant_check_time) FROM itemfield p JOIN itemfield u ON "
                      "p.item_uuid = u.item_uuid AND u.type='url' WHERE p.type='password' AND u.value like "
                      "'%'||?||'%' ESCAPE '\\' AND p.value!='' AND p.deleted=0 AND u.deleted=0 AND "
                      "p.item_uuid in (SELECT uuid FROM item WHERE trashed=0 and archived=0 and deleted=0)");
            if (!everything)
                statement.bind(1, likeEscaped(key));
            if (!statement.ok())
                return;
            ran = true;
            if (statement.step() && !statement.isNull(0))
                earliest = static_cast<std::uint64_t>(statement.int64(0));
        });
        if (ran)
            result.emplace(key, earliest);
    };
    for (const auto& key : first)
        lookup(key);
    for (const auto& key : second)
        lookup(key);
    return result;
}

} // namespace Ovelin
