#include "cache/ItemCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "vault/SqlStatement.h"

#include <algorithm>

namespace Ovelin {

namespace {

bool listHolds(const nlohmann::json& list, const std::string& value) {
    return std::any_of(list.begin(), list.end(), [&](const nlohmann::json& element) {
        return element.is_string() && element == value;
    });
}

// The uuids of a JSON item list; elements that are not texts are skipped.
std::vector<std::string> uuidsOf(const std::string& itemList) {
    std::vector<std::string> uuids;
    for (const auto& element : CacheSupport::parseList(itemList))
        if (element.is_string())
            uuids.push_back(element.get<std::string>());
    return uuids;
}

} // namespace

ItemCacheStore::ItemCacheStore(Vault* owner) : CacheStore(owner) {}

void ItemCacheStore::getItemsCacheData(const std::vector<std::string>& itemUuids, CacheItemMap& map) {
    if (itemUuids.empty() || !readerTarget)
        return;
    const std::string error =
        readForItems("SELECT item_uuid, type, hash FROM itemfield WHERE item_uuid IN ",
                     " AND value != '' AND deleted = 0 AND type IN ('username', 'email', 'password');",
                     itemUuids, [&](SqlStatement& row) {
                         const std::string uuid = row.text(0);
                         const std::string type = row.text(1);
                         const std::string hash = row.text(2);
                         if (hash.empty())
                             return;
                         std::unique_ptr<CacheItemData>& entry = map[uuid];
                         if (!entry)
                             entry = std::make_unique<CacheItemData>();
                         if (type == "username" || type == "email")
                             entry->usernameHashes.push_back(hash);
                         else if (type == "password")
                             entry->passwordHashes.push_back(hash.substr(0, 5));
                     });
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing addItem query 134 " + error);
}

bool ItemCacheStore::addCacheItem(const std::vector<ItemCacheRow>& rows) {
    if (rows.empty())
        return true;
    return guarded("Ovelin::ItemCacheStore::addCacheItem", [&] {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_items_data (item_uuid, vault_uuid, team_id, username_hashes, "
            "password_hashes, updated_at) VALUES(?,?,?,?,?,?);",
            rows);
    });
}

bool ItemCacheStore::removeCacheItem(const std::vector<std::string>& itemUuids) {
    return deleteItemRows("DELETE FROM cache_mgr_items_data WHERE item_uuid IN ", itemUuids,
                          "Ovelin::ItemCacheStore::removeCacheItem");
}

bool ItemCacheStore::deleteVaultItemData(const std::string& uuid) {
    return deleteVaultRows("DELETE FROM cache_mgr_items_data WHERE vault_uuid = ? AND team_id = ?;", uuid,
                           "Ovelin::ItemCacheStore::deleteVaultItemData");
}

std::string ItemCacheStore::getCacheItemDataByColumn(const std::string& itemUuid, const std::string& column) {
    // Only the two constant column names ever reach the statement text.
    const char* sql = nullptr;
    if (column == "username_hashes")
        sql = "SELECT username_hashes FROM cache_mgr_items_data WHERE item_uuid = ? AND vault_uuid = ? AND "
              "team_id = ?";
    else if (column == "password_hashes")
        sql = "SELECT password_hashes FROM cache_mgr_items_data WHERE item_uuid = ? AND vault_uuid = ? AND "
              "team_id = ?";
    else
        return "[]";
    return readList(sql, itemUuid, "Ovelin::ItemCacheStore::getCacheItemDataByColumn");
}

std::vector<std::string> ItemCacheStore::getItemsUUIDWithUserName(std::string_view userName,
                                                                  const std::string& itemList) {
    const std::string hash = CacheSupport::sha1Hex(userName);
    std::vector<std::string> result;
    for (const std::string& uuid : uuidsOf(itemList)) {
        if (!hash.empty()) {
            const std::string stored = getCacheItemDataByColumn(uuid, "username_hashes");
            if (!listHolds(CacheSupport::parseList(stored), hash))
                continue;
        }
        result.insert(result.begin(), uuid);
    }
    return result;
}

int ItemCacheStore::getCredentialMatchLevel(std::string_view userName, std::string_view password,
                                            const std::string& itemList) {
    const std::string userHash = CacheSupport::sha1Hex(userName);
    const std::string prefix = CacheSupport::passwordPrefix(password);
    int level = 0;
    for (const std::string& uuid : uuidsOf(itemList)) {
        const nlohmann::json users =
            CacheSupport::parseList(getCacheItemDataByColumn(uuid, "username_hashes"));
        const nlohmann::json passwords =
            CacheSupport::parseList(getCacheItemDataByColumn(uuid, "password_hashes"));
        const bool userFound = !userHash.empty() && listHolds(users, userHash);
        if (userFound)
            level = 1;
        const bool passwordFound = !prefix.empty() && listHolds(passwords, prefix);
        if (passwordFound && (userFound || userName.empty()))
            return 2;
    }
    return level;
}

bool ItemCacheStore::isPasswordUsedInItems(std::string_view password, const std::string& itemList) {
    if (password.empty())
        return false;
    const std::string prefix = CacheSupport::passwordPrefix(password);
    for (const std::string& uuid : uuidsOf(itemList))
        if (listHolds(CacheSupport::parseList(getCacheItemDataByColumn(uuid, "password_hashes")), prefix))
            return true;
    return false;
}

} // namespace Ovelin
