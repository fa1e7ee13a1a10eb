#include "foundation/HealthScore.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

struct HealthCase {
    AuditCounters counters;
    float strength;
    std::int32_t identical;
    std::int32_t expected;
};

TEST(HealthScoreTest, Formula) {
    const HealthCase cases[] = {
        {{0, 7, 7, 7}, 4.0f, 7, 100}, // no items with a password: only the vault password counts
        {{0, 0, 0, 0}, 0.0f, 0, 80},  {{10, 0, 2, 5}, 3.0f, 4, 76}, // 100 - (5 + 10 + 4 + 5)
        {{4, 4, 4, 4}, 0.0f, 4, 0},   {{1, 2, 2, 0}, 4.0f, 0, 0},
        {{1, 3, 2, 0}, 4.0f, 0, -25}, // not clamped
        {{0, 0, 0, 0}, 2.5f, 0, 93},  // 92.5 rounds away from zero
        {{3, 1, 0, 0}, 4.0f, 0, 92},  // 91.666 rounds to 92
    };
    for (const HealthCase& c : cases) {
        EXPECT_EQ(healthScore(c.counters, c.strength, c.identical), c.expected)
            << "N=" << c.counters.withPassword << " B=" << c.counters.breachedWebsites
            << " C=" << c.counters.compromised << " W=" << c.counters.weak << " S=" << c.strength
            << " I=" << c.identical;
    }
}

} // namespace
} // namespace Ovelin
