#include "commands/items/ItemListOptions.h"

namespace Ovelin {

ItemListOptions::ItemListOptions(const nlohmann::json& data, bool multi)
    : filter(data.value("filter", std::string())), searchText(data.value("search_text", std::string())),
      options(data.value("options", std::int32_t{-1})), countOnly(data.value("COUNT_ONLY", false)),
      multiVault(multi), includeTrashedArchived(data.value("include_trashed_archived", false)) {
    if (data.is_object()) {
        urlKey = data.contains("url");
        totpOnly = data.contains("totp") || data.value("only_totp_items", false);
        passkeyKey = data.contains("passkey");
        attachmentKey = data.contains("attachment");
    }
    weakFilter = filter == "weak";
    expiringFilter = filter == "expiring";
}

} // namespace Ovelin
