#include "cache/ItemCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>
#include <tuple>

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

ItemCacheStore::ItemCacheStore(Vault* owner)
    : IVaultManager(owner), vaultUuid(owner ? owner->getUuid() : std::string()),
      teamId(owner ? owner->getTeamId() : std::string()) {}

void ItemCacheStore::getItemsCacheData(const std::vector<std::string>& itemUuids, CacheItemMap& map) {
    if (itemUuids.empty() || !readerTarget)
        return;
    std::string error;
    CacheSupport::forEachChunk(itemUuids, [&](const std::vector<std::string>& part) {
        const std::string sql =
            "SELECT item_uuid, type, hash FROM itemfield WHERE item_uuid IN " +
            CacheSupport::inList(part.size()) +
            " AND value != '' AND deleted = 0 AND type IN ('username', 'email', 'password');";
        readerTarget->executeRead([&](sqlite3* db) {
            SqlStatement select(db, sql);
            select.bindTexts(1, part);
            if (!select.ok()) {
                error = select.errorMessage();
                return;
            }
            while (select.step()) {
                const std::string uuid = select.text(0);
                const std::string type = select.text(1);
                const std::string hash = select.text(2);
                if (hash.empty())
                    continue;
                std::unique_ptr<CacheItemData>& entry = map[uuid];
                if (!entry)
                    entry = std::make_unique<CacheItemData>();
                if (type == "username" || type == "email")
                    entry->usernameHashes.push_back(hash);
                else if (type == "password")
                    entry->passwordHashes.push_back(hash.substr(0, 5));
            }
        });
    });
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing addItem query 134 " + error);
}

bool ItemCacheStore::addCacheItem(const std::vector<ItemCacheRow>& rows) {
    if (rows.empty())
        return true;
    try {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_items_data (item_uuid, vault_uuid, team_id, username_hashes, "
            "password_hashes, updated_at) VALUES(?,?,?,?,?,?);",
            rows);
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::ItemCacheStore::addCacheItem", e.what());
        return false;
    }
}

bool ItemCacheStore::removeCacheItem(const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty())
        return true;
    try {
        CacheSupport::forEachChunk(itemUuids, [&](std::vector<std::string> values) {
            const std::string sql = "DELETE FROM cache_mgr_items_data WHERE item_uuid IN " +
                                    CacheSupport::inList(values.size()) +
                                    " AND vault_uuid = ? AND team_id = ?;";
            values.push_back(vaultUuid);
            values.push_back(teamId);
            CacheSupport::settingsDatabase().executor_bind_single(sql, values);
        });
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::ItemCacheStore::removeCacheItem", e.what());
        return false;
    }
}

bool ItemCacheStore::deleteVaultItemData(const std::string& uuid) {
    try {
        CacheSupport::settingsDatabase().executor_bind_single(
            "DELETE FROM cache_mgr_items_data WHERE vault_uuid = ? AND team_id = ?;",
            std::make_tuple(uuid, teamId));
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::ItemCacheStore::deleteVaultItemData", e.what());
        return false;
    }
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
    try {
        const auto rows = CacheSupport::settingsDatabase().executor_bind_ret<std::string>(
            sql, std::make_tuple(itemUuid, vaultUuid, teamId));
        if (!rows.empty())
            return rows.front();
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::ItemCacheStore::getCacheItemDataByColumn", e.what());
    }
    return "[]";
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
