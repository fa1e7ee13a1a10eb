#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "hub/LockedVaultsManager.h"
#include "security/AccountStatus.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using Ovelin::testing::CommandHarness;
using json = nlohmann::json;

// The verifier the desktop layer computes from the PIN "1234".
constexpr const char* kPinVerifier = "7110eda4d09e062aa5e4a390b0a572ac0d2c0220";

json pinData() {
    return {{"pin", kPinVerifier}, {"pin_length", 4}};
}

json securityPolicy(const json& security) {
    return {{"client_policies", {{"security", security}}}};
}

class HubCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AccountStatus::setRecord(json::object());
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "correct horse battery")["success"], true);
        h.notices().take();
    }
    void TearDown() override { AccountStatus::setRecord(json::object()); }

    // verify_pin answers success only for a stored PIN.
    bool pinStored() { return h.send("master", "verify_pin", pinData()).value("success", false); }

    CommandHarness h;
};

TEST_F(HubCommandsTest, EnablePinIsRefusedWithTheUnmetRequirements) {
    AccountStatus::setRecord(securityPolicy({{"desktop_pin_require_uppercase", true},
                                             {"desktop_pin_require_digits", true},
                                             {"mobile_pin_require_symbols", true}}));
    const json refused = h.master("enable_pin", pinData(), "1234");
    EXPECT_EQ(refused, (json{{"success", false},
                             {"pin_requirements", {{"require_uppercase", true}}},
                             {"error_code", -1877}}));
    EXPECT_FALSE(pinStored());

    // The policy is checked before the application state.
    h.send("master", "lock_closed");
    EXPECT_EQ(h.master("enable_pin", pinData(), "1234")["error_code"], -1877);
}

TEST_F(HubCommandsTest, EnablePinStoresAPinThatMeetsThePolicyOrWhenThereIsNone) {
    EXPECT_EQ(h.master("enable_pin", pinData(), "1234")["success"], true);
    EXPECT_TRUE(pinStored());

    AccountStatus::setRecord(
        securityPolicy({{"desktop_pin_require_uppercase", true}, {"desktop_pin_require_digits", true}}));
    EXPECT_EQ(h.master("enable_pin", pinData(), "A234"), (json{{"success", true}}));
    EXPECT_TRUE(pinStored());
}

TEST_F(HubCommandsTest, VaultListCarriesTheLockedVaultsOfOpenBusinessTeams) {
    EXPECT_EQ(h.send("vault", "get_all_vaults")["locked_vaults"], json::array());

    auto manager = h.core().teamManager().addTeam("acme");
    ASSERT_TRUE(manager);
    VaultParams params("team-primary", "acme");
    params.name = "Acme";
    params.icon = "vault/v3";
    auto primary = manager->createPrimaryVault(params, secure_string("team password"), nullptr, 1000);
    ASSERT_TRUE(primary && primary->lockedVaultsManager());
    const json meta = {{"name", "Finance"}, {"vault_meta_json", {{"name", "Finance"}}}};
    ASSERT_TRUE(
        primary->lockedVaultsManager()->addLockedVault({"v-locked", meta, LockedVault::Status::Locked}));
    ASSERT_TRUE(primary->lockedVaultsManager()->addLockedVault(
        {"v-back", {{"name", "Back"}}, LockedVault::Status::Locked}));
    ASSERT_TRUE(primary->lockedVaultsManager()->removeLockedVault("v-back", LockedVault::Status::Unlocked));

    EXPECT_EQ(h.send("vault", "get_all_vaults")["locked_vaults"], json::array({meta}));

    // A closed team primary vault contributes nothing.
    ASSERT_TRUE(primary->close());
    EXPECT_EQ(h.send("vault", "get_all_vaults")["locked_vaults"], json::array());
}

} // namespace
