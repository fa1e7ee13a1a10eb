#pragma once

#include "cache/CacheTypes.h"
#include "cache/DomainCacheStore.h"
#include "cache/ItemCacheStore.h"
#include "cache/PackageCacheStore.h"
#include "cache/PasskeyCacheStore.h"
#include "commands/ThreadWorker.h"
#include "vault/IVaultManager.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

class IPasskeyCacheStore;

// Base of a vault's autofill lookup caches. It owns one store of each of the
// four cache tables, fills them in the background from the vault's items
// (incrementally since the last successful fill), keeps them current when
// items change and drops a vault's rows when the vault goes. All managers of
// all vaults write the same four tables, each row tagged with its vault and
// team, so it does not matter which of a vault's managers writes them.
class CacheManager : public ThreadWorker, public IVaultManager {
public:
    ~CacheManager() override;

    // Credential match level on the key (a domain or a package name): 0 none,
    // 1 some item holds the user name, 2 one item holds user name and password.
    virtual int getMatchingItems(const std::string& key, std::string_view userName,
                                 std::string_view password) = 0;
    virtual bool isPasswordSavedForDomain(const std::string& key, std::string_view password) = 0;
    // Reads the fill timestamp and starts the background fill.
    virtual bool initCache() = 0;
    // Completion of the background fill: the empty text is success.
    virtual void onFillDone(std::string result) = 0;
    virtual std::uint64_t getLastUpdatedAt() = 0;

    std::uint64_t readTimestamp(const std::string& key);
    bool storeTimestamp(const std::string& key, std::uint64_t value);
    bool createTables();
    bool clear(const std::vector<std::string>& tables);
    // The vault's rows in all four tables, within this manager's team; true
    // when all four deletes worked.
    bool deleteVaultData(const std::string& vaultUuid);
    bool removeVault(const std::string& vaultUuid) { return deleteVaultData(vaultUuid); }

    // The background fill: "" on success, "ERROR" otherwise.
    std::string fillCacheFromDB();
    bool saveCacheData(CacheItemMap& items, CacheListMap& packages, CacheListMap& domains,
                       const std::vector<PasskeyCacheData>& passkeys);

    void updateCacheForItems(const std::vector<std::string>& itemUuids);
    void removeItemsFromCache(const std::vector<std::string>& itemUuids);
    void refreshCacheForItems(const std::vector<std::string>& itemUuids);
    // Takes the item out of the domains of URLs an update replaced.
    void removeItemFromDomains(const std::string& itemUuid, const std::vector<std::string>& urls);
    void removeItemUrls(const std::string& itemUuid, const std::vector<std::string>& urls) {
        removeItemFromDomains(itemUuid, urls);
    }

    // Single passkeys.
    bool updatePasskeyCacheForItem(const std::string& itemUuid);
    bool removePasskeyFromCache(const std::string& passkeyUuid);
    IPasskeyCacheStore& passkeyCacheStore() { return passkeyStore; }
    std::vector<PasskeyCacheEntry> getMatchingItemsForRelyingPartyID(const std::string& relyingPartyId) {
        return passkeyStore.getMatchingItemsForRelyingPartyID(relyingPartyId);
    }
    std::vector<PasskeyCacheEntry> getMatchingItemsForCredentialID(const std::string& credentialId) {
        return passkeyStore.getMatchingItemsForCredentialID(credentialId);
    }

    const std::string& getVaultUuid() const { return vaultUuid; }
    const std::string& getTeamId() const { return teamId; }

protected:
    CacheManager(Vault* owner, std::string vaultUuid, std::string teamId);

    // The shared shapes of initCache and onFillDone under the class's key.
    bool startFill(const std::string& timestampKey);
    void finishFill(const std::string& timestampKey, const std::string& result);

    // Lower bound of the incremental fill, Unix seconds.
    std::atomic<std::uint64_t> lastUpdateTime{0};
    std::string vaultUuid;
    std::string teamId;
    PackageCacheStore packageStore;
    DomainCacheStore domainStore;
    PasskeyCacheStore passkeyStore;
    ItemCacheStore itemStore;
};

} // namespace Ovelin
