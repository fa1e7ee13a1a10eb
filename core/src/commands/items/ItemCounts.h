#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// The view counts of one vault or of every listed vault together, as the
// sidebar and the audit views show them.
struct ItemCounts {
    std::unordered_map<std::string, std::int32_t> categories;
    std::unordered_map<std::string, std::int32_t> folders;
    std::unordered_map<std::string, std::int32_t> expiring;
    std::unordered_map<std::string, std::int32_t> olderThan;

    std::int32_t total = 0;
    std::int32_t favorites = 0;
    std::int32_t trash = 0;
    std::int32_t archived = 0;
    std::int32_t totp = 0;
    std::int32_t attachment = 0;
    std::int32_t weak = 0;
    std::int32_t identical = 0;
    std::int32_t uncategorized = 0;
    std::int32_t excluded = 0;
    std::int32_t wearable = 0;
    std::int32_t pwned = 0;
    std::int32_t expired = 0;
    std::int32_t breached = 0;
    std::int32_t twoFA = 0;
    std::int32_t passkeySupported = 0;
    std::int32_t passkey = 0;
    std::int32_t nonCompliant = 0;
    std::int32_t excellent = 0;
    std::int32_t withPassword = 0;
    // Set once for all vaults together, never summed.
    std::int32_t userItems = 0;

    // Adds every map entry key by key and every counter but userItems.
    void add(const ItemCounts& other);

    // 100 minus the audit penalties as shares of the items with a password and
    // 5 points for every step the vault password falls short of the strongest.
    static float healthScore(const ItemCounts& counts, float strength, std::int32_t identical);
};

} // namespace Ovelin
