#pragma once

#include "cache/CacheStore.h"
#include "cache/CacheTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// The table cache_mgr_items_data for one vault: per item the SHA-1 hashes of
// its user names and e-mails and the five-character prefixes of its password
// hashes, so that autofill can tell whether a login is saved without opening
// any item. A JSON item list below is a list as the domain or package cache
// stores it. Database failures never escape: readers answer "[]", writers false.
class ItemCacheStore : public CacheStore {
public:
    explicit ItemCacheStore(Vault* owner);
    ~ItemCacheStore() override = default;

    // Adds the hashes of the items' live user-name, e-mail and password
    // fields to the map (existing entries are extended).
    void getItemsCacheData(const std::vector<std::string>& itemUuids, CacheItemMap& map);
    bool addCacheItem(const std::vector<ItemCacheRow>& rows);
    bool removeCacheItem(const std::vector<std::string>& itemUuids);
    bool deleteVaultItemData(const std::string& vaultUuid);
    // "username_hashes" or "password_hashes" of the item; "[]" when none.
    std::string getCacheItemDataByColumn(const std::string& itemUuid, const std::string& column);

    // Listed items holding the user name (all of them for an empty user
    // name), in reverse list order.
    std::vector<std::string> getItemsUUIDWithUserName(std::string_view userName, const std::string& itemList);
    // 2: one listed item holds the password's prefix and the user name (or
    // the user name is empty); 1: some item holds the user name; else 0.
    int getCredentialMatchLevel(std::string_view userName, std::string_view password,
                                const std::string& itemList);
    bool isPasswordUsedInItems(std::string_view password, const std::string& itemList);
};

} // namespace Ovelin
