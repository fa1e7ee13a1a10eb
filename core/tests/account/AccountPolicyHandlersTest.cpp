#include "support/AccountTestSupport.h"

#include "account/AccountStateHandler.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

namespace Ovelin {
namespace {

using json = nlohmann::json;
using testing::AccountFixture;
using testing::fetched;

class AccountPolicyHandlersTest : public AccountFixture {
protected:
    void TearDown() override {
        AccountStateHandler::instance().clearPendingVerdict();
        h.core().teamManager().setMasterTeamId("local");
        AccountFixture::TearDown();
    }

    void setMdmHubUrl(const std::string& url) {
        json dict = h.configDictionary();
        dict["ovelin_hub_url_in_mdm"] = url;
        ASSERT_TRUE(h.core().config().init(dict));
    }

    void setPin(const char* pin) {
        auto vault = h.core().teamManager().getMasterPrimaryVault();
        ASSERT_TRUE(vault && vault->vaultSettings());
        ASSERT_TRUE(vault->vaultSettings()->setStringForKey("pincode_string",
                                                            std::make_unique<secure_string>(pin), "primary"));
    }
};

TEST_F(AccountPolicyHandlersTest, RecordWithoutClientPoliciesRunsNoHandler) {
    settings().setIntValueForKey("update_data_migrated", 1);
    EXPECT_TRUE(
        AccountStatusUpdater::checkAppStatePolicies({{"profile", {{"email", "me@example.com"}}}}, true));
    EXPECT_TRUE(server.requests.empty());
    EXPECT_TRUE(violations().empty());
}

TEST_F(AccountPolicyHandlersTest, PersonalVaultPolicyRefusesOnlyAUserFetch) {
    struct Case {
        const char* what;
        bool userRequested;
        json team;
        const char* masterTeam;
        std::int32_t code; // 0: accepted
    };
    const std::vector<Case> cases = {
        {"background refresh", false, {{"allow_personal_vaults", false}}, "local", 0},
        {"personal vaults forbidden",
         true,
         {{"allow_personal_vaults", false}, {"cloud", "gdrive"}},
         "local",
         -1893},
        {"organisation vault must be primary", true, {{"primary_vault_forced", true}}, "local", -1892},
        {"organisation vault is primary", true, {{"primary_vault_forced", true}}, "corp", 0},
        {"nothing forbidden", true, {{"name", "Acme"}}, "local", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.core().teamManager().setMasterTeamId(c.masterTeam);
        json team = c.team;
        team["name"] = "Acme";
        const bool accepted =
            AccountStatusUpdater::checkPersonalVaultPolicy({{"team", team}}, c.userRequested);
        EXPECT_EQ(accepted, c.code == 0);
        const auto found = violations();
        if (c.code == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], (json{{"success", false},
                                  {"error_code", c.code},
                                  {"error", true},
                                  {"team_name", "Acme"},
                                  {"team_cloud_name", team.value("cloud", "")}}));
    }
}

TEST_F(AccountPolicyHandlersTest, HubUrlDifferentFromDeviceManagementResetsTheHub) {
    struct Case {
        const char* mdm;
        json hub;
        bool mismatch;
    };
    const std::vector<Case> cases = {
        {"https://Hub.Example.test", {{"server_url", "https://hub.example.test/"}}, false},
        {"https://hub.example.test/", {{"server_url", "https://other.example.test/"}}, true},
        {"", {{"server_url", "https://other.example.test/"}}, false},
        {"https://hub.example.test/", json::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mdm + c.hub.dump());
        setMdmHubUrl(c.mdm);
        calls.hubResets = 0;
        calls.hubFailures.clear();
        const json tp = {{"team", {{"name", "Acme"}, {"aux_service", c.hub}}}};
        EXPECT_TRUE(AccountStatusUpdater::checkHubUrlPolicy(tp));
        const auto found = violations();
        if (!c.mismatch) {
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(calls.hubResets, 0);
            continue;
        }
        EXPECT_EQ(calls.hubResets, 1);
        EXPECT_EQ(calls.hubFailures, (std::vector<std::pair<std::string, std::int32_t>>{
                                         {"AuxService policy-MDM Hub mismatched.", -1885}}));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["error_code"], -1885);
        EXPECT_EQ(found[0]["ovelin_hub_url_in_policy"], "https://other.example.test/");
        EXPECT_EQ(found[0]["team_name"], "Acme");
    }
}

TEST_F(AccountPolicyHandlersTest, ShortMasterPasswordIsReportedAtOnceWithoutASyncingPrimaryVault) {
    // The vault's master password is "pw": two characters, no key file.
    EXPECT_TRUE(AccountStatusUpdater::checkMasterPasswordPolicy({{"min_length", 2}}, false));
    EXPECT_TRUE(violations().empty());

    const std::vector<json> shortfalls = {
        {{"min_length", 12}}, {{"min_length", 1}, {"keyfile_required", true}}, {{"min_strength", 4}}};
    for (const json& mp : shortfalls) {
        SCOPED_TRACE(mp.dump());
        EXPECT_FALSE(AccountStatusUpdater::checkMasterPasswordPolicy(mp, false));
        EXPECT_EQ(violations(), std::vector<json>{(json{{"error_code", -1876}, {"success", false}})});
    }
    EXPECT_EQ(AccountStateHandler::instance().pendingVerdict(), 0);
    EXPECT_TRUE(calls.syncs.empty());
}

TEST_F(AccountPolicyHandlersTest, ShortMasterPasswordWaitsForTheNextSyncOfThePrimaryVault) {
    calls.syncWorkerExists = true;
    const json policy = {{"client_policies", {{"mp", {{"min_length", 12}}}}}};
    AccountStatus::setRecord(policy);

    EXPECT_FALSE(AccountStatusUpdater::checkMasterPasswordPolicy(policy["client_policies"]["mp"], false));
    EXPECT_TRUE(violations().empty()) << "the password may have changed on another device";
    EXPECT_EQ(AccountStateHandler::instance().pendingVerdict(), -1876);
    ASSERT_EQ(calls.syncs.size(), 1u);
    EXPECT_EQ(calls.syncs[0].second, 5);
    EXPECT_EQ(calls.observations, std::vector<bool>{true});

    // The sync brought no change: the verdict is told, and stays for the next sync.
    AccountStateHandler::instance().onSyncDone("primary", "local");
    EXPECT_EQ(violations().size(), 1u);
    EXPECT_EQ(AccountStateHandler::instance().pendingVerdict(), -1876);
    EXPECT_EQ(calls.syncs.size(), 1u) << "a re-check does not defer again";

    // The organisation relaxed its rule: the next sync clears the verdict.
    AccountStatus::setRecord({{"client_policies", {{"mp", {{"min_length", 2}}}}}});
    AccountStateHandler::instance().onSyncDone("primary", "local");
    EXPECT_TRUE(violations().empty());
    EXPECT_EQ(AccountStateHandler::instance().pendingVerdict(), 0);
    EXPECT_EQ(calls.observations, (std::vector<bool>{true, false}));

    // Without a pending verdict a completed sync checks nothing.
    AccountStatus::setRecord(policy);
    AccountStateHandler::instance().onSyncDone("primary", "local");
    EXPECT_TRUE(violations().empty());
}

TEST_F(AccountPolicyHandlersTest, PinPolicyTable) {
    setPin("1234");
    struct Case {
        const char* what;
        int quickPin;
        int pinLength;
        json security;
        bool accepted;
        json violation;
    };
    const std::vector<Case> cases = {
        {"PIN unlock off", 0, 4, {{"desktop_pin_min_length", 6}}, true, nullptr},
        {"no PIN", 1, 0, {{"desktop_pin_min_length", 6}}, true, nullptr},
        {"too short",
         1,
         4,
         {{"desktop_pin_min_length", 6}},
         false,
         {{"error_code", -1877}, {"pin_unlock_allowed", true}, {"success", false}}},
        {"missing upper case",
         1,
         4,
         {{"desktop_pin_min_length", 4},
          {"desktop_pin_allowed", false},
          {"desktop_pin_require_uppercase", true}},
         false,
         {{"success", false},
          {"pin_requirements", {{"require_uppercase", true}}},
          {"error_code", -1877},
          {"pin_unlock_allowed", false}}},
        {"digits present", 1, 4, {{"desktop_pin_require_digits", true}}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().setIntValueForKey("SP_QUICK_PIN_ENABLED", c.quickPin);
        settings().setIntValueForKey("pin_length", c.pinLength);
        EXPECT_EQ(AccountStatusUpdater::checkPinPolicy(c.security), c.accepted);
        const auto found = violations();
        if (c.violation.is_null())
            EXPECT_TRUE(found.empty());
        else
            EXPECT_EQ(found, std::vector<json>{c.violation});
    }
}

TEST_F(AccountPolicyHandlersTest, ForbiddenBiometricUnlockIsSwitchedOff) {
    const json forbidden = {{"desktop_biometrics_unlock_allowed", false}};
    // Nothing enabled: nothing to switch off and nothing to tell.
    EXPECT_TRUE(AccountStatusUpdater::checkBiometricsPolicy(forbidden));
    EXPECT_TRUE(h.notices().take().empty());

    settings().setIntValueForKey("SP_TOUCH_ID_ENABLED", 1);
    settings().setIntValueForKey("SP_BIOMETRIC_ENABLE", 1);
    EXPECT_TRUE(AccountStatusUpdater::checkBiometricsPolicy({{"desktop_biometrics_unlock_allowed", true}}));
    EXPECT_EQ(settings().getIntValueForKey("SP_TOUCH_ID_ENABLED", 0), 1);

    EXPECT_FALSE(AccountStatusUpdater::checkBiometricsPolicy(forbidden));
    EXPECT_EQ(settings().getIntValueForKey("SP_TOUCH_ID_ENABLED", 1), 0);
    EXPECT_EQ(settings().getIntValueForKey("SP_BIOMETRIC_ENABLE", 1), 0);
    const std::string data = R"({"SP_BIOMETRIC_ENABLE":false,"SP_TOUCH_ID_ENABLED":false})";
    EXPECT_EQ(h.notices().take(),
              (std::vector<testing::Notice>{
                  {"secure_settings_updated", "master", data, "primary", "local"},
                  {"alert_biometrics_unlock_disabled", "alert", data, "primary", "local"}}));
}

TEST_F(AccountPolicyHandlersTest, CompromisedPasswordCheckStartsOnlyWhenThePolicyIsSwitchedOn) {
    const auto record = [](bool check) {
        return fetched({{"client_policies", {{"security", {{"check_master_password_compromised", check}}}}}});
    };
    AccountStatusUpdater::applyAccountStatus(record(false), false, false);
    EXPECT_EQ(calls.compromisedChecks, 0);
    AccountStatusUpdater::applyAccountStatus(record(true), false, false);
    AccountStatusUpdater::applyAccountStatus(record(true), false, false);
    EXPECT_EQ(calls.compromisedChecks, 1);
}

TEST_F(AccountPolicyHandlersTest, PendingDataMigrationIsReportedToTheAccountServer) {
    signIn();
    AccountStatus::setRecord({{"provider", {{"team_id", "acme"}}}});
    const json notMigrated = {{"team", {{"data_migrated", false}}}};

    // Nothing pending: nothing sent.
    EXPECT_FALSE(AccountStatusUpdater::checkDataMigratedPolicy(notMigrated));
    EXPECT_TRUE(server.requests.empty());

    // A failed report keeps the mark for the next record.
    settings().setIntValueForKey("update_data_migrated", 1);
    server.answers.emplace_back(500, "busy");
    EXPECT_FALSE(AccountStatusUpdater::checkDataMigratedPolicy(notMigrated));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].getUrl(),
              std::string(testing::kAccountBase) + "organization/user/profile/update/");
    EXPECT_EQ(json::parse(server.requests[0].getBody())["data_migrated"], true);
    EXPECT_EQ(settings().getIntValueForKey("update_data_migrated", 0), 1);

