#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class Item;
class Vault;

// What the item commands ask of services that live outside the core's
// command layer: sync scheduling, audit events and analytics, the password
// audit lists, the identical-password store, the lookup caches, passkeys and
// the Android app-association data. Each owner installs its functions at
// start-up; an unset function answers "nothing known" and does nothing.
struct ItemCommandHooks {
    std::function<void(const std::string& vaultUuid, const std::string& teamId, int seconds)> scheduleSync;
    std::function<void(const std::string& event, const std::string& teamId, const nlohmann::json& data,
                       const nlohmann::json& extra)>
        logItemEvent;
    std::function<void()> logItemsCount;
    std::function<void(const std::string& name, std::int64_t value)> logAnalyticsValue;
    // The alert manager's per-item counter (personal team only).
    std::function<void(const std::string& category, const std::string& vaultUuid)> countItemAction;

    // Android app association: nullopt when no checker is registered.
    std::function<std::optional<std::vector<std::string>>(const std::string& packageName,
                                                          const std::string& packageKey)>
        domainsForPackage;

    // Sorted item uuids of one audit view of a vault ("weak", "pwned",
    // "expired_passwords", "expired_cards", "excluded", "breached", "twoFA",
    // "twoFA-all", "passkey_supported", "passkey_supported-all",
    // "non_compliant", "excellent", "with_password", an age bucket or an
    // expiry bucket).
    std::function<std::vector<std::string>(Vault& vault, const std::string& view)> auditItemUuids;
    // Item uuid -> strength of the vault's weak passwords.
    std::function<std::unordered_map<std::string, std::int32_t>(Vault& vault)> weakPasswordStrengths;

    // Strength 0 to 4 of a vault's master password; 0 when it cannot be judged.
    std::function<std::int32_t(const std::string& vaultUuid, const std::string& teamId)>
        vaultPasswordStrength;
    // Days until an item's password expires under the rule's period; -1 when it never does.
    std::function<std::int32_t(Vault& vault, const std::string& itemUuid)> expiringInDays;

    // The password rules of a business team (the personal team has none).
    struct TeamPasswordRules {
        std::int32_t expiryDays = -1;
        std::unordered_map<std::string, std::int64_t> domainExpiry;
        bool useCompliance = true;
    };
    std::function<std::optional<TeamPasswordRules>(const std::string& teamId)> teamPasswordRules;
    std::function<bool()> websiteIconsDisabled;
    // Computes the non-compliance marks of an item's passwords under the team's rules.
    std::function<void(Vault& vault, Item& item)> updateNonCompliance;

    // Identical-password store of a team's primary vault.
    // vault uuid -> (item uuid, initial, hash) of every entry whose hash occurs
    // more than once among the listed vaults' entries.
    struct IdenticalEntry {
        std::string itemUuid;
        std::string initial;
        std::string hash;
    };
    std::function<std::unordered_map<std::string, std::vector<IdenticalEntry>>(
        Vault& primary, const std::vector<std::string>& vaultUuids)>
        identicalEntries;
    std::function<void(Vault& primary, const std::string& vaultUuid,
                       const std::vector<std::string>& itemUuids)>
        removeFromIdentical;
    // Rewrites the entries of the listed items from their stored fields.
    std::function<bool(Vault& primary, Vault& vault, const std::vector<std::string>& itemUuids)>
        refillIdentical;

    // Lookup caches of a vault.
    std::function<void(Vault& vault, const std::vector<std::string>& itemUuids)> removeFromCache;
    std::function<void(Vault& vault, const std::vector<std::string>& itemUuids)> updateCache;

    // Passkeys of an item, newest first, as JSON records.
    std::function<nlohmann::json(Vault& vault, const std::string& itemUuid)> passkeysOfItem;
    std::function<void(Vault& vault, const std::vector<std::string>& itemUuids)> deletePasskeysOfItems;
    std::function<void(Vault& vault, const std::string& passkeyUuid)> deletePasskey;
    std::function<void(Vault& vault, const std::string& passkeyUuid, const std::string& label)>
        relabelPasskey;
    // Stores a copy of one passkey of the source vault in the target under a
    // new uuid, pointed at the item copy; stores nothing and answers false when
    // the target already holds the passkey's credential.
    std::function<bool(Vault& source, const std::string& passkeyUuid, Vault& target,
                       const std::string& newItemUuid)>
        copyPasskey;

    // Android app look-ups of a vault's package and login caches: the match
    // level (0 none, 1 user name, 2 full) and the matching item uuids.
    struct CacheMatch {
        int level = 0;
        std::vector<std::string> itemUuids;
    };
    std::function<std::optional<CacheMatch>(Vault& vault, const std::string& app, const secure_string& user,
                                            const secure_string& password)>
        packageCacheMatch;
    std::function<CacheMatch(Vault& vault, const std::string& host, const secure_string& user,
                             const secure_string& password)>
        loginCacheMatch;

    // Lookup caches, before an edited item is filed again: drops its entries,
    // including those of the URL values the edit replaced.
    std::function<void(Vault& vault, const std::string& itemUuid, const std::vector<std::string>& replacedUrls)>
        forgetCachedItem;
    // Several audit views of a vault at once (the counts ask for every age and
    // expiry band): view -> its item uuids, each view as auditItemUuids answers it.
    std::function<std::unordered_map<std::string, std::vector<std::string>>(Vault& vault,
                                                                            const std::vector<std::string>& views)>
        auditItemUuidsMany;
};

class ItemCommandServices {
public:
    ItemCommandServices() = delete;

    static void install(ItemCommandHooks hooks);
    static void reset();
    static const ItemCommandHooks& hooks();

    static void scheduleSync(const std::string& vaultUuid, const std::string& teamId, int seconds);
    static void logItemEvent(const std::string& event, const std::string& teamId, const nlohmann::json& data);
    static void logItemsCount();
    static void logAnalyticsValue(const std::string& name, std::int64_t value);
    static void countItemAction(const std::string& category, const std::string& vaultUuid);
    static std::optional<std::vector<std::string>> domainsForPackage(const std::string& packageName,
                                                                     const std::string& packageKey);
    static std::vector<std::string> auditItemUuids(Vault& vault, const std::string& view);
    static std::unordered_map<std::string, std::int32_t> weakPasswordStrengths(Vault& vault);
    static std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>>
    identicalEntries(Vault& primary, const std::vector<std::string>& vaultUuids);
};

} // namespace Ovelin
