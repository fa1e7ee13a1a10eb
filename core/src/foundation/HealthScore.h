#pragma once

#include <cstdint>

namespace Ovelin {

// The audit counts of a list of items that enter the health score.
struct AuditCounters {
    std::int32_t withPassword = 0;     // items that have a password field
    std::int32_t breachedWebsites = 0; // items whose website is on the breached list
    std::int32_t compromised = 0;      // items whose password was found among compromised ones
    std::int32_t weak = 0;             // items with a weak password
};

// 100 minus penalties for breached websites (25), compromised (25), weak (20)
// and identical (10) passwords as shares of the items with a password, and up
// to 20 for a weak vault password (strength 0 to 4). Not clamped: more flagged
// items than items with a password give a score below 0.
std::int32_t healthScore(AuditCounters counters, float vaultPasswordStrength,
                         std::int32_t identicalPasswords);

} // namespace Ovelin
