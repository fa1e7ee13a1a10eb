#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;

// What the entity command processors need from services that live outside the
// command layer: the registry of teams and their vaults, the sync scheduler,
// usage and audit event logging, the browser-extension server and a few
// settings consumers. The owners of those services install their hooks at
// start-up; a hook left unset does nothing (and finds no vault), so the
// processors still answer in tools and tests.
class EntityServices {
public:
    using VaultLookup =
        std::function<std::shared_ptr<Vault>(const std::string& vaultUuid, const std::string& teamId)>;
    using VaultListLookup = std::function<std::vector<std::shared_ptr<Vault>>(const std::string& vaultUuid,
                                                                              const std::string& teamId)>;
    using PrimaryLookup = std::function<std::shared_ptr<Vault>(const std::string& teamId)>;
    using SyncScheduler =
        std::function<bool(const std::string& vaultUuid, const std::string& teamId, std::int32_t seconds)>;
    using UsageEventLogger = std::function<void(const std::string& name, std::int32_t value)>;
    // A usage event with its own data object, recorded at once.
    using UsageEventNowLogger = std::function<void(const std::string& name, const nlohmann::json& data)>;
    // category "user" or "app"; data may be null (no event data).
    using AuditEventLogger = std::function<void(const std::string& category, const std::string& action,
                                                const nlohmann::json& data)>;
    using FlagConsumer = std::function<void(bool)>;
    using Action = std::function<void()>;
    using ClientDisconnector = std::function<bool(const std::string& text)>;
    using FlagSource = std::function<bool()>;
    using WordSource = std::function<std::vector<std::string>(const std::string& teamId)>;
    // (domain, request object that the controller may extend, replace flag) -> favicon address.
    using FavUrlLookup =
        std::function<std::string(const std::string& domain, nlohmann::json& request, bool replace)>;
    using FavRefresh = std::function<void(std::int32_t reason, const nlohmann::json& items)>;
    // (item uuids, vault, notification name)
    using ItemsNotifier = std::function<void(const std::vector<std::string>& itemUuids,
                                             const std::shared_ptr<Vault>& vault, const std::string& name)>;

    struct Hooks {
        VaultLookup getVault;
        VaultListLookup getVaults;
        PrimaryLookup getPrimaryVault;
        SyncScheduler scheduleSync;
        UsageEventLogger logUsageEvent;
        UsageEventNowLogger logUsageEventNow;
        AuditEventLogger logAuditEvent;
        FlagConsumer refreshLoginCaches;             // argument: rebuild the autofill caches
        FlagConsumer faviconEnabledChanged;          // argument: website icons on
        Action autoPwnedCheckChanged;                // re-reads the compromised-password switch
        ClientDisconnector disconnectClientByPath;   // a refused browser, by its process path
        ClientDisconnector endPairedBrowserSessions; // every live session of one pairing
        Action endAllPairedBrowserSessions;          // every live session of any pairing
        FlagSource isMasterPasswordReminderDisabled; // organisation policy
        WordSource policyWords;                      // organisation words for the strength estimate
        FlagSource isFaviconEnabled;
        FavUrlLookup getOrFetchFavUrl;
        FavRefresh updateAllFavUrls;
        Action queryFaviconLastStatus;
        ItemsNotifier postItemsChanged; // item notification with the items' summaries
        // (event name, team id, data): an audit event of category "item"
        std::function<void(const std::string&, const std::string&, const nlohmann::json&)> logItemEvent;
    };

    EntityServices() = delete;

    // Replaces every hook at once; an unset member keeps the default behaviour.
    static void install(Hooks hooks);
    static Hooks hooks();

    static std::shared_ptr<Vault> getVault(const std::string& vaultUuid, const std::string& teamId);
    static std::vector<std::shared_ptr<Vault>> getVaults(const std::string& vaultUuid,
                                                         const std::string& teamId);
    static std::shared_ptr<Vault> getPrimaryVault(const std::string& teamId);
    static bool scheduleSync(const std::string& vaultUuid, const std::string& teamId, std::int32_t seconds);
    static void logUsageEvent(const std::string& name, std::int32_t value);
    static void logUsageEventNow(const std::string& name, const nlohmann::json& data);
    static void logAuditEvent(const std::string& category, const std::string& action,
                              const nlohmann::json& data);
    static void refreshLoginCaches(bool rebuild);
    static void faviconEnabledChanged(bool enabled);
    static void autoPwnedCheckChanged();
    static bool disconnectClientByPath(const std::string& path);
    static bool endPairedBrowserSessions(const std::string& username);
    static void endAllPairedBrowserSessions();
    static bool isMasterPasswordReminderDisabled();
    static std::vector<std::string> policyWords(const std::string& teamId);
    static bool isFaviconEnabled();
    static std::string getOrFetchFavUrl(const std::string& domain, nlohmann::json& request, bool replace);
    static void updateAllFavUrls(std::int32_t reason, const nlohmann::json& items);
    static void queryFaviconLastStatus();
    // Without a hook: notification of type "item" whose data lists the item uuids.
    static void logItemEvent(const std::string& name, const std::string& teamId, const nlohmann::json& data);
    static void postItemsChanged(const std::vector<std::string>& itemUuids,
                                 const std::shared_ptr<Vault>& vault, const std::string& name);

private:
    static std::mutex& mutex();
    static Hooks& current();
};

} // namespace Ovelin
