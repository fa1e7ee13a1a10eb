#include "hub/PasswordRulePolicy.h"
#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"
#include "hub/HubServices.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using Periods = std::unordered_map<std::string, std::int32_t>;

class PasswordRulePolicyTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        SecureSettings::instance().removeValueForKey("PASSWORD_RULE");
        SecureSettings::instance().removeValueForKey("ACCOUNT_STATUS_SERIALIZED");
    }
};

TEST_F(PasswordRulePolicyTest, ExpiryPeriodsComeFromTheRecipes) {
    const struct {
        const char* stored; // nullptr: nothing stored
        Periods domains;
        std::int32_t defaultDays;
    } cases[] = {
        {nullptr, {}, 0},
        {"not json", {}, 0},
        {"{}", {}, 0},
        {R"({"domain_recipe": {}})", {}, 0},
        {R"({"domain_recipe": {"default_recipe": {"expiry_days": 90},
                               "a.test": {"length": 20},
                               "b.test": {"expiry_days": -1},
                               "c.test": {"expiry_days": 30}}})",
         {{"a.test", 0}, {"b.test", 0}, {"c.test", 2592000}},
         90},
        {R"({"domain_recipe": {"default_recipe": {"expiry_days": -1}}})", {}, 0},
        {R"({"domain_recipe": {"default_recipe": {}}})", {}, 0},
        // Malformed parts read as "no expiry" and never wrap into the past.
        {R"({"domain_recipe": {"default_recipe": {"expiry_days": "90"},
                               "d.test": "recipe",
                               "e.test": {"expiry_days": 30000}}})",
         {{"d.test", 0}, {"e.test", 2147483647}},
         0},
        {R"({"domain_recipe": ["x"]})", {}, 0},
    };
    for (const auto& c : cases) {
        clear();
        if (c.stored)
            SecureSettings::instance().setValueForKey("PASSWORD_RULE", c.stored);
        EXPECT_EQ(PasswordRulePolicy::domainExpirySeconds(), c.domains)
            << (c.stored ? c.stored : "(nothing)");
        EXPECT_EQ(PasswordRulePolicy::defaultRecipeExpiryDays(), c.defaultDays)
            << (c.stored ? c.stored : "(nothing)");
    }
}

TEST_F(PasswordRulePolicyTest, ItemCommandHooksAnswerFromTheStoredPolicies) {
    Core core;
    HubServices::install(core);
    const auto& rules = ItemCommandServices::hooks().teamPasswordRules;
    ASSERT_TRUE(rules);
    EXPECT_FALSE(rules("local"));
    const auto defaults = rules("acme");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->expiryDays, 0);
    EXPECT_TRUE(defaults->domainExpiry.empty());
    EXPECT_TRUE(defaults->useCompliance);
    ASSERT_TRUE(ItemCommandServices::hooks().websiteIconsDisabled);
    EXPECT_FALSE(ItemCommandServices::hooks().websiteIconsDisabled());

    SecureSettings::instance().setValueForKey(
        "PASSWORD_RULE",
        R"({"domain_recipe": {"default_recipe": {"expiry_days": 60}, "x.test": {"expiry_days": 1}}})");
    AccountStatus::setRecord({{"client_policies",
                               {{"audit_controls", {{"use_pwd_rules_compliance", false}}},
                                {"security", {{"disable_website_icons", true}}}}}});
    EXPECT_TRUE(ItemCommandServices::hooks().websiteIconsDisabled());
    auto team = rules("acme");
    ASSERT_TRUE(team);
    EXPECT_EQ(team->expiryDays, 60);
    EXPECT_EQ(team->domainExpiry, (std::unordered_map<std::string, std::int64_t>{{"x.test", 86400}}));
    EXPECT_FALSE(team->useCompliance);
}

} // namespace
