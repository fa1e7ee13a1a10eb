#include "audit/AuditRules.h"

#include "commands/items/ItemCommandServices.h"

namespace Ovelin {

AuditRules AuditRules::forTeam(const std::string& teamId) {
    AuditRules rules;
    const auto& lookup = ItemCommandServices::hooks().teamPasswordRules;
    if (!lookup)
        return rules;
    const auto team = lookup(teamId);
    if (!team)
        return rules;
    rules.expiryDays = team->expiryDays > 0 ? team->expiryDays : 0;
    for (const auto& [site, seconds] : team->domainExpiry)
        rules.domainExpiry[site] = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
    rules.useCompliance = team->useCompliance;
    return rules;
}

} // namespace Ovelin
