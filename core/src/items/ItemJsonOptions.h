#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// How the item JSON writer renders an item; the writers only read it.
struct ItemJsonOptions {
    bool plainValues = false;
    bool skipHistory = false;
    bool withFavUrl = false;
    // Set by some item commands for their own use; the writers ignore it.
    std::string text;
    // The organisation's password expiry in days; 0 or less means none.
    std::int32_t expiryDays = -1;
    bool useComplianceRules = true;
    // Password expiry in seconds per website domain or host.
    std::unordered_map<std::string, std::int64_t> domainExpiry;
};

} // namespace Ovelin
