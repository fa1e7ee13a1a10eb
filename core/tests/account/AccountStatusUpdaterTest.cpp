#include "support/AccountTestSupport.h"

namespace Ovelin {
namespace {

using json = nlohmann::json;
using testing::AccountFixture;
using testing::fetched;

json teamRecord(const std::string& slug, json hub = nullptr) {
    json team = {{"team_slug", slug}, {"name", "Team " + slug}};
    if (!hub.is_null())
        team["aux_service"] = std::move(hub);
    return {{"profile", {{"email", "me@example.com"}}},
            {"provider", {{"team_id", slug}, {"team_state", "active"}, {"type", "organization"}}},
            {"client_policies", {{"team_policy", {{"team", team}}}}}};
}

class AccountStatusUpdaterTest : public AccountFixture {};

TEST_F(AccountStatusUpdaterTest, FetchedRecordIsStoredWithoutAnswerMembersAndClearsTheStateFlags) {
    settings().setValueForKey("VIOLATED_TEAM_POLICY", R"({"team":{"team_slug":"acme"}})");
    settings().setValueForKey("SESSION_EXPIRED", R"({"email":"me@example.com"})");
    settings().setValueForKey("add_connect_to_cloud_event", "dropbox_connected");
    const json record = teamRecord("acme");

    EXPECT_TRUE(AccountStatusUpdater::applyAccountStatus(fetched(record), false, false));

    EXPECT_EQ(storedRecord(), record)
        << "code, success, error and description are answer members, not record ones";
    EXPECT_EQ(AccountStatus::teamName(), "Team acme");
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "none"), "none");
    EXPECT_FALSE(AccountStatus::isSessionExpired());
    EXPECT_EQ(calls.integratorRuns, std::vector<std::uint32_t>{1});
    EXPECT_EQ(calls.cloudEvents, std::vector<std::string>{"dropbox_connected"});
    EXPECT_EQ(calls.hubRefreshes, 1);

    // The same record again stores nothing new, but still clears the flags
    // and still reschedules the cloud integrator.
    settings().setValueForKey("SESSION_EXPIRED", R"({"email":"me@example.com"})");
    EXPECT_TRUE(AccountStatusUpdater::applyAccountStatus(fetched(record), false, false));
    EXPECT_FALSE(AccountStatus::isSessionExpired());
    EXPECT_EQ(calls.integratorRuns, (std::vector<std::uint32_t>{1, 1}));
}

