#include "audit/VaultExpiry.h"

#include "audit/AuditRules.h"
#include "audit/SecurityInspector.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

std::vector<std::string> VaultExpiry::getExpiredPasswordItemUUIDs(const std::shared_ptr<Vault>& vault) {
    if (!vault)
        return {};
    const AuditRules rules = AuditRules::forTeam(vault->getTeamId());
    return SecurityInspector(vault.get()).getExpiredPasswordItemUUIDs(rules.expiryDays, rules.domainExpiry);
}

std::int64_t VaultExpiry::vaultExpiredItemCount(const std::shared_ptr<Vault>& vault) {
    if (!vault)
        return 0;
    auto expired = getExpiredPasswordItemUUIDs(vault);
    auto cards = SecurityInspector(vault.get()).getExpiredCreditCardItemUUIDs();
    expired.insert(expired.end(), cards.begin(), cards.end());
    // The count is of items: the same item listed for a password and a card,
    // or for two expired cards, is one expired item.
    std::sort(expired.begin(), expired.end());
    expired.erase(std::unique(expired.begin(), expired.end()), expired.end());
    return static_cast<std::int64_t>(expired.size());
}

} // namespace Ovelin
