#include "events/AnalyticsEvents.h"

#include "commands/TeamManager.h"
#include "events/AnalyticsManager.h"
#include "items/ItemManager.h"
#include "network/NetConfig.h"
#include "security/SecureSettings.h"
#include "vault/AttachmentManager.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace Ovelin {

namespace {

const std::set<std::string> kOnce = {"primary_vault_restored",
                                     "primary_vault_created",
                                     "autofill_used",
                                     "passkey_used",
                                     "shared_item",
                                     "shared_item_added",
                                     "personal_vault_added",
                                     "custom_category_added",
                                     "custom_template_added",
                                     "system_startup",
                                     "data_location_changed",
                                     "watch_enabled",
                                     "watch_unlock_enabled",
                                     "sidebar_count_enabled",
                                     "match_hostname",
                                     "website_icons",
                                     "hotkey_setup",
                                     "password_generator_used",
                                     "multiple_business_accounts",
                                     "be_extension_install_page_visited",
                                     "be_extension_installed",
                                     "be_audit_page_banner_interacted",
                                     "be_browser_foreground_no_extension",
                                     "be_browser_popup_installed",
                                     "be_browser_popup_skipped",
                                     "be_extension_uninstalled"};

const std::set<std::string> kEverytime = {"proxy_setup",
                                          "storage_connected",
                                          "biometric_unlock",
                                          "browser_extension",
                                          "items_count",
                                          "vaults_count",
                                          "passkeys_count",
                                          "totp_count",
                                          "attachment_count",
                                          "website_store_both",
                                          "compromised_checker_enabled",
                                          "cloud_connect_failed",
                                          "mpir_app_biometric_unlock_success",
                                          "mpir_app_master_password_entry",
                                          "mpir_app_master_password_skip",
                                          "mpir_app_view_password_requested",
                                          "mpir_app_post_password_view_entry",
                                          "mpir_app_reminder_disabled",
                                          "mpir_app_settings_clicked"};

const std::set<std::string> kImmediate = {"proxy_setup",
                                          "storage_connected",
                                          "primary_vault_restored",
                                          "primary_vault_created",
                                          "biometric_unlock",
                                          "browser_extension",
                                          "autofill_used",
                                          "cloud_connect_failed",
                                          "system_startup",
                                          "data_location_changed",
                                          "watch_enabled",
                                          "watch_unlock_enabled",
                                          "sidebar_count_enabled",
                                          "match_hostname",
                                          "website_icons",
                                          "hotkey_setup",
                                          "password_generator_used",
                                          "be_extension_install_page_visited",
                                          "be_extension_installed",
                                          "be_audit_page_banner_interacted",
                                          "be_browser_foreground_no_extension",
                                          "be_browser_popup_installed",
                                          "be_browser_popup_skipped",
                                          "be_extension_uninstalled",
                                          "be_extension_reinstall_notification"};

const std::set<std::string> kKeepNewest = {"items_count",
                                           "vaults_count",
                                           "passkeys_count",
                                           "totp_count",
                                           "attachment_count",
                                           "mpir_app_master_password_skip",
                                           "mpir_app_view_password_requested",
                                           "mpir_app_post_password_view_entry",
                                           "mpir_app_reminder_disabled",
                                           "mpir_app_settings_clicked"};

const std::set<std::string> kNeverRemoved = {"storage_connected", "browser_extension"};

bool isPrimaryUuid(const std::string& uuid) {
    return uuid == "primary" || uuid == "team-primary";
}

std::vector<std::string> sampleItems(Vault& vault) {
    std::vector<std::string> samples;
    if (vault.vaultSettings())
        samples = vault.vaultSettings()->getSampleItemUUIDs();
    std::sort(samples.begin(), samples.end());
    return samples;
}

std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}

AnalyticsEvents::CloudTypeLookup& cloudTypeLookup() {
    static AnalyticsEvents::CloudTypeLookup lookup;
    return lookup;
}

// None when the vault has no sync worker.
std::optional<std::int32_t> syncCloudType(const std::string& vaultUuid, const std::string& teamId) {
    AnalyticsEvents::CloudTypeLookup lookup;
    {
        std::lock_guard lock(lookupMutex());
        lookup = cloudTypeLookup();
    }
    return lookup ? lookup(vaultUuid, teamId) : std::nullopt;
}

} // namespace

