#include "cache/LoginCacheManager.h"

namespace Ovelin {

LoginCacheManager::LoginCacheManager(Vault* owner, std::string vaultUuid, std::string teamId)
    : CacheManager(owner, std::move(vaultUuid), std::move(teamId)) {}

LoginCacheManager::~LoginCacheManager() {
    // No completion may reach onFillDone once this class is gone.
    stopTasks();
}

int LoginCacheManager::getMatchingItems(const std::string& domain, std::string_view userName,
                                        std::string_view password) {
    return itemStore.getCredentialMatchLevel(userName, password, domainStore.getDomainItem(domain));
}

bool LoginCacheManager::isPasswordSavedForDomain(const std::string& domain, std::string_view password) {
    return itemStore.isPasswordUsedInItems(password, domainStore.getDomainItem(domain));
}

bool LoginCacheManager::initCache() {
    return startFill(kTimestampKey);
}

void LoginCacheManager::onFillDone(std::string result) {
    finishFill(kTimestampKey, result);
}

std::uint64_t LoginCacheManager::getLastUpdatedAt() {
    return readTimestamp(kTimestampKey);
}

std::vector<std::string> LoginCacheManager::getItemsForDomainAndUsername(const std::string& domain,
                                                                         std::string_view userName) {
    return itemStore.getItemsUUIDWithUserName(userName, domainStore.getDomainItem(domain));
}

void LoginCacheManager::resetDomainCache(std::uint64_t value) {
    domainStore.deleteVaultDomainData(vaultUuid);
    storeTimestamp(kTimestampKey, value);
}

} // namespace Ovelin
