#include "foundation/HealthScore.h"

#include <cmath>

namespace Ovelin {

std::int32_t healthScore(AuditCounters counters, float vaultPasswordStrength,
                         std::int32_t identicalPasswords) {
    float breached = 0.0f;
    float compromised = 0.0f;
    float weak = 0.0f;
    float identical = 0.0f;
    if (counters.withPassword > 0) {
        const auto total = static_cast<float>(counters.withPassword);
        breached = static_cast<float>(counters.breachedWebsites) / total;
        compromised = static_cast<float>(counters.compromised) / total;
        weak = static_cast<float>(counters.weak) / total;
        identical = static_cast<float>(identicalPasswords) / total;
    }
    const float vaultPenalty = ((4.0f - vaultPasswordStrength) * 0.25f) * 20.0f;
    float deduction = 25.0f * breached + 25.0f * compromised;
    deduction = deduction + 20.0f * weak;
    deduction = deduction + 10.0f * identical;
    deduction = deduction + vaultPenalty;
    return static_cast<std::int32_t>(std::lround(100.0f - deduction));
}

} // namespace Ovelin