TEST_F(AccountStatusUpdaterTest, FailedFetchesStoreNothing) {
    AccountStatus::setRecord(teamRecord("acme"));
    // The organisation disables usage analytics in the stored record.
    json stored = teamRecord("acme");
    stored["client_policies"]["advanced"] = {{"disable_analytics", true}};
    AccountStatus::setRecord(stored);

    // Not reachable by name: the stored record's usage-data policy is applied
    // and the hub services are refreshed from it.
    EXPECT_FALSE(
        AccountStatusUpdater::applyAccountStatus({{"success", false}, {"error_code", 6}}, true, false));
    EXPECT_EQ(settings().getIntValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED", -1), 1);
    EXPECT_EQ(calls.hubRefreshes, 1);

    // Any other failure changes nothing at all.
    settings().removeValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED");
    EXPECT_FALSE(
        AccountStatusUpdater::applyAccountStatus({{"success", false}, {"error_code", 401}}, true, false));
    EXPECT_FALSE(AccountStatusUpdater::applyAccountStatus(json::object(), true, false));
    EXPECT_EQ(settings().getIntValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED", -1), -1);
    EXPECT_EQ(calls.hubRefreshes, 1);
    EXPECT_TRUE(calls.integratorRuns.empty());
    EXPECT_EQ(storedRecord(), stored);
}

TEST_F(AccountStatusUpdaterTest, RecordRefusedByPolicyIsNotStored) {
    const json before = teamRecord("acme");
    AccountStatus::setRecord(before);
    json refused = teamRecord("acme");
    refused["client_policies"]["team_policy"]["team"]["allow_personal_vaults"] = false;

    EXPECT_FALSE(AccountStatusUpdater::applyAccountStatus(fetched(refused), true, false));
    EXPECT_EQ(storedRecord(), before);
    EXPECT_TRUE(calls.integratorRuns.empty());
}

TEST_F(AccountStatusUpdaterTest, RecordFetchedForAnEmailChangeDropsTheOldAccountSettings) {
    for (const char* key : {"SP_ANALYTICS_EVENT_LOGGING_DISABLED",
                            "SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP", "ACCOUNT_AUTH_FOR_CHANGE_EMAIL"})
        settings().setValueForKey(key, "1");
    AccountStatusUpdater::applyAccountStatus(fetched(teamRecord("acme")), true, true);
    for (const char* key : {"SP_ANALYTICS_EVENT_LOGGING_DISABLED",
                            "SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP", "ACCOUNT_AUTH_FOR_CHANGE_EMAIL"})
        EXPECT_EQ(settings().getValueForKey(key, "gone"), "gone") << key;
}

TEST_F(AccountStatusUpdaterTest, RestrictedPasswordsChangeRecomputesStrengthsOnce) {
    const auto withStamp = [](json stamp) {
        json record = teamRecord("acme");
        json controls = {{"restricted_passwords", {"Winter2026"}}};
        if (!stamp.is_null())
            controls["restricted_passwords_updated_at"] = stamp;
        record["client_policies"]["audit_controls"] = controls;
        return record;
    };
    struct Case {
        const char* what;
        std::uint64_t storedStamp;
        json recordStamp;
        bool recomputeSucceeds;
        int recomputes;
        std::uint64_t stampAfter;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"new list", 0, 500, true, 1, 500, true},
        {"same stamp", 500, 500, true, 0, 500, true},
        {"list gone with a stamp kept", 500, nullptr, true, 1, 0, true},
        {"no list, no stamp", 0, nullptr, true, 0, 0, true},
        {"recompute fails: the stamp stays for a retry", 100, 500, false, 1, 100, false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().setUInt64ValueForKey("restricted_passwords_updated_at", c.storedStamp);
        calls.recomputes = 0;
        calls.recomputeSucceeds = c.recomputeSucceeds;
        json record = withStamp(c.recordStamp);
        record["serial"] = ++serial; // a record that differs from the stored one
        EXPECT_EQ(AccountStatusUpdater::storeAccountStatus(record), c.stored);
        EXPECT_EQ(calls.recomputes, c.recomputes);
        EXPECT_EQ(settings().getUInt64ValueForKey("restricted_passwords_updated_at", 9), c.stampAfter);
        EXPECT_EQ(storedRecord(), record) << "the record itself is stored either way";
    }
}

TEST_F(AccountStatusUpdaterTest, PasswordRuleIsRefreshedWhenTheOrganisationsRuleIsNewer) {
    const auto withRule = [](std::int64_t stamp) {
        json record = teamRecord("acme");
        record["client_policies"]["password_rule"] = {{"password_rule_updated_at", stamp}};
        return record;
    };
    settings().setUInt64ValueForKey("password_rule_updated_at", 200);
    AccountStatusUpdater::storeAccountStatus(withRule(100));
    EXPECT_TRUE(calls.passwordRuleRefreshes.empty());
    AccountStatusUpdater::storeAccountStatus(withRule(300));
    EXPECT_EQ(calls.passwordRuleRefreshes, std::vector<std::int32_t>{0});

    // Compliance switched off in the stored record: the rules are marked unused.
    json off = withRule(100);
    off["client_policies"]["audit_controls"] = {{"use_pwd_rules_compliance", false}};
    AccountStatusUpdater::storeAccountStatus(off);
    AccountStatusUpdater::storeAccountStatus(withRule(500));
    EXPECT_EQ(settings().getIntValueForKey("USE_PWD_COMPLIANCE_RULES", 1), 0);
    EXPECT_EQ(calls.passwordRuleRefreshes.size(), 1u);
    // Unused rules are fetched again as soon as compliance is back.
    AccountStatusUpdater::storeAccountStatus(withRule(100));
    EXPECT_EQ(calls.passwordRuleRefreshes.size(), 2u);
}

TEST_F(AccountStatusUpdaterTest, RemovingTheHubSectionAnnouncesTheHubRemovalOnce) {
    const json hub = {{"server_url", "https://hub.example.test/"}, {"server_id", "h1"}};
    AccountStatusUpdater::storeAccountStatus(teamRecord("acme"));
    AccountStatusUpdater::storeAccountStatus(teamRecord("acme", hub));
    EXPECT_TRUE(h.notices().takeNames().empty()) << "a hub that appears is no removal";

    AccountStatusUpdater::storeAccountStatus(teamRecord("acme"));
    const auto notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (testing::Notice{"hub_removed", "alert", "", "primary", "local"}));
    EXPECT_EQ(calls.hubAuthRequired, std::vector<bool>{false});

    AccountStatusUpdater::storeAccountStatus(teamRecord("acme"));
    EXPECT_TRUE(h.notices().takeNames().empty());
}

TEST_F(AccountStatusUpdaterTest, HubSettingsReplaceTheRecordsHubSection) {
    EXPECT_FALSE(AccountStatusUpdater::updateAuxServicesFromJSON(json::object()));
    EXPECT_FALSE(AccountStatusUpdater::updateAuxServicesFromJSON(nullptr));
    EXPECT_EQ(storedRecord(), json::object());

    const json hub = {{"server_url", "https://hub.example.test/"}, {"vault_recovery", 1}};
    ASSERT_TRUE(AccountStatusUpdater::updateAuxServicesFromJSON(hub));
    EXPECT_EQ(storedRecord(),
              (json{{"client_policies", {{"team_policy", {{"team", {{"aux_service", hub}}}}}}}}));
    EXPECT_TRUE(AccountStatus::isVaultRecoveryEnabled());

    // An existing record keeps its other members; a previous hub is replaced.
    AccountStatus::setRecord(teamRecord("acme", {{"server_url", "https://old.example.test/"}}));
    ASSERT_TRUE(AccountStatusUpdater::updateAuxServicesFromJSON(hub));
    json expected = teamRecord("acme", hub);
    EXPECT_EQ(storedRecord(), expected);
}

TEST_F(AccountStatusUpdaterTest, StateFlagsAndSessionExpirySummary) {
    EXPECT_EQ(AccountStatus::clearStateFlags(), (json{{"success", true}}))
        << "no flag stored is still success";
    settings().setValueForKey("VIOLATED_TEAM_POLICY", "{\"a\":1}");
    settings().setValueForKey("SESSION_EXPIRED", "{\"a\":1}");
    EXPECT_EQ(AccountStatus::clearStateFlags(), (json{{"success", true}}));
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "gone"), "gone");
    EXPECT_EQ(settings().getValueForKey("SESSION_EXPIRED", "gone"), "gone");

    AccountStatus::setRecord(teamRecord("acme"));
    EXPECT_EQ(AccountStatusUpdater::sessionExpiredSummary(storedRecord(), "me@example.com"),
              (json{{"email", "me@example.com"},
                    {"is_active", true},
                    {"business_user", true},
                    {"team_name", "Team acme"},
                    {"team_slug", "acme"}}));
    EXPECT_EQ(AccountStatusUpdater::sessionExpiredSummary(json::object(), "x@example.com")["is_active"],
              false);
}

} // namespace
} // namespace Ovelin
