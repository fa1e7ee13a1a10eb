#include "events/EventUtils.h"
#include "events/SharedVaultPermission.h"

#include <gtest/gtest.h>

#include <set>

using namespace Ovelin;

namespace {

TEST(EventCatalogueTest, PriorityIsLookedUpByExactCategoryAndActionPair) {
    struct Case {
        const char* category;
        const char* action;
        const char* priority;
    };
    const Case cases[] = {
        {"user", "app_unlock_failed", "MEDIUM"},
        {"user", "multiple_failed_unlock_attempts", "HIGH"},
        {"item", "autofilled", "MEDIUM"},
        {"item", "autofilled_http_website", "HIGH"},
        {"vault", "restored", "LOW"},
        {"item", "restored", "UNKNOWN"},     // same action, other category
        {"User", "app_unlocked", "UNKNOWN"}, // case-sensitive
        {"app", "logs_file_deleted", "HIGH"},
        {"app", "settings_changed", "LOW"},
        {"sharing", "shared_vault_locked", "HIGH"},
        {"recovery", "request_failed", "MEDIUM"},
        {"audit", "sso_reused_detected", "MEDIUM"},
        {"", "", "UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.priority, EventUtils::getPriority(c.action, c.category)) << c.category << "/" << c.action;
    // Action comes first: swapped arguments miss.
    EXPECT_EQ("UNKNOWN", EventUtils::getPriority("user", "app_unlocked"));
}

TEST(EventCatalogueTest, CatalogueHoldsEightyPairsInSevenCategories) {
    const auto& map = EventUtils::getPriorityMap();
    EXPECT_EQ(80u, map.size());
    std::set<std::string> categories;
    for (const auto& [key, priority] : map) {
        categories.insert(key.first);
        EXPECT_TRUE(priority == "HIGH" || priority == "MEDIUM" || priority == "LOW") << priority;
    }
    EXPECT_EQ((std::set<std::string>{"app", "audit", "item", "recovery", "sharing", "user", "vault"}),
              categories);
}

TEST(EventCatalogueTest, OnlyTheSixUnlockAndRestoreActionsMayBeCached) {
    for (const char* action : {"app_unlocked", "app_unlock_failed", "multiple_failed_unlock_attempts",
                               "incorrect_password_restore", "restore_failed", "restored"})
        EXPECT_TRUE(EventUtils::isCachedEventAllowed(action)) << action;
    for (const char* action : {"item_trash_deleted", "added", "App_unlocked", ""})
        EXPECT_FALSE(EventUtils::isCachedEventAllowed(action)) << action;
}

TEST(EventCatalogueTest, TargetIsWrappedUnlessEmpty) {
    const nlohmann::json empty = nlohmann::json::object();
    struct Case {
        nlohmann::json target;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {nullptr, empty},
        {nlohmann::json::object(), empty},
        {nlohmann::json::array(), empty},
        {"", {{"email", ""}}},
        {"someone", {{"email", "someone"}}},
        {{{"email", "x"}}, {{"email", {{"email", "x"}}}}},
        {7, {{"email", 7}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, EventUtils::makeTarget(c.target)) << c.target.dump();
}

TEST(EventCatalogueTest, CachePasswordsHaveTheirShapes) {
    const auto first = EventUtils::generateCachePassword();
    const auto second = EventUtils::generateCachePassword();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(64u, first->size());
    EXPECT_EQ(std::string::npos, first->find_first_not_of("0123456789abcdef"));
    EXPECT_NE(*first, *second);

    const auto fixed = EventUtils::staticCachePassword();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(100u, fixed->size());
    for (char c : *fixed)
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << static_cast<int>(c);
    EXPECT_EQ(*fixed, *EventUtils::staticCachePassword());

    const auto derived = EventUtils::deriveCachePassword(first.get());
    ASSERT_TRUE(derived);
    EXPECT_EQ(164u, derived->size());
    EXPECT_EQ(*first, derived->substr(0, 64));
    EXPECT_EQ(*fixed, derived->substr(64));
    EXPECT_EQ(nullptr, EventUtils::deriveCachePassword(nullptr));
}

TEST(AccessFlagMergeTest, HigherFormWinsAndCarriesOnlyItsFlags) {
    const SharedVaultPermission M{false, false, true}, R{true, false, false}, A{true, true, false},
        N{false, false, false};
    const SharedVaultPermission forms[] = {M, R, A, N};
    // Rows a, columns b.
    const SharedVaultPermission table[4][4] = {{M, M, M, M}, {M, R, R, R}, {M, R, A, A}, {M, R, A, N}};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(table[a][b], mergePermissions(forms[a], forms[b])) << a << "," << b;

    EXPECT_EQ(N, mergePermissions({false, true, false}, N)); // autofill-only without read-only
    EXPECT_EQ(M, mergePermissions({true, true, true}, N));
    EXPECT_EQ(M, mergePermissions({true, false, true}, R));
}

} // namespace