void AnalyticsEvents::setCloudTypeLookup(CloudTypeLookup lookup) {
    std::lock_guard lock(lookupMutex());
    cloudTypeLookup() = std::move(lookup);
}

std::string AnalyticsEvents::eventFrequency(const std::string& name) {
    if (kOnce.count(name))
        return "once";
    if (kEverytime.count(name))
        return "everytime";
    return {};
}

bool AnalyticsEvents::isImmediateUploadEvent(const std::string& name) {
    return kImmediate.count(name) != 0;
}

const std::set<std::string>& AnalyticsEvents::keepNewestEventNames() {
    return kKeepNewest;
}

bool AnalyticsEvents::isKeepNewestEvent(const std::string& name) {
    return kKeepNewest.count(name) != 0;
}

const std::set<std::string>& AnalyticsEvents::neverRemovedEventNames() {
    return kNeverRemoved;
}

std::int32_t AnalyticsEvents::countBucket(std::int64_t count) {
    if (count == 0)
        return 0;
    static constexpr std::array<std::pair<std::int64_t, std::int32_t>, 13> steps = {{{5, 1},
                                                                                     {10, 2},
                                                                                     {15, 3},
                                                                                     {20, 4},
                                                                                     {25, 5},
                                                                                     {50, 6},
                                                                                     {100, 7},
                                                                                     {200, 8},
                                                                                     {400, 9},
                                                                                     {600, 10},
                                                                                     {800, 11},
                                                                                     {1000, 12},
                                                                                     {2000, 13}}};
    for (const auto& [upTo, value] : steps)
        if (count <= upTo)
            return value;
    return 14;
}

std::int32_t AnalyticsEvents::vaultCountBucket(std::int64_t count) {
    if (count == 0)
        return 0;
    if (count == 1)
        return 1;
    static constexpr std::array<std::pair<std::int64_t, std::int32_t>, 7> steps = {
        {{4, 2}, {7, 3}, {10, 4}, {15, 5}, {20, 6}, {50, 7}, {100, 8}}};
    for (const auto& [upTo, value] : steps)
        if (count <= upTo)
            return value;
    return 9;
}

std::int32_t AnalyticsEvents::storageKind(std::int32_t cloudType) {
    switch (cloudType) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 12:
    case 15:
    case 16:
        return 2;
    case 8:
    case 9:
    case 10:
    case 13:
    case 14:
        return cloudType;
    default:
        return 0;
    }
}

void AnalyticsEvents::logVaultAdded(const std::string& vaultUuid, const std::string& teamId, bool created) {
    AnalyticsManager& manager = AnalyticsManager::instance();
    TeamManager& teams = TeamManager::instance();
    if (teamId == "local" && teams.hasBusinessTeam())
        manager.logAnalyticsEventNow("personal_vault_added", nlohmann::json::object());
    if (!syncCloudType(vaultUuid, teamId))
        manager.logStorageEvent("storage_connected", 1);
    manager.logAnalyticsEventWithVaultCount("vaults_count",
                                            static_cast<std::int64_t>(teams.getAllVaults().size()));
    if (isPrimaryUuid(vaultUuid) && teamId == teams.getMasterTeamId()) {
        manager.logAnalyticsEventNow(created ? "primary_vault_created" : "primary_vault_restored",
                                     nlohmann::json::object());
        logItemsCount();
    }
}

void AnalyticsEvents::logItemsCount() {
    std::shared_ptr<Vault> vault = TeamManager::instance().getMasterPrimaryVault();
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return;
    const std::vector<std::string> samples = sampleItems(*vault);
    const auto items =
        static_cast<std::int64_t>(vault->itemManager()->getActiveItemUUIDsExcluding(samples).size());
    const std::int64_t passkeys = vault->itemManager()->countPasskeyItems(false);
    std::int64_t totp = 0;
    for (const std::string& uuid : vault->itemManager()->getTotpItemUUIDs())
        totp += std::binary_search(samples.begin(), samples.end(), uuid) ? 0 : 1;
    const std::int64_t attachments =
        vault->attachmentManager() ? vault->attachmentManager()->getAllAttachmentsCountForAnalytics(samples)
                                   : 0;
    AnalyticsManager& manager = AnalyticsManager::instance();
    manager.logAnalyticsEventWithValue("items_count", items);
    manager.logAnalyticsEventWithValue("passkeys_count", passkeys);
    manager.logAnalyticsEventWithValue("totp_count", totp);
    manager.logAnalyticsEventWithValue("attachment_count", attachments);
}

