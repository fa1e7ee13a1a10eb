#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// What a list or search request asks to see, read once from the command data.
// Data that is not an object fails with the JSON library's type error.
struct ItemListOptions {
    ItemListOptions(const nlohmann::json& data, bool multiVault);

    std::string filter;
    std::string searchText;
    std::int32_t options = -1;
    bool countOnly = false;
    // The optional columns: asked for by the mere presence of their key.
    bool urlKey = false;
    bool totpOnly = false;
    bool passkeyKey = false;
    bool attachmentKey = false;
    bool weakFilter = false;
    bool expiringFilter = false;
    bool multiVault = false;
    bool includeTrashedArchived = false;
};

} // namespace Ovelin
