#include "audit/AuditServices.h"

#include "audit/AuditQuery.h"
#include "audit/AuditRules.h"
#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"
#include "items/Item.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

namespace {

constexpr const char* kAgeBands[] = {"old-3y", "old-1y-3y", "old-6m-12m", "old-3m-6m"};
constexpr const char* kExpiryBands[] = {"expire-tomorrow", "expire-week", "expiring-soon", "expired"};
constexpr const char* kFieldViews[] = {
    "weak",          "pwned",         "excellent",         "excluded",
    "non_compliant", "with_password", "expired_passwords", "expired_cards"};
// The field views one read of the password fields answers together.
constexpr const char* kOnePassFieldViews[] = {"weak",     "pwned",         "excellent",
                                              "excluded", "non_compliant", "with_password"};

bool isOneOf(const std::string& view, const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return view == name; });
}

std::vector<std::string> withoutRepeats(std::vector<std::string> uuids) {
    std::sort(uuids.begin(), uuids.end());
    uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
    return uuids;
}

// The first non-empty url of the item in field order.
std::string firstUrlOf(Vault& vault, const std::string& itemUuid) {
    std::string url;
    AuditQuery(&vault).run(
        "SELECT value FROM itemfield WHERE item_uuid = ? AND type = 'url' AND deleted = 0 AND value != '' "
        "ORDER BY orde LIMIT 1",
        [&](SqlStatement& statement) { statement.bind(1, itemUuid); },
        [&](SqlStatement& row) { url = row.text(0); }, "SecurityInspector", nullptr);
    return url;
}

// Marks the item's password fields with the verdicts of the rule in force;
// only changed fields are marked as modified.
void markNonCompliance(Vault& vault, Item& item) {
    const auto verdicts = SecurityInspector(&vault).getNonComplianceUpdatesForItem(&item);
    for (const auto& verdict : verdicts)
        for (auto& field : item.fields) {
            if (!field || field->item_field_uid != verdict.itemFieldUid ||
                (field->type != "password" && field->type != "ccTxnpassword"))
                continue;
            const std::int32_t flag = verdict.nonCompliant ? 1 : 0;
            if (field->non_compliant != flag || field->non_compliant_check_time != verdict.checkTime) {
                field->non_compliant = flag;
                field->non_compliant_check_time = verdict.checkTime;
                field->modified = true;
            }
        }
}

} // namespace

bool AuditServices::answersView(const std::string& view) {
    return isOneOf(view, kFieldViews) || isOneOf(view, kAgeBands) || isOneOf(view, kExpiryBands);
}

std::vector<std::string> AuditServices::viewItemUuids(Vault& vault, const std::string& view) {
    const SecurityInspector inspector(&vault);
    if (view == "weak") {
        std::vector<std::string> uuids;
        for (const auto& [uuid, strength] : inspector.getWeakPasswordItemUUIDs())
            uuids.push_back(uuid);
        return withoutRepeats(std::move(uuids));
    }
    if (view == "pwned")
        return withoutRepeats(inspector.getPwnedPasswordItemUUIDs());
    if (view == "excellent")
        return withoutRepeats(inspector.getExcellentPasswordItemsUUIDs());
    if (view == "excluded")
        return withoutRepeats(inspector.getExcludedPasswordItemUUIDs());
    if (view == "non_compliant")
        return withoutRepeats(inspector.getNonCompliantPasswordUUIDs());
    if (view == "with_password")
        return withoutRepeats(inspector.getItemsHavingPasswordUUIDs());
    if (view == "expired_cards")
        return withoutRepeats(inspector.getExpiredCreditCardItemUUIDs());
    if (view == "expired_passwords") {
        const AuditRules rules = AuditRules::forTeam(vault.getTeamId());
        return inspector.getExpiredPasswordItemUUIDs(rules.expiryDays, rules.domainExpiry);
    }
    if (isOneOf(view, kAgeBands))
        return withoutRepeats(inspector.getPasswordAgeBucketItemUUIDs(view, currentTimeSeconds()));
    if (isOneOf(view, kExpiryBands)) {
        const AuditRules rules = AuditRules::forTeam(vault.getTeamId());
        return withoutRepeats(inspector.getExpiryBucketItemUUIDs(view, rules.expiryDays, rules.domainExpiry));
    }
    return {};
}

