#pragma once

#include "cache/CacheStore.h"
#include "cache/CacheTypes.h"

#include <string>
#include <vector>

namespace Ovelin {

// The table cache_mgr_domains_data for one vault: per web domain (host or
// registrable domain of the items' URL fields) the JSON list of the items on
// it. Database failures never escape: readers answer "[]", writers false.
class DomainCacheStore : public CacheStore {
public:
    explicit DomainCacheStore(Vault* owner);
    ~DomainCacheStore() override = default;

    // The stored list of the domain in this vault and team; "[]" when none.
    std::string getDomainItem(const std::string& domain);
    // The stored list extended by the given uuids it lacks; writes nothing.
    std::string addItemsToDomain(const std::string& domain, const std::string& newList);
    // The stored list without the given uuids; writes nothing.
    std::string removeItemsFromDomain(const std::string& domain, const std::string& removeList);
    // All rows in one transaction.
    bool addOrUpdateDomainItem(const std::vector<DomainCacheRow>& rows);
    // Rows whose list is exactly "[]", of every vault and team.
    bool deleteDoaminsNoItems();
    // The rows of that vault in this store's team (business teams share the
    // primary vault's uuid, so the team tells their rows apart).
    bool deleteVaultDomainData(const std::string& vaultUuid);
    // Domains of the live URL fields of the items, with the items on each.
    CacheListMap getDomainDataForItems(const std::vector<std::string>& itemUuids);
    // Takes the item out of the rows of the URLs' domains and drops rows
    // left empty.
    void removeItemFromDomains(const std::string& itemUuid, const std::vector<std::string>& urls);
};

} // namespace Ovelin
