#pragma once

#include "cache/CacheManager.h"

namespace Ovelin {

// The passkey cache of one vault. Its store is the one the passkey commands
// query (through the master primary vault's manager); it keeps single
// passkeys current after a save or a trash, and its initCache runs the
// shared fill, which always rewrites every live passkey.
class PasskeyCacheManager : public CacheManager {
public:
    static constexpr const char* kTimestampKey = "passkey_cache_last_updated_at";

    PasskeyCacheManager(Vault* owner, std::string vaultUuid, std::string teamId);
    ~PasskeyCacheManager() override;

    // Credential questions are not a passkey cache's to answer.
    int getMatchingItems(const std::string&, std::string_view, std::string_view) override { return 0; }
    bool isPasswordSavedForDomain(const std::string&, std::string_view) override { return true; }
    bool initCache() override;
    void onFillDone(std::string result) override;
    std::uint64_t getLastUpdatedAt() override;
};

} // namespace Ovelin
