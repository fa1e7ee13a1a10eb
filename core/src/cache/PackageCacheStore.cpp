#include "cache/PackageCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <tuple>

namespace Ovelin {

PackageCacheStore::PackageCacheStore(Vault* owner)
    : IVaultManager(owner), vaultUuid(owner ? owner->getUuid() : std::string()),
      teamId(owner ? owner->getTeamId() : std::string()) {}

CacheListMap PackageCacheStore::getPkgDataForItems(const std::vector<std::string>& itemUuids) {
    CacheListMap map;
    if (itemUuids.empty() || !readerTarget)
        return map;
    std::string error;
    CacheSupport::forEachChunk(itemUuids, [&](const std::vector<std::string>& part) {
        const std::string sql = "SELECT item_uuid, value FROM itemfield WHERE item_uuid IN " +
                                CacheSupport::inList(part.size()) +
                                " AND value != '' AND deleted = 0 AND type = '.Android#';";
        readerTarget->executeRead([&](sqlite3* db) {
            SqlStatement select(db, sql);
            select.bindTexts(1, part);
            if (!select.ok()) {
                error = select.errorMessage();
                return;
            }
            while (select.step()) {
                const std::string value = select.text(1);
                if (value.empty())
                    continue;
                nlohmann::json& list = map[value];
                if (!list.is_array())
                    list = nlohmann::json::array();
                list.push_back(select.text(0));
            }
        });
    });
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing addItem query 110 " + error);
    return map;
}

std::string PackageCacheStore::getPackageItem(const std::string& packageName) {
    try {
        const auto rows = CacheSupport::settingsDatabase().executor_bind_ret<std::string>(
            "SELECT items_uuid FROM cache_mgr_packages_data WHERE package = ? AND vault_uuid = ? AND team_id "
            "= ?",
            std::make_tuple(packageName, vaultUuid, teamId));
        if (!rows.empty())
            return rows.front();
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::PackageCacheStore::getPackageItem", e.what());
    }
    return "[]";
}

std::string PackageCacheStore::addItemsToPackage(const std::string& packageName, const std::string& newList) {
    return CacheSupport::mergeLists(getPackageItem(packageName), newList);
}

std::string PackageCacheStore::removeItemsFromPackage(const std::string& packageName,
                                                      const std::string& removeList) {
    return CacheSupport::subtractLists(getPackageItem(packageName), removeList);
}

bool PackageCacheStore::addOrUpdatePackageItem(const std::vector<PackageCacheRow>& rows) {
    if (rows.empty())
        return true;
    try {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_packages_data (package, items_uuid, vault_uuid, team_id, updated_at) "
            "VALUES (?, ?, ?, ?, ?);",
            rows);
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::PackageCacheStore::addOrUpdatePackageItem", e.what());
        return false;
    }
}

bool PackageCacheStore::deletePkgWithNoItems() {
    try {
        CacheSupport::settingsDatabase().executor_simple(
            "DELETE FROM cache_mgr_packages_data WHERE items_uuid = '[]'");
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::PackageCacheStore::deletePkgWithNoItems", e.what());
        return false;
    }
}

bool PackageCacheStore::deleteVaultPackageData(const std::string& uuid) {
    try {
        CacheSupport::settingsDatabase().executor_bind_single(
            "DELETE FROM cache_mgr_packages_data WHERE vault_uuid = ? AND team_id = ?;",
            std::make_tuple(uuid, teamId));
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::PackageCacheStore::deleteVaultPackageData", e.what());
        return false;
    }
}

} // namespace Ovelin
