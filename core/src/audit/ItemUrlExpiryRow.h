#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// One password field of a live item with the item's first web address: what
// the expiry of that password is computed from.
struct ItemUrlExpiryRow {
    std::string item_uuid;
    // The item's first non-deleted, non-empty url field; empty when it has none.
    std::string url;
    // Last change of the password, seconds since 1970.
    std::int64_t value_updated_at = 0;
    // The field's own expiry period in seconds; 0 for none.
    std::int64_t expiry = 0;
};

// Registrable domain or host name -> expiry period in seconds; 0 means the
// website's rule sets no period of its own.
using DomainExpiryMap = std::unordered_map<std::string, std::uint64_t>;

} // namespace Ovelin
