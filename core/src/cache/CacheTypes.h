#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// The hashes one item contributes to the credential cache: whole SHA-1 hex
// digests of its user names and e-mails, and five-character prefixes of its
// password hashes.
struct CacheItemData {
    std::vector<std::string> usernameHashes;
    std::vector<std::string> passwordHashes;
};

// Item uuid -> its hashes.
using CacheItemMap = std::unordered_map<std::string, std::unique_ptr<CacheItemData>>;
// Domain or package name -> JSON array of item uuid strings (a uuid may repeat).
using CacheListMap = std::unordered_map<std::string, nlohmann::json>;

// item_uuid, vault_uuid, team_id, username_hashes, password_hashes, updated_at
using ItemCacheRow =
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::int64_t>;
// domain, items_uuid, vault_uuid, team_id, updated_at
using DomainCacheRow = std::tuple<std::string, std::string, std::string, std::string, std::int64_t>;
// package, items_uuid, vault_uuid, team_id, updated_at
using PackageCacheRow = std::tuple<std::string, std::string, std::string, std::string, std::int64_t>;

// One live passkey as read from a vault. domains: its associated domains in
// order, then its relying-party id.
struct PasskeyCacheData {
    std::vector<std::string> domains;
    std::string uuid;
    std::string item_uuid;
    std::string credential_id;
    std::string user_display_name;
    std::string user_handle;
    std::int64_t updated_at = 0;
};

// One row of the passkey cache table, in column order.
struct PasskeyCacheEntry {
    std::string team_id;
    std::string vault_uuid;
    std::string uuid;
    std::string item_uuid;
    std::string credential_id;
    std::string relying_party_id;
    std::string user_display_name;
    std::string user_handle;
    std::int64_t updated_at = 0;
};

} // namespace Ovelin
