#include "cache/DomainCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"

namespace Ovelin {

DomainCacheStore::DomainCacheStore(Vault* owner) : CacheStore(owner) {}

std::string DomainCacheStore::getDomainItem(const std::string& domain) {
    return readList("SELECT items_uuid FROM cache_mgr_domains_data WHERE domain = ? AND vault_uuid = ? AND "
                    "team_id = ?",
                    domain, "Ovelin::DomainCacheStore::getDomainItem");
}

std::string DomainCacheStore::addItemsToDomain(const std::string& domain, const std::string& newList) {
    return CacheSupport::mergeLists(getDomainItem(domain), newList);
}

std::string DomainCacheStore::removeItemsFromDomain(const std::string& domain,
                                                    const std::string& removeList) {
    return CacheSupport::subtractLists(getDomainItem(domain), removeList);
}

bool DomainCacheStore::addOrUpdateDomainItem(const std::vector<DomainCacheRow>& rows) {
    if (rows.empty())
        return true;
    return guarded("Ovelin::DomainCacheStore::addOrUpdateDomainItem", [&] {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_domains_data (domain, items_uuid, vault_uuid, team_id, updated_at) "
            "VALUES (?, ?, ?, ?, ?);",
            rows);
    });
}

bool DomainCacheStore::deleteDoaminsNoItems() {
    return guarded("Ovelin::DomainCacheStore::deleteDoaminsNoItems", [] {
        CacheSupport::settingsDatabase().executor_simple(
            "DELETE FROM cache_mgr_domains_data WHERE items_uuid = '[]'");
    });
}

bool DomainCacheStore::deleteVaultDomainData(const std::string& uuid) {
    return deleteVaultRows("DELETE FROM cache_mgr_domains_data WHERE vault_uuid = ? AND team_id = ?;", uuid,
                           "Ovelin::DomainCacheStore::deleteVaultDomainData");
}

CacheListMap DomainCacheStore::getDomainDataForItems(const std::vector<std::string>& itemUuids) {
    CacheListMap map;
    if (itemUuids.empty() || !readerTarget)
        return map;
    const bool hostName = CacheSupport::matchesHostName();
    const std::string error =
        readForItems("SELECT item_uuid, value FROM itemfield WHERE item_uuid IN ",
                     " AND value != '' AND deleted = 0 AND type = 'url';", itemUuids, [&](SqlStatement& row) {
                         CacheSupport::addItemForUrl(map, row.text(0), row.text(1), hostName);
                     });
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing addItem query 118 " + error);
    return map;
}

void DomainCacheStore::removeItemFromDomains(const std::string& itemUuid,
                                             const std::vector<std::string>& urls) {
    const bool hostName = CacheSupport::matchesHostName();
    CacheListMap map;
    for (const std::string& url : urls)
        CacheSupport::addItemForUrl(map, itemUuid, url, hostName);
    std::lock_guard guard(CacheSupport::mergeMutex());
    std::vector<DomainCacheRow> rows;
    for (const auto& [domain, list] : map)
        rows.emplace_back(domain, removeItemsFromDomain(domain, list.dump()), vaultUuid, teamId,
                          static_cast<std::int64_t>(currentTimeSeconds()));
    if (!rows.empty())
        addOrUpdateDomainItem(rows);
    deleteDoaminsNoItems();
}

} // namespace Ovelin
