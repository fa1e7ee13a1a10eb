#include "cache/CacheManager.h"

#include "cache/CacheSupport.h"
#include "security/AuxSchema.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Ovelin {

namespace {

constexpr const char* kCacheTables[] = {"cache_mgr_items_data", "cache_mgr_packages_data",
                                        "cache_mgr_domains_data", "cache_mgr_passkey_data"};

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

CacheManager::CacheManager(Vault* owner, std::string vaultUuid, std::string teamId)
    : IVaultManager(owner), vaultUuid(std::move(vaultUuid)), teamId(std::move(teamId)), packageStore(owner),
      domainStore(owner), passkeyStore(owner), itemStore(owner) {}

CacheManager::~CacheManager() {
    // A fill still running reads the stores and texts below: let it end first.
    stopTasks();
}

std::uint64_t CacheManager::readTimestamp(const std::string& key) {
    return SecureSettings::instance().getUInt64ValueForKey(key, 0, vaultUuid, teamId);
}

bool CacheManager::storeTimestamp(const std::string& key, std::uint64_t value) {
    lastUpdateTime.store(value);
    return SecureSettings::instance().setUInt64ValueForKey(key, value, vaultUuid, teamId);
}

bool CacheManager::createTables() {
    try {
        CacheSupport::settingsDatabase().createTables(cacheManagerCreateQueries());
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::CacheManager::createTables", e.what());
        return false;
    }
}

bool CacheManager::clear(const std::vector<std::string>& tables) {
    try {
        for (const std::string& table : tables) {
            // Table names are written into the statement, so only the cache's own are accepted.
            if (std::find(std::begin(kCacheTables), std::end(kCacheTables), table) == std::end(kCacheTables))
                throw std::invalid_argument("not a cache table: " + table);
            CacheSupport::settingsDatabase().executor_simple("DELETE FROM " + table);
        }
        return true;
    } catch (const std::exception& e) {
        CacheSupport::logDebug("Ovelin::CacheManager::clear", e.what());
        return false;
    }
}

bool CacheManager::deleteVaultData(const std::string& uuid) {
    const bool domains = domainStore.deleteVaultDomainData(uuid);
    const bool items = itemStore.deleteVaultItemData(uuid);
    const bool packages = packageStore.deleteVaultPackageData(uuid);
    const bool passkeys = passkeyStore.deleteVaultPasskeyData(uuid);
    return domains && items && packages && passkeys;
}

bool CacheManager::startFill(const std::string& timestampKey) {
    const std::uint64_t since = readTimestamp(timestampKey);
    lastUpdateTime.store(since);
    if (since == 0)
        createTables();
    runAsync(&CacheManager::fillCacheFromDB, [this](const std::string& result) { onFillDone(result); });
    return true;
}

void CacheManager::finishFill(const std::string& timestampKey, const std::string& result) {
    if (result.empty())
        storeTimestamp(timestampKey, currentTimeSeconds());
}

std::string CacheManager::fillCacheFromDB() {
    const bool hostName = CacheSupport::matchesHostName();
    const std::string since = std::to_string(lastUpdateTime.load());
    const std::string sql =
        "SELECT DISTINCT itemfield.item_uuid,itemfield.type,itemfield.hash,itemfield.value FROM itemfield "
        "INNER JOIN item ON itemfield.item_uuid = item.uuid WHERE itemfield.value != ''  AND "
        "itemfield.deleted = 0  AND itemfield.type IN ('username', 'email', 'password', 'url', '.Android#') "
        "AND item.trashed = 0 AND item.deleted = 0 AND item.archived = 0 AND (item.updated_at > " +
        since + " OR item.field_updated_at > " + since + ");";

    CacheItemMap items;
    CacheListMap packages;
    CacheListMap domains;
    std::string error;
    if (readerTarget) {
        readerTarget->executeRead([&](sqlite3* db) {
            SqlStatement select(db, sql);
            if (!select.ok()) {
                error = select.errorMessage();
                return;
            }
            while (select.step()) {
                const std::string uuid = select.text(0);
                const std::string type = select.text(1);
                const std::string hash = select.text(2);
                std::unique_ptr<CacheItemData>& entry = items[uuid];
                if (!entry)
                    entry = std::make_unique<CacheItemData>();
                if (type == "username" || type == "email") {
                    if (!hash.empty())
                        entry->usernameHashes.push_back(hash);
                } else if (type == "password") {
                    // Only the hash is read; a password value never leaves the vault.
                    if (!hash.empty())
                        entry->passwordHashes.push_back(hash.substr(0, 5));
                } else if (type == ".Android#") {
                    const std::string package = select.text(3);
                    if (!package.empty())
                        CacheSupport::appendItem(packages, package, uuid);
                } else if (type == "url") {
                    CacheSupport::addItemForUrl(domains, uuid, select.text(3), hostName);
                }
            }
        });
    }
    if (!error.empty())
        CacheSupport::logDebug("CacheManager", "Error preparing fillCacheFromDB query " + error);

    if (!items.empty() && !saveCacheData(items, packages, domains, {}))
        return "ERROR";
    if (!passkeyStore.removePasskeyDataForUnavailableItems() || !passkeyStore.fillPasskeyCacheFromDB())
        return "ERROR";
    return "";
}

bool CacheManager::saveCacheData(CacheItemMap& items, CacheListMap& packages, CacheListMap& domains,
                                 const std::vector<PasskeyCacheData>& passkeys) {
    std::vector<ItemCacheRow> itemRows;
    for (const auto& [uuid, data] : items) {
        nlohmann::json users = nlohmann::json::array();
        nlohmann::json passwords = nlohmann::json::array();
        if (data) {
            users = data->usernameHashes;
            passwords = data->passwordHashes;
        }
        itemRows.emplace_back(uuid, vaultUuid, teamId, users.dump(), passwords.dump(), now());
    }
    // The stored lists are read, merged and written back under one lock, so
    // that a fill and an item write cannot drop each other's uuids.
    std::lock_guard guard(CacheSupport::mergeMutex());
    std::vector<PackageCacheRow> packageRows;
    for (const auto& [package, list] : packages)
        packageRows.emplace_back(package, packageStore.addItemsToPackage(package, list.dump()), vaultUuid,
                                 teamId, now());
    std::vector<DomainCacheRow> domainRows;
    for (const auto& [domain, list] : domains)
        domainRows.emplace_back(domain, domainStore.addItemsToDomain(domain, list.dump()), vaultUuid, teamId,
                                now());
    return itemStore.addCacheItem(itemRows) && packageStore.addOrUpdatePackageItem(packageRows) &&
           domainStore.addOrUpdateDomainItem(domainRows) &&
           passkeyStore.addOrUpdatePasskeyCacheData(passkeys);
}

void CacheManager::updateCacheForItems(const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty())
        return;
    CacheItemMap items;
    itemStore.getItemsCacheData(itemUuids, items);
    CacheListMap packages = packageStore.getPkgDataForItems(itemUuids);
    CacheListMap domains = domainStore.getDomainDataForItems(itemUuids);
    const std::vector<PasskeyCacheData> passkeys = passkeyStore.getPasskeysDataForItems(itemUuids);
    // An item with a URL or package but no credential field is still filed
    // under its site, as the fill files it.
    if (!items.empty() || !passkeys.empty() || !packages.empty() || !domains.empty())
        saveCacheData(items, packages, domains, passkeys);
}

