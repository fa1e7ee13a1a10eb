#include "items/ItemStoreServices.h"
#include "security/AccountStatus.h"
#include "support/VaultFixture.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Ovelin;
using OvelinTest::VaultFixture;

const char* const kTemplates = R"([
  {"uid":"password","name":"Password","icon":{"font-id":1005},"items":[
    {"uid":"password.default","name":"Password","icon":{"id":7},"fields":[
      {"uid":"1","label":"Password","type":"password","sensitive":true}]}]}
])";

constexpr const char* kOther = "5d1c2e4f-0000-4000-8000-0000000000aa";

// A vault password kept as an item is judged by the password rules only while
// the organisation asks for rule compliance.
class VaultPasswordComplianceTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        const std::string templates = root() + "templates.json";
        std::ofstream(templates) << kTemplates;
        ASSERT_TRUE(StandardTemplates::instance().load(templates));
        ItemStoreHooks hooks;
        hooks.recipeForUrl = [](const std::string&) {
            return std::make_pair(std::string("example.test"), nlohmann::json{{"rule", "minlength: 40"}});
        };
        hooks.passwordStrength = [](const secure_string&, const nlohmann::json&) {
            return nlohmann::json{{"strength", {{"non_compliant", true}}}};
        };
        ItemStoreServices::install(hooks);
        AccountStatus::setRecord(nlohmann::json::object());
    }
    void TearDown() override {
        ItemStoreServices::reset();
        AccountStatus::setRecord(nlohmann::json::object());
        VaultFixture::TearDown();
    }

    std::int64_t nonCompliantMark(Vault& vault) {
        return queryInt(vault, std::string("SELECT non_compliant FROM itemfield WHERE item_uuid='") + kOther +
                                   "' AND type='password'");
    }
};

TEST_F(VaultPasswordComplianceTest, ComplianceMarkFollowsThePolicy) {
    auto primary = createVault("primary");
    ASSERT_TRUE(primary);
    const auto other = params(kOther, "local", "Work");

    // Absent policy: compliance is on and the rule is applied.
    auto saved = primary->saveVaultPasswordAsItem(other, secure_string("short"), nullptr, false);
    ASSERT_TRUE(saved.added);
    EXPECT_EQ(nonCompliantMark(*primary), 1);

    AccountStatus::setRecord(
        {{"client_policies", {{"audit_controls", {{"use_pwd_rules_compliance", false}}}}}});
    // A fresh item is not judged at all.
    ASSERT_TRUE(exec(*primary, std::string("DELETE FROM item WHERE uuid='") + kOther + "'"));
    ASSERT_TRUE(exec(*primary, std::string("DELETE FROM itemfield WHERE item_uuid='") + kOther + "'"));
    saved = primary->saveVaultPasswordAsItem(other, secure_string("short"), nullptr, false);
    ASSERT_TRUE(saved.added);
    EXPECT_EQ(nonCompliantMark(*primary), 0);
}

TEST_F(VaultPasswordComplianceTest, BusinessTeamVaultsAreNotJudgedHere) {
    auto teamPrimary = createVault("team-primary", "pw", "acme");
    ASSERT_TRUE(teamPrimary);
    auto saved = teamPrimary->saveVaultPasswordAsItem(params(kOther, "acme", "Work"), secure_string("short"),
                                                      nullptr, false);
    ASSERT_TRUE(saved.added);
    EXPECT_EQ(nonCompliantMark(*teamPrimary), 0);
}

} // namespace
