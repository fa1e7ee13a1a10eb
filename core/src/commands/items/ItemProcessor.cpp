#include "commands/items/ItemProcessor.h"

#include "commands/CommandRouter.h"
#include "commands/items/ItemCommandServices.h"
#include "foundation/CommandException.h"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

namespace Ovelin {

namespace {

constexpr std::array<std::string_view, 11> kBulkActions = {
    "move_trash",           "move_archived",         "update_fav",
    "restore_from_trash",   "restore_from_archived", "update_autosubmit",
    "change_item_category", "exclude_item_audit",    "include_item_audit",
    "delete_from_trash",    "add_tags_item_list"};

constexpr std::array<std::string_view, 16> kSingleItemActions = {"duplicate_item",
                                                                 "get_item",
                                                                 "get_webform",
                                                                 "get_first_field_value",
                                                                 "get_totp",
                                                                 "add_recent",
                                                                 "update_webform",
                                                                 "update_wearable",
                                                                 "restore_history_field",
                                                                 "get_item_wearable",
                                                                 "get_item_field_history",
                                                                 "get_item_autofill_only",
                                                                 "add_new_field",
                                                                 "add_or_update_totp_field",
                                                                 "delete_value_from_history",
                                                                 "stop_passkey_suggestion"};

using DataHandler = nlohmann::json (*)(const nlohmann::json& data);

// Actions answered by a handler of the data alone, in routing order.
const std::vector<std::pair<std::string_view, DataHandler>>& dataHandlers() {
    static const std::vector<std::pair<std::string_view, DataHandler>> table = {
        {"all_count", &ItemProcessor::getAllCounts},
        {"count", &ItemProcessor::getCount},
        {"clear_recent_all", &ItemProcessor::clearRecentAll},
        {"get_field_value_from_identity", &ItemProcessor::getFieldValueFromIdentity},
        {"get_most_used_field", &ItemProcessor::getMostUsedFieldValues},
        {"create_item", &ItemProcessor::createItem},
        {"check_update", &ItemProcessor::checkItemUpdate},
        {"update", &ItemProcessor::updateItem},
        {"update_fields_only", &ItemProcessor::updateItemFieldsOnly},
        {"add", &ItemProcessor::addItem},
        {"check_if_vp_as_item", &ItemProcessor::checkIfVaultPasswordAsItem},
        {"get_last_item_change", &ItemProcessor::getLastItemChange},
        {"get_last_itemfield_change", &ItemProcessor::getLastItemFieldChange},
        {"get_item_meta_with_uiud", &ItemProcessor::getItemMetaWithUuid},
        {"get_item_meta_list", &ItemProcessor::getItemMetaList},
        {"get_all_item_uuids", &ItemProcessor::getAllItemUuids},
        {"get_changed_items_for_ios_autofill", &ItemProcessor::getChangedItemsForIosAutofill},
        {"check_card_available_lite", &ItemProcessor::checkCardAvailableLite},
        {"get_domain_by_pkg_and_sha", &ItemProcessor::getDomainsByPackageAndSha},
        {"match_item_pkg_sha", &ItemProcessor::matchItemsForAndroidPackage},
        {"match_item_pkg_sha_username_password", &ItemProcessor::matchItemsForAndroidPackage},
        {"check_phishing", &ItemProcessor::checkPhishing},
        {"get_item_metas_by_url_and_credential", &ItemProcessor::getItemMetasByUrlAndCredential},
    };
    return table;
}

template <std::size_t N> bool inSet(const std::array<std::string_view, N>& set, const std::string& action) {
    for (const auto& entry : set)
        if (entry == action)
            return true;
    return false;
}

} // namespace

void ItemProcessor::bind(CommandRouter& router) {
    router.setProcessor("item", [](const std::string& action, const nlohmann::json& data) {
        return ItemProcessor::processCommand(action, data);
    });
    // The desktop list and its search reach the items through their own entry.
    router.setNativeListHandler([](const std::string& action, const std::string& dataText,
                                   const std::string& vaultSelector, const std::string& teamSelector) {
        return ItemProcessor::processItemNativeCommand(action, dataText, vaultSelector, teamSelector);
    });
}

bool ItemProcessor::isBulkItemAction(const std::string& action) {
    return inSet(kBulkActions, action);
}

bool ItemProcessor::isSingleItemAction(const std::string& action) {
    return inSet(kSingleItemActions, action);
}

nlohmann::json ItemProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "move_items_to_vault" || action == "copy_items_to_vault")
        return processsItemCopyMoveCommand(action, data);
    if (action == "list" || action == "search" || action == "search_count")
        return makeErrorResponse("Action Deprecated. Use Native List instead.", 0);
    if (isBulkItemAction(action))
        return processBulkItemAction(action, data);
    if (isSingleItemAction(action))
        return processSingleItemCommand(action, data);
    for (const auto& [name, handler] : dataHandlers())
        if (name == action)
            return handler(data);
    return makeErrorResponse("Unknown action for type 'item'.", 0);
}

nlohmann::json ItemProcessor::checkPhishing(const nlohmann::json& /*data*/) {
    return {{"is_phishing", false}, {"success", true}};
}

nlohmann::json ItemProcessor::getDomainsByPackageAndSha(const nlohmann::json& data) {
    const std::string packageName = data.value("android_package_name", std::string());
    const std::string packageKey = data.value("android_package_key", std::string());
    nlohmann::json domains = nlohmann::json::array();
    // Without an association checker nothing is associated with any app.
    if (auto found = ItemCommandServices::domainsForPackage(packageName, packageKey))
        for (const auto& domain : *found)
            domains.push_back(domain);
    return {{"domains", std::move(domains)}, {"success", true}};
}

} // namespace Ovelin
