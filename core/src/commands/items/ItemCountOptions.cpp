#include "commands/items/ItemCountOptions.h"

namespace Ovelin {

ItemCountOptions::ItemCountOptions(const nlohmann::json& data, bool multi)
    : filter(data.value("filter", std::string())), multiVault(multi),
      shouldCount(data.value("SHOULD_COUNT", false)),
      countFor(data.value("count_for", nlohmann::json::array())) {
    if (countFor.is_null() || ((countFor.is_object() || countFor.is_array()) && countFor.empty()))
        countFor = nlohmann::json::array({"all"});

    all = wants("all");
    favorites = all || wants("favorites");
    trash = all || wants("trash");
    archived = all || wants("archived");
    wearable = all || wants("wearable");
    totp = all || wants("totp");
    attachment = all || wants("attachment");
    categories = all || wants("categories");
    passkey = all || wants("passkey");
    audit = all || wants("audit");

    excluded = audit || wants("excluded");
    twoFA = audit || wants("twoFA");
    passkeySupported = audit || wants("passkey_supported");
    pwned = audit || wants("pwned");
    breached = audit || wants("breached");
    weak = audit || wants("weak");
    expired = audit || wants("expired");
    nonCompliant = audit || wants("non_compliant");
    excellent = audit || wants("excellent");
    totalItems = audit || wants("total_items");
    identical = audit || wants("identical");
    olderThan = audit || wants("olderthan");
    expiring = audit || wants("expiring");
}

bool ItemCountOptions::wants(const std::string& name) const {
    if (countFor.is_string())
        return countFor.get_ref<const std::string&>() == name;
    if (countFor.is_array() || countFor.is_object()) {
        for (const auto& element : countFor)
            if (element.is_string() && element.get_ref<const std::string&>() == name)
                return true;
    }
    return false;
}

} // namespace Ovelin
