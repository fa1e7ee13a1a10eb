#pragma once

#include "cache/CacheStore.h"
#include "cache/CacheTypes.h"

#include <string>
#include <vector>

namespace Ovelin {

// The table cache_mgr_packages_data for one vault: per Android package name
// (the value of the items' ".Android#" fields) the JSON list of the items
// that carry it. Database failures never escape: readers answer "[]",
// writers false.
class PackageCacheStore : public CacheStore {
public:
    explicit PackageCacheStore(Vault* owner);
    ~PackageCacheStore() override = default;

    // Packages of the items' live ".Android#" fields, with the items on each.
    CacheListMap getPkgDataForItems(const std::vector<std::string>& itemUuids);
    std::string getPackageItem(const std::string& packageName);
    std::string addItemsToPackage(const std::string& packageName, const std::string& newList);
    std::string removeItemsFromPackage(const std::string& packageName, const std::string& removeList);
    bool addOrUpdatePackageItem(const std::vector<PackageCacheRow>& rows);
    // Rows whose list is exactly "[]", of every vault and team.
    bool deletePkgWithNoItems();
    bool deleteVaultPackageData(const std::string& vaultUuid);
};

} // namespace Ovelin
