#pragma once

#include "audit/ItemUrlExpiryRow.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// The parts of a team's password rules that the audit applies: the default
// expiry in days, the expiry per website in seconds, and whether stored
// compliance verdicts count. A team without rules has no expiry of its own
// (each field's own period still applies) and no compliance check.
struct AuditRules {
    std::int32_t expiryDays = 0;
    DomainExpiryMap domainExpiry;
    bool useCompliance = false;

    static AuditRules forTeam(const std::string& teamId);
};

} // namespace Ovelin
