#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

// Which counts a list or search request wants, read from its "count_for":
// "all", a view name, "audit" (every audit view) or "folders". An absent,
// null or empty "count_for" means "all".
struct ItemCountOptions {
    ItemCountOptions(const nlohmann::json& data, bool multiVault);

    bool wants(const std::string& name) const;
    bool wantsFolders() const { return wants("all") || wants("folders"); }

    std::vector<std::string> expiryBuckets{"expire-tomorrow", "expire-week", "expiring-soon"};
    std::vector<std::string> ageBuckets{"old-3y", "old-1y-3y", "old-6m-12m", "old-3m-6m"};
    std::string filter;
    bool multiVault = false;
    bool shouldCount = false;
    bool isSearch = false;

    bool all = false;
    bool favorites = false;
    bool trash = false;
    bool archived = false;
    bool wearable = false;
    bool totp = false;
    bool passkeySupported = false;
    bool passkey = false;
    bool attachment = false;
    bool categories = false;
    bool identical = false;
    bool olderThan = false;
    bool expiring = false;
    bool audit = false;
    bool excluded = false;
    bool twoFA = false;
    bool pwned = false;
    bool breached = false;
    bool weak = false;
    bool expired = false;
    bool nonCompliant = false;
    bool excellent = false;
    bool withPassword = true;
    bool totalItems = false;

    nlohmann::json countFor;
};

} // namespace Ovelin
