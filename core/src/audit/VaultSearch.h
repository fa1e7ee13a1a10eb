#pragma once

#include "items/ItemMeta.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;
struct ItemListOptions;

// The search of one vault for the item commands: the request's view (a
// category, a folder, the trash, an audit group, the identical passwords...)
// narrows the items first, then the search text is matched within them.
class VaultSearch {
public:
    VaultSearch() = delete;

    // The rows (deleted ones left out) that match. Throws std::runtime_error
    // when the view's parameter is missing from the data.
    static std::vector<std::unique_ptr<ItemMeta>>
    getSearchItemMetas(Vault& vault, const ItemListOptions& request, const nlohmann::json& data);
};

} // namespace Ovelin
