#pragma once

#include "cache/CacheManager.h"

namespace Ovelin {

// The Android package cache of one vault: whether a login for an app's
// package name is already saved and which of the package's items carry a
// user name. Package names are compared exactly.
class AutoFillPkgCacheMgr : public CacheManager {
public:
    static constexpr const char* kTimestampKey = "pkg_cache_last_updated_at";

    AutoFillPkgCacheMgr(Vault* owner, std::string vaultUuid, std::string teamId);
    ~AutoFillPkgCacheMgr() override;

    int getMatchingItems(const std::string& packageName, std::string_view userName,
                         std::string_view password) override;
    bool isPasswordSavedForDomain(const std::string& packageName, std::string_view password) override;
    bool initCache() override;
    void onFillDone(std::string result) override;
    std::uint64_t getLastUpdatedAt() override;

    std::vector<std::string> getItemsForPackageAndUsername(const std::string& packageName,
                                                           std::string_view userName);
};

} // namespace Ovelin
