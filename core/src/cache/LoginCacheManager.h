#pragma once

#include "cache/CacheManager.h"

namespace Ovelin {

// The login cache of one vault: whether a login for a web domain is already
// saved and which of the domain's items carry a user name, answered from the
// domain and item credential tables. Its initCache starts the fill that
// rebuilds all four cache tables of the vault. A domain is the text the
// domain table is keyed by (a URL's host or registrable domain), used as given.
class LoginCacheManager : public CacheManager {
public:
    static constexpr const char* kTimestampKey = "login_cache_last_updated_at";

    LoginCacheManager(Vault* owner, std::string vaultUuid, std::string teamId);
    ~LoginCacheManager() override;

    int getMatchingItems(const std::string& domain, std::string_view userName,
                         std::string_view password) override;
    bool isPasswordSavedForDomain(const std::string& domain, std::string_view password) override;
    bool initCache() override;
    void onFillDone(std::string result) override;
    std::uint64_t getLastUpdatedAt() override;

    std::vector<std::string> getItemsForDomainAndUsername(const std::string& domain,
                                                          std::string_view userName);
    // Drops this vault's domain rows and sets the fill timestamp to value, so
    // that the next fill files every live item again under the current
    // matching mode. Other vaults' rows stay, so resetting the vaults one
    // after the other never loses rows a finished fill already wrote.
    void resetDomainCache(std::uint64_t value);
    void resetCache(std::uint64_t value) { resetDomainCache(value); }
};

} // namespace Ovelin
