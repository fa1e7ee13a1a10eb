#pragma once

#include "audit/ItemUrlExpiryRow.h"
#include "items/BaseItemManager.h"
#include "items/NonComplianceUpdate.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Ovelin {

class Item;
class Vault;

// The password audit of one vault: which items belong to each audit group
// (weak, compromised, excellent, excluded, non-compliant, old, expiring,
// expired) and how many a group holds, the password fields the identical-
// password index is built from, and the upkeep of the stored audit columns
// (strength recalculation, rule compliance).
//
// Every answer is computed from the database at the moment of the call; the
// inspector keeps no state. Reads never throw: a statement that fails gives an
// empty (or partial) result and, at Debug level, one log line with the
// database's error text.
//
// Common terms of the queries: a live item is neither trashed, archived nor
// deleted; an audited password field is a field whose type ends in "password",
// with a value, not deleted, not excluded, and not a web-form field (uids 4001
// to 4998, which the browser extension records from login forms). Strength
// codes: -2 compromised, -1 not rated, 0 and 1 weak, 2 and 3 fair, 4 excellent.
class SecurityInspector : public BaseItemManager {
public:
    // Whole seconds since 1970; a seam for the time-based groups.
    using Clock = std::function<std::uint64_t()>;

    // The strength algorithm the item store rates new passwords with.
    static constexpr std::int32_t kCurrentAlgoVersion = 1;

    explicit SecurityInspector(Vault* vault, Clock clock = {});
    ~SecurityInspector() override;

    // ---- audit item sets ---------------------------------------------------
    std::int32_t getWeakPasswordItemCount() const;
    // Item uuid -> strength (0 or 1) of its weak password.
    std::unordered_map<std::string, std::int32_t> getWeakPasswordItemUUIDs() const;
    std::int32_t getPwnedPasswordItemCount() const;
    std::vector<std::string> getPwnedPasswordItemUUIDs() const;
    std::vector<std::string> getExcellentPasswordItemsUUIDs() const;
    // Live items with a password or card-expiry field taken out of the audit.
    std::vector<std::string> getExcludedPasswordItemUUIDs() const;
    // Empty while the organisation does not check its password rules.
    std::vector<std::string> getNonCompliantPasswordUUIDs() const;
    // Live items with any non-empty password-type field.
    std::vector<std::string> getItemsHavingPasswordUUIDs() const;
    // Several of the views above at once ("weak", "pwned", "excellent",
    // "excluded", "non_compliant", "with_password"), each as its own look-up
    // answers it, sorted and without repeats, from one read of the password
    // fields. Other names are left out.
    std::unordered_map<std::string, std::vector<std::string>>
    getPasswordFieldViews(const std::vector<std::string>& views) const;
    // One entry per changed field row of the join (an item may repeat);
    // deleted, trashed and archived items included.
    std::vector<std::string> getNewerItemUUIDs(std::uint64_t since) const;
    // The password fields of live items (all items for an empty list).
    std::vector<IdenticalPasswordInfo> getPasswordsItemInfo(const std::string& vaultUuid,
                                                            const std::vector<std::string>& itemUuids) const;

    // ---- password age and expiry -------------------------------------------
    // Live items with an audited password changed strictly between after and before.
    std::vector<std::string> getOldPasswordItemUUIDs(std::uint64_t before, std::uint64_t after) const;
    // "old-3y", "old-1y-3y", "old-6m-12m", "old-3m-6m"; any other name is empty.
    std::vector<std::string> getPasswordAgeBucketItemUUIDs(const std::string& band, std::uint64_t now) const;
    // Earliest change of any password field; 0 when none.
    std::int64_t getOldestPasswordTime() const;
    std::unordered_map<std::string, std::uint64_t> getEarliestPWTimeForAllItems(std::uint64_t before) const;
    std::vector<ItemUrlExpiryRow> getUrlExpiryRows() const;
    // The period after which the row's password expires, in seconds; 0 for never.
    static std::uint64_t getPasswordExpiryPeriod(const ItemUrlExpiryRow& row, std::int32_t defaultDays,
                                                 const DomainExpiryMap& domainExpiry);
    // "expire-tomorrow", "expire-week", "expiring-soon"; any other name is empty.
    std::vector<std::string> getExpiryBucketItemUUIDs(const std::string& band, std::int32_t defaultDays,
                                                      DomainExpiryMap domainExpiry) const;
    // Items with a password whose period has run out, each once, sorted.
    std::vector<std::string> getExpiredPasswordItemUUIDs(std::int32_t defaultDays,
                                                         const DomainExpiryMap& domainExpiry) const;
    // Several age or expiry bands at once, each as the per-band look-ups above
    // answer it, from one read of the password fields.
    std::unordered_map<std::string, std::vector<std::string>>
    getPasswordAgeBuckets(const std::vector<std::string>& bands, std::uint64_t now) const;
    std::unordered_map<std::string, std::vector<std::string>>
    getExpiryBuckets(const std::vector<std::string>& bands, std::int32_t defaultDays,
                     const DomainExpiryMap& domainExpiry) const;
    // Whole days until the item's first password expires; -1 for none (an
    // already expired password does not count).
    std::int32_t getItemExpiringTimeInDays(const std::string& itemUuid, std::uint64_t periodOverride,
                                           bool includeFieldsWithoutOwnExpiry) const;
    // Live items whose card expiry has passed, by uuid, once per expired field.
    std::vector<std::string> getExpiredCreditCardItemUUIDs() const;

    // ---- website security matches ------------------------------------------
    // Item uuid -> names or URL texts that matched.
    using MatchMap = std::unordered_map<std::string, std::unordered_set<std::string>>;
    struct AuditAlertCounts {
        std::int32_t nonCompliantCount = 0;
        std::int32_t passkeyCount = 0;
        std::int32_t twoFACount = 0;
        std::int32_t breachedCount = 0;
    };
    // Lower-cased URL texts of every live item that has any.
    MatchMap getURLListForAudit() const;
    // Items whose password was set before the latest breach of their website.
    MatchMap getBreachedItemsAndDomains() const;
    MatchMap getTwoFAItemsAndDomains() const;
    MatchMap getPasskeyItemsAndDomains() const;
    // Items that should be offered two-factor set-up or a passkey.
    std::vector<std::string> getTwoFASupportedItemUUIDS() const;
    std::vector<std::string> getPasskeySupportedItemUUIDS() const;
    AuditAlertCounts getAuditAlertCounts() const;

    // ---- stored audit columns ----------------------------------------------
    // Rates every audited password again and stores the scores that changed,
    // in one transaction. True when every read and every write succeeded.
    bool recalculatePasswordsStrength();
    bool updateItemFieldStrength(const std::string& itemUuid, std::int32_t itemFieldUid,
                                 std::int32_t strength) const;
    // The item's username, e-mail and phone values: words a password must not
    // be built from.
    std::vector<std::string> getUserDictForItem(const std::string& itemUuid) const;
    // One verdict per password field of the item against the rule in force
    // for its first web address.
    std::vector<NonComplianceUpdate> getNonComplianceUpdatesForItem(const Item* item) const;
    void updateNonComplianceForAllItems(Vault& vault) const;

private:
    std::uint64_t now() const;
    // The first column of every row as text; the message leads the Debug
    // line when the statement fails.
    std::vector<std::string> readUuids(const std::string& sql, const char* message) const;
    std::int32_t readCount(const std::string& sql, const char* message) const;

    Clock m_clock;
};

} // namespace Ovelin
