#pragma once

#include "items/ItemMeta.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class ItemManager;
class Vault;

// The few item-store statements the item commands need that the item store
// does not offer itself. Each runs under the vault's read or write access.
class ItemStoreQueries {
public:
    ItemStoreQueries() = delete;

    // The rows of the listed items that are not deleted (only the active ones
    // with onlyActive), read in slices so that a list of any length stays
    // within the statement's parameter limit.
    static std::vector<std::unique_ptr<ItemMeta>>
    metasForUuids(const ItemManager& items, const std::vector<std::string>& uuids, bool onlyActive);
    // Sorted uuids of the active items that have a live passkey.
    static std::vector<std::string> passkeyItemUuids(Vault& vault);
    // Sorted uuids of the active items with at least one live attachment.
    static std::vector<std::string> attachmentItemUuids(Vault& vault);
    // Sorted uuids of the active items.
    static std::vector<std::string> activeItemUuids(Vault& vault);
    // Clears usage_count and last_used of every live item that was used.
    // False when the statement could not run (a closed or read-only vault).
    static bool resetUsageCountOfAllItems(Vault& vault, std::int64_t now);
};

} // namespace Ovelin