void CacheManager::removeItemsFromCache(const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty())
        return;
    const CacheListMap packages = packageStore.getPkgDataForItems(itemUuids);
    const CacheListMap domains = domainStore.getDomainDataForItems(itemUuids);
    itemStore.removeCacheItem(itemUuids);
    {
        std::lock_guard guard(CacheSupport::mergeMutex());
        std::vector<PackageCacheRow> packageRows;
        for (const auto& [package, list] : packages)
            packageRows.emplace_back(package, packageStore.removeItemsFromPackage(package, list.dump()),
                                     vaultUuid, teamId, now());
        std::vector<DomainCacheRow> domainRows;
        for (const auto& [domain, list] : domains)
            domainRows.emplace_back(domain, domainStore.removeItemsFromDomain(domain, list.dump()), vaultUuid,
                                    teamId, now());
        if (!packageRows.empty())
            packageStore.addOrUpdatePackageItem(packageRows);
        if (!domainRows.empty())
            domainStore.addOrUpdateDomainItem(domainRows);
    }
    passkeyStore.removePasskeyDataForItems(itemUuids);
    domainStore.deleteDoaminsNoItems();
    packageStore.deletePkgWithNoItems();
}

void CacheManager::refreshCacheForItems(const std::vector<std::string>& itemUuids) {
    removeItemsFromCache(itemUuids);
    updateCacheForItems(itemUuids);
}

void CacheManager::removeItemFromDomains(const std::string& itemUuid, const std::vector<std::string>& urls) {
    domainStore.removeItemFromDomains(itemUuid, urls);
}

bool CacheManager::updatePasskeyCacheForItem(const std::string& itemUuid) {
    return passkeyStore.addOrUpdatePasskeyCacheData(passkeyStore.getPasskeysDataForItems({itemUuid}));
}

bool CacheManager::removePasskeyFromCache(const std::string& passkeyUuid) {
    return passkeyStore.removePasskeyDataForUUID(passkeyUuid);
}

} // namespace Ovelin