void AnalyticsEvents::logProxyAndBrowserEvents() {
    AnalyticsManager& manager = AnalyticsManager::instance();
    const std::int32_t type = NetConfig::instance().getProxyInfo().type;
    manager.logAnalyticsEvent("proxy_setup", static_cast<std::int64_t>(type != 0 && type != 1 ? 1 : 0),
                              false);
    for (const auto& [user, info] : SecureSettings::instance().browserSRPStore().getAllPairedBrowsers()) {
        const nlohmann::json parsed = nlohmann::json::parse(info, nullptr, false);
        std::string name;
        if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string())
            name = parsed["name"].get<std::string>();
        manager.logAnalyticsEventOncePerValue("browser_extension", name);
    }
}

void AnalyticsEvents::logSecuritySettingEvents() {
    AnalyticsManager& manager = AnalyticsManager::instance();
    SecureSettings& settings = SecureSettings::instance();
    const bool biometric = settings.getIntValueForKey("SP_TOUCH_ID_ENABLED", 0) != 0 ||
                           settings.getIntValueForKey("SP_FINGERPRINT_SCANNER", 0) != 0;
    manager.logAnalyticsEvent("biometric_unlock", static_cast<std::int64_t>(biometric ? 1 : 0), false);
    static const std::array<std::pair<const char*, const char*>, 4> pairs = {{
        {"SP_APPLE_WATCH_UNLOCK", "watch_unlock_enabled"},
        {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", "match_hostname"},
        {"SP_USE_FAV_URL_ICONS_NEW", "website_icons"},
        {"SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED", "compromised_checker_enabled"},
    }};
    for (const auto& [key, name] : pairs) {
        const int value = settings.getIntValueForKey(key, -1);
        if (value != -1)
            manager.logAnalyticsEvent(name, static_cast<std::int64_t>(value), false);
    }
}

void AnalyticsEvents::logVaultAndTemplateEvents() {
    AnalyticsManager& manager = AnalyticsManager::instance();
    TeamManager& teams = TeamManager::instance();
    manager.logAnalyticsEventWithVaultCount("vaults_count",
                                            static_cast<std::int64_t>(teams.getAllOpenVaults().size()));
    const std::vector<std::string> ids = teams.getAllTeamIds();
    if (ids.size() >= 2 && std::find(ids.begin(), ids.end(), "local") != ids.end())
        manager.logAnalyticsEventNow("personal_vault_added", nlohmann::json::object());
    std::shared_ptr<Vault> master = teams.getMasterPrimaryVault();
    if (master && master->isOpen() && master->templatesManager()) {
        if (master->templatesManager()->getAllCustomTemplatesCount() > 0)
            manager.logAnalyticsEventNow("custom_template_added", nlohmann::json::object());
        if (master->templatesManager()->getAllCustomCategoriesCount() > 0)
            manager.logAnalyticsEventNow("custom_category_added", nlohmann::json::object());
    }
}

void AnalyticsEvents::logStorageConnected() {
    AnalyticsManager& manager = AnalyticsManager::instance();
    for (const std::shared_ptr<Vault>& vault : TeamManager::instance().getAllVaults())
        if (vault)
            manager.logStorageEvent("storage_connected",
                                    syncCloudType(vault->getUuid(), vault->getTeamId()).value_or(1));
}

void AnalyticsEvents::backfillEvents() {
    logProxyAndBrowserEvents();
    logSecuritySettingEvents();
    logVaultAndTemplateEvents();
    logStorageConnected();
    logItemsCount();
}

} // namespace Ovelin
