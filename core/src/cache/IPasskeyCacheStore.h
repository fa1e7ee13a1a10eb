#pragma once

#include "cache/CacheTypes.h"

#include <string>
#include <vector>

namespace Ovelin {

// The passkey lookups the passkey commands and the authenticator use. Each
// reads the rows of every vault and team.
class IPasskeyCacheStore {
public:
    virtual std::vector<PasskeyCacheEntry>
    getMatchingItemsForRelyingPartyID(const std::string& relyingPartyId) = 0;
    virtual std::vector<PasskeyCacheEntry>
    getMatchingItemsForCredentialID(const std::string& credentialId) = 0;
    virtual std::vector<PasskeyCacheEntry> getAllCachedPasskeys() = 0;

protected:
    ~IPasskeyCacheStore() = default;
};

} // namespace Ovelin