std::int32_t AuditServices::expiringInDays(Vault& vault, const std::string& itemUuid) {
    const AuditRules rules = AuditRules::forTeam(vault.getTeamId());
    std::uint64_t period = rules.expiryDays > 0 ? static_cast<std::uint64_t>(rules.expiryDays) * 86400 : 0;
    bool applies = period > 0;
    if (!rules.domainExpiry.empty()) {
        const std::string url = firstUrlOf(vault, itemUuid);
        if (!url.empty())
            for (const bool wantHost : {false, true}) {
                const auto it = rules.domainExpiry.find(UrlUtils::getHostOrDomain(url, wantHost));
                if (it != rules.domainExpiry.end()) {
                    period = it->second;
                    applies = true;
                    break;
                }
            }
    }
    return SecurityInspector(&vault).getItemExpiringTimeInDays(itemUuid, period, applies);
}

std::vector<std::string> AuditServices::websiteViewItemUuids(Vault& vault, const std::string& view) {
    const SecurityInspector inspector(&vault);
    const auto keysOf = [](const SecurityInspector::MatchMap& matches) {
        std::vector<std::string> uuids;
        for (const auto& [uuid, sites] : matches)
            uuids.push_back(uuid);
        return withoutRepeats(std::move(uuids));
    };
    if (view == "breached")
        return keysOf(inspector.getBreachedItemsAndDomains());
    if (view == "twoFA")
        return withoutRepeats(inspector.getTwoFASupportedItemUUIDS());
    if (view == "twoFA-all")
        return keysOf(inspector.getTwoFAItemsAndDomains());
    if (view == "passkey_supported")
        return withoutRepeats(inspector.getPasskeySupportedItemUUIDS());
    if (view == "passkey_supported-all")
        return keysOf(inspector.getPasskeyItemsAndDomains());
    return {};
}

void installAuditServices(Core& /*core*/) {
    auto hooks = ItemCommandServices::hooks();
    auto earlier = hooks.auditItemUuids;
    hooks.auditItemUuids = [earlier](Vault& vault, const std::string& view) {
        if (AuditServices::answersView(view))
            return AuditServices::viewItemUuids(vault, view);
        return earlier ? earlier(vault, view) : AuditServices::websiteViewItemUuids(vault, view);
    };
    auto single = hooks.auditItemUuids;
    hooks.auditItemUuidsMany = [single](Vault& vault, const std::vector<std::string>& views) {
        std::unordered_map<std::string, std::vector<std::string>> result;
        std::vector<std::string> ages;
        std::vector<std::string> expiries;
        std::vector<std::string> fields;
        for (const auto& view : views) {
            if (isOneOf(view, kAgeBands))
                ages.push_back(view);
            else if (isOneOf(view, kExpiryBands))
                expiries.push_back(view);
            else if (isOneOf(view, kOnePassFieldViews))
                fields.push_back(view);
            else
                result[view] = single(vault, view);
        }
        const SecurityInspector inspector(&vault);
        if (!fields.empty())
            for (auto& [view, uuids] : inspector.getPasswordFieldViews(fields))
                result[view] = std::move(uuids);
        if (!ages.empty())
            for (auto& [band, uuids] : inspector.getPasswordAgeBuckets(ages, currentTimeSeconds()))
                result[band] = std::move(uuids);
        if (!expiries.empty()) {
            const AuditRules rules = AuditRules::forTeam(vault.getTeamId());
            for (auto& [band, uuids] : inspector.getExpiryBuckets(expiries, rules.expiryDays, rules.domainExpiry))
                result[band] = std::move(uuids);
        }
        return result;
    };
    hooks.weakPasswordStrengths = [](Vault& vault) {
        return SecurityInspector(&vault).getWeakPasswordItemUUIDs();
    };
    hooks.expiringInDays = &AuditServices::expiringInDays;
    hooks.updateNonCompliance = &markNonCompliance;
    ItemCommandServices::install(std::move(hooks));
}

} // namespace Ovelin
