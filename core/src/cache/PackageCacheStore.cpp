#include "cache/PackageCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "vault/SqlStatement.h"

namespace Ovelin {

PackageCacheStore::PackageCacheStore(Vault* owner) : CacheStore(owner) {}

CacheListMap PackageCacheStore::getPkgDataForItems(const std::vector<std::string>& itemUuids) {
    CacheListMap map;
    if (itemUuids.empty() || !readerTarget)
        return map;
    const std::string error = readForItems("SELECT item_uuid, value FROM itemfield WHERE item_uuid IN ",
                                           " AND value != '' AND deleted = 0 AND type = '.Android#';",
                                           itemUuids, [&](SqlStatement& row) {
                                               const std::string value = row.text(1);
                                               if (!value.empty())
                                                   CacheSupport::appendItem(map, value, row.text(0));
                                           });
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing addItem query 110 " + error);
    return map;
}

std::string PackageCacheStore::getPackageItem(const std::string& packageName) {
    return readList("SELECT items_uuid FROM cache_mgr_packages_data WHERE package = ? AND vault_uuid = ? AND "
                    "team_id = ?",
                    packageName, "Ovelin::PackageCacheStore::getPackageItem");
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
    return guarded("Ovelin::PackageCacheStore::addOrUpdatePackageItem", [&] {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_packages_data (package, items_uuid, vault_uuid, team_id, updated_at) "
            "VALUES (?, ?, ?, ?, ?);",
            rows);
    });
}

bool PackageCacheStore::deletePkgWithNoItems() {
    return guarded("Ovelin::PackageCacheStore::deletePkgWithNoItems", [] {
        CacheSupport::settingsDatabase().executor_simple(
            "DELETE FROM cache_mgr_packages_data WHERE items_uuid = '[]'");
    });
}

bool PackageCacheStore::deleteVaultPackageData(const std::string& uuid) {
    return deleteVaultRows("DELETE FROM cache_mgr_packages_data WHERE vault_uuid = ? AND team_id = ?;", uuid,
                           "Ovelin::PackageCacheStore::deleteVaultPackageData");
}

} // namespace Ovelin
