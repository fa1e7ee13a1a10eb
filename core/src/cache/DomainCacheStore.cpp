#include "cache/DomainCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <tuple>

namespace Ovelin {

DomainCacheStore::DomainCacheStore(Vault* owner)
    : IVaultManager(owner), vaultUuid(owner ? owner->getUuid() : std::string()),
      teamId(owner ? owner->getTeamId() : std::string()) {}

std::string DomainCacheStore::getDomainItem(const std::string& domain) {
    try {
        const auto rows = CacheSupport::settingsDatabase().executor_bind_ret<std::string>(
            "SELECT items_uuid FROM cache_mgr_domains_data WHERE domain = ? AND vault_uuid = ? AND team_id = "
            "?",
            std::make_tuple(domain, vaultUuid, teamId));
        if (!rows.empty())
            return rows.front();
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::DomainCacheStore::getDomainItem", e.what());
    }
    return "[]";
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
    try {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            "REPLACE INTO cache_mgr_domains_data (domain, items_uuid, vault_uuid, team_id, updated_at) "
            "VALUES (?, ?, ?, ?, ?);",
            rows);
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::DomainCacheStore::addOrUpdateDomainItem", e.what());
        return false;
    }
}

bool DomainCacheStore::deleteDoaminsNoItems() {
    try {
        CacheSupport::settingsDatabase().executor_simple(
            "DELETE FROM cache_mgr_domains_data WHERE items_uuid = '[]'");
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::DomainCacheStore::deleteDoaminsNoItems", e.what());
        return false;
    }
}

bool DomainCacheStore::deleteVaultDomainData(const std::string& uuid) {
    try {
        CacheSupport::settingsDatabase().executor_bind_single(
            "DELETE FROM cache_mgr_domains_data WHERE vault_uuid = ? AND team_id = ?;",
            std::make_tuple(uuid, teamId));
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::DomainCacheStore::deleteVaultDomainData", e.what());
        return false;
    }
}

CacheListMap DomainCacheStore::getDomainDataForItems(const std::vector<std::string>& itemUuids) {
    CacheListMap map;
    if (itemUuids.empty() || !readerTarget)
        return map;
    const bool hostName = CacheSupport::matchesHostName();
    std::string error;
    CacheSupport::forEachChunk(itemUuids, [&](const std::vector<std::string>& part) {
        const std::string sql = "SELECT item_uuid, value FROM itemfield WHERE item_uuid IN " +
                                CacheSupport::inList(part.size()) +
                                " AND value != '' AND deleted = 0 AND type = 'url';";
        readerTarget->executeRead([&](sqlite3* db) {
            SqlStatement select(db, sql);
            select.bindTexts(1, part);
            if (!select.ok()) {
                error = select.errorMessage();
                return;
            }
            while (select.step())
                CacheSupport::addItemForUrl(map, select.text(0), select.text(1), hostName);
        });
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
