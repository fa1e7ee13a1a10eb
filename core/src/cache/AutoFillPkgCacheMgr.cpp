#include "cache/AutoFillPkgCacheMgr.h"

namespace Ovelin {

AutoFillPkgCacheMgr::AutoFillPkgCacheMgr(Vault* owner, std::string vaultUuid, std::string teamId)
    : CacheManager(owner, std::move(vaultUuid), std::move(teamId)) {}

AutoFillPkgCacheMgr::~AutoFillPkgCacheMgr() {
    stopTasks();
}

int AutoFillPkgCacheMgr::getMatchingItems(const std::string& packageName, std::string_view userName,
                                          std::string_view password) {
    return itemStore.getCredentialMatchLevel(userName, password, packageStore.getPackageItem(packageName));
}

bool AutoFillPkgCacheMgr::isPasswordSavedForDomain(const std::string& packageName,
                                                   std::string_view password) {
    return itemStore.isPasswordUsedInItems(password, packageStore.getPackageItem(packageName));
}

bool AutoFillPkgCacheMgr::initCache() {
    return startFill(kTimestampKey);
}

void AutoFillPkgCacheMgr::onFillDone(std::string result) {
    finishFill(kTimestampKey, result);
}

std::uint64_t AutoFillPkgCacheMgr::getLastUpdatedAt() {
    return readTimestamp(kTimestampKey);
}

std::vector<std::string> AutoFillPkgCacheMgr::getItemsForPackageAndUsername(const std::string& packageName,
                                                                            std::string_view userName) {
    return itemStore.getItemsUUIDWithUserName(userName, packageStore.getPackageItem(packageName));
}

} // namespace Ovelin