    server.answer({{"error", false}});
    AccountStatusUpdater::checkDataMigratedPolicy(notMigrated);
    EXPECT_EQ(settings().getValueForKey("update_data_migrated", "gone"), "gone");

    // Migrated according to the organisation: reported as such, nothing sent.
    settings().setIntValueForKey("update_data_migrated", 1);
    EXPECT_TRUE(AccountStatusUpdater::checkDataMigratedPolicy({{"team", {{"data_migrated", true}}}}));
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(AccountPolicyHandlersTest, ChangedEmailHistoryAsksForVaultMetaUpdates) {
    const json history = {
        {{"email", "new@example.com"}, {"old_email", "old@example.com"}, {"changed_at", "100"}},
        {{"email", "old@example.com"}, {"old_email", "first@example.com"}, {"changed_at", "50"}}};
    const auto record = [](const json& list) { return json{{"profile", {{"email_history", list}}}}; };

    EXPECT_FALSE(AccountStatusUpdater::checkEmailHistory(record(json::array())));
    EXPECT_TRUE(AccountStatusUpdater::checkEmailHistory(record(history)));
    EXPECT_EQ(settings().getValueForKey("changed_user_email", ""), "new@example.com");
    EXPECT_EQ(settings().getIntValueForKey("vault_meta_update_required", 0), 1);

    // The same history again asks for nothing more; a reordering does.
    settings().removeValueForKey("vault_meta_update_required");
    EXPECT_FALSE(AccountStatusUpdater::checkEmailHistory(record(history)));
    EXPECT_EQ(settings().getIntValueForKey("vault_meta_update_required", 0), 0);
    const json reordered = {history[1], history[0]};
    EXPECT_TRUE(AccountStatusUpdater::checkEmailHistory(record(reordered)));
    EXPECT_EQ(settings().getValueForKey("changed_user_email", ""), "old@example.com");
}

TEST_F(AccountPolicyHandlersTest, AccountEmailsAreRecognised) {
    settings().database().executor_bind_single(
        "UPDATE team_accounts SET email_id = ? WHERE team_id = 'local';",
        std::make_tuple(std::string("Me@Example.com")));
    AccountStatus::setRecord(
        {{"profile", {{"email_history", {{{"old_email", "Old@Example.com"}, {"changed_at", "0"}}}}}}});
    EXPECT_EQ(AccountStatus::teamAccountEmail("local"), "Me@Example.com");
    EXPECT_TRUE(AccountStatus::isKnownEmail("me@example.COM", "local"));
    EXPECT_TRUE(AccountStatus::isKnownEmail("old@example.com", "local"));
    EXPECT_FALSE(AccountStatus::isKnownEmail("someone@example.com", "local"));
    EXPECT_THROW(AccountStatus::teamAccountEmail("nowhere"), std::out_of_range);
    EXPECT_THROW(AccountStatus::hasOldEmail(json::array({"text"}), "x"), json::type_error);
    EXPECT_EQ(AccountStatus::teamUserIdForTeam("local"), "") << "local is no business team";

    // The address change of 1970 is long past the propagation delay; one of now is not.
    EXPECT_TRUE(AccountStatus::isUpnPropagationDelayOver());
    const std::string now = std::to_string(currentTimeSeconds());
    AccountStatus::setRecord({{"profile", {{"email_history", {{{"changed_at", now}}}}}}});
    EXPECT_FALSE(AccountStatus::isUpnPropagationDelayOver());
    // A time so far ahead that adding the delay would wrap around is not over.
    AccountStatus::setRecord({{"profile", {{"email_history", {{{"changed_at", "18446744073709551615"}}}}}}});
    EXPECT_FALSE(AccountStatus::isUpnPropagationDelayOver());
    AccountStatus::setRecord({{"profile", {{"email_history", {{{"changed_at", "soon"}}}}}}});
    EXPECT_THROW(AccountStatus::isUpnPropagationDelayOver(), std::invalid_argument);
    AccountStatus::setRecord(json::object());
    EXPECT_TRUE(AccountStatus::isUpnPropagationDelayOver());
}

} // namespace
} // namespace Ovelin
