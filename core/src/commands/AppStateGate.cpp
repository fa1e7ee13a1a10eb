#include "commands/AppStateGate.h"

#include "commands/AppStateExceptions.h"
#include "commands/Core.h"

#include <string>
#include <vector>

namespace Ovelin {

namespace {

// One row of a command table: a type and its actions; no actions means every
// action of the type (the empty one included).
struct CommandRow {
    std::string_view type;
    std::vector<std::string_view> actions;
};

using CommandTable = std::vector<CommandRow>;

bool matches(const CommandTable& table, std::string_view type, std::string_view action) {
    for (const CommandRow& row : table) {
        if (row.type != type)
            continue;
        if (row.actions.empty())
            return true;
        for (std::string_view candidate : row.actions) {
            if (candidate == action)
                return true;
        }
        return false;
    }
    return false;
}

const CommandTable kAlwaysAllowed = {
    {"utils", {}},
    {"backup", {"get_backupinfo"}},
    {"config", {"get_config", "validate_ovelin_data"}},
    {"generator", {"check_filesize", "get_recipe", "generate"}},
    {"master", {"should_show_mp_reminder"}},
};

const CommandTable kAllowedInStateNone = {
    {"config", {"config", "get_config"}},
    {"generator", {"get_recipe", "generate"}},
};

const CommandTable kAllowedWithoutData = {
    {"settings", {}},
    {"recovery", {}},
    {"wifisyncserver_type", {"server_synced_vaults_file"}},
    {"master", {"get_masterpassword_info"}},
    {"config", {"update_config", "get_config", "update_pincert"}},
    {"generator", {"generate_keyfile"}},
};

const CommandTable kAllowedWhenLockedClosed = {
    {"settings", {}},
    {"alert", {}},
    {"recovery", {}},
    {"generator", {"generate_keyfile"}},
    {"template", {"get_standard_categories"}},
    {"icon", {"create_icon_base64"}},
    {"config", {"get_config"}},
    {"vault", {"get_last_password_changed_meta"}},
    {"item", {"get_domain_by_pkg_and_sha", "match_item_pkg_sha_username_password"}},
    {"webauthn", {"fetch_cached_passkey_metadata", "validate_passkey_creation", "validate_passkey_signin"}},
    {"event", {"log_event"}},
};

const CommandTable kAllowedWhenPINLocked = {
    {"master", {"unlock_pin", "lock_closed"}},
    {"webauthn", {"fetch_cached_passkey_metadata", "validate_passkey_creation", "validate_passkey_signin"}},
};

const CommandTable kReadOnlyCommands = {
    {"master",
     {"validate_restore_vault", "validate_restore_by_derived_key", "get_derived_key_for_vault",
      "erase_vault"}},
    {"backup", {"backup_vault"}},
    {"vault", {"get_cloud_vault_location", "get_last_password_changed_meta"}},
    {"item",
     {"all_count",
      "search",
      "search_native",
      "search_count",
      "list",
      "list_native",
      "count",
      "get_item",
      "get_item_meta_with_uiud",
      "get_item_meta_list",
      "get_all_item_uuids",
      "get_item_autofill_only",
      "get_most_used_field",
      "get_webform",
      "get_item_field_history",
      "get_first_field_value",
      "get_totp",
      "get_item_wearable",
      "get_last_item_change",
      "get_last_itemfield_change",
      "get_changed_items_for_ios_autofill",
      "check_update",
      "get_item_metas_by_url_and_credential"}},
    {"icon",
     {"get_all_custom_icons", "get_icon", "get_fav_url_for_domain", "retry_all_favicons", "get_icon_base64"}},
    {"folder", {"list", "get_folder_names", "get_full_name_for_tag", "get_matching_tags"}},
    {"template",
     {"get_categories", "get_standard_categories", "get_templates", "get_all_templates",
      "get_custom_templates", "get_login_titles", "get_template"}},
    {"attachment", {"get_for_item", "get_data", "fetch_attachment"}},
    {"audit",
     {"get_audit_status", "check_pwned", "get_pwned_status", "exclude_item_audit", "include_item_audit"}},
};

} // namespace

bool isAlwaysAllowedCommand(std::string_view type, std::string_view action) {
    return matches(kAlwaysAllowed, type, action);
}

bool isAllowedInStateNone(std::string_view type, std::string_view action) {
    return matches(kAllowedInStateNone, type, action);
}

bool isAllowedWithoutData(std::string_view type, std::string_view action) {
    return matches(kAllowedWithoutData, type, action);
}

bool isAllowedWhenLockedClosed(std::string_view type, std::string_view action) {
    return matches(kAllowedWhenLockedClosed, type, action);
}

bool isAllowedWhenPINLocked(std::string_view type, std::string_view action) {
    return matches(kAllowedWhenPINLocked, type, action);
}

bool isReadOnlyCommand(std::string_view type, std::string_view action) {
    return matches(kReadOnlyCommands, type, action);
}

void checkAppStateForCommand(std::string_view type, std::string_view action) {
    checkAppStateForCommand(type, action, Core::instance().getAppState());
}

void checkAppStateForCommand(std::string_view type, std::string_view action, AppState state) {
    if (isAlwaysAllowedCommand(type, action))
        return;
    if (state == AppState::OPEN_UNLOCKED)
        return;

    const std::string message =
        std::string("App is not opened/configured/ready.") + "Current State : " + appStateToString(state);
    const std::string typeText(type);
    const std::string actionText(action);

    switch (state) {
    case AppState::CONFIGURED_BUT_NOT_OPENED:
        if (type == "item" && action == "get_item")
            throw AppConfiguredButNotOpenException(typeText, actionText, message);
        return;
    case AppState::LOCKED_CLOSED:
        if (!isAllowedWhenLockedClosed(type, action))
            throw AppLockedException(typeText, actionText, message);
        return;
    case AppState::DATA_DOES_NOT_EXIST:
        if (!isAllowedWithoutData(type, action))
            throw AppNoDataExistsException(typeText, actionText, message);
        return;
    case AppState::LOCKED_BY_PIN:
        if (!isAllowedWhenPINLocked(type, action))
            throw AppPINLockedException(typeText, actionText, message);
        return;
    case AppState::NONE:
        if (!isAllowedInStateNone(type, action))
            throw AppStateNoneException(typeText, actionText, message);
        return;
    default:
        // LOCKED_OPEN keeps the vaults open, so everything passes; so does
        // any state outside the list.
        return;
    }
}

} // namespace Ovelin
