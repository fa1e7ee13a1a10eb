#include "support/AccountTestSupport.h"

#include <filesystem>

namespace Ovelin {
namespace {

using json = nlohmann::json;
using testing::AccountFixture;
using testing::fetched;

json teamRecord(const std::string& slug, const std::string& name) {
    return {{"profile", {{"email", "me@example.com"}}},
            {"provider", {{"team_id", slug}, {"team_state", "active"}, {"team_type", "organization"}}},
            {"client_policies", {{"team_policy", {{"team", {{"team_slug", slug}, {"name", name}}}}}}}};
}

class BusinessTeamAndUsageDataTest : public AccountFixture {
protected:
    std::vector<json> teamUpdates() {
        std::vector<json> found;
        for (const auto& notice : h.notices().take()) {
            if (notice.name != "business_team_updated")
                continue;
            EXPECT_EQ(notice.type, "account_state");
            found.push_back(json::parse(notice.data));
        }
        return found;
    }
    json analyticsNotice() {
        for (const auto& notice : h.notices().take()) {
            if (notice.name == "secure_settings_updated")
                return json::parse(notice.data);
        }
        return nullptr;
    }
    void setSwitch(int disabled, std::uint64_t stamp) {
        settings().setIntValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED", disabled);
        settings().setUInt64ValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP", stamp);
    }
    std::pair<int, int> storedSwitch() {
        return {settings().getIntValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED", -1),
                settings().getIntValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP", -1)};
    }
};

TEST_F(BusinessTeamAndUsageDataTest, FirstTeamAndSameSlugPass) {
    // Nothing stored before: no base policy to compare with.
    settings().setValueForKey("VIOLATED_TEAM_POLICY", "{}");
    EXPECT_TRUE(AccountStatusUpdater::checkBusinessTeamChange(teamRecord("acme", "Acme")));
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "gone"), "gone");

    // Only the slug decides: a renamed team is the same team.
    AccountStatus::setRecord(teamRecord("acme", "Acme"));
    EXPECT_TRUE(AccountStatusUpdater::checkBusinessTeamChange(teamRecord("acme", "Acme Renamed")));
    EXPECT_TRUE(teamUpdates().empty());
    EXPECT_TRUE(calls.emptiedSlugs.empty());
}

TEST_F(BusinessTeamAndUsageDataTest, ChangedOrRemovedTeamEmptiesTheFormerTeamAndTellsTheUser) {
    struct Case {
        const char* what;
        json next;
        int state;
        const char* latestSlug;
        const char* latestName;
    };
    json noPolicy = teamRecord("acme", "Acme");
    noPolicy["client_policies"].erase("team_policy");
    const std::vector<Case> cases = {
        {"another team", teamRecord("globex", "Globex"), 1, "globex", "Globex"},
        {"team policy removed", noPolicy, 2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().removeValueForKey("VIOLATED_TEAM_POLICY");
        calls.emptiedSlugs.clear();
        AccountStatus::setRecord(teamRecord("acme", "Acme"));

        EXPECT_FALSE(AccountStatusUpdater::checkBusinessTeamChange(c.next));
        EXPECT_EQ(calls.emptiedSlugs, std::vector<std::string>{"acme"});
        EXPECT_EQ(teamUpdates(), std::vector<json>{(json{{"team_policy_state", c.state},
                                                         {"latest_team_name", c.latestName},
                                                         {"latest_team_slug", c.latestSlug},
                                                         {"email", "me@example.com"},
                                                         {"is_active", true},
                                                         {"business_user", true},
                                                         {"team_name", "Acme"},
                                                         {"team_slug", "acme"}})});
        EXPECT_EQ(json::parse(settings().getValueForKey("VIOLATED_TEAM_POLICY", "{}")),
                  teamRecord("acme", "Acme")["client_policies"]["team_policy"]);
    }
}

TEST_F(BusinessTeamAndUsageDataTest, TeamLeftStaysTheBaseUntilItsSlugReturns) {
    AccountStatus::setRecord(teamRecord("acme", "Acme"));
    EXPECT_FALSE(AccountStatusUpdater::checkBusinessTeamChange(teamRecord("globex", "Globex")));
    // Stored since then (the store failed, so the flag stayed): later records
    // are still compared with the team that was left.
    AccountStatus::setRecord(teamRecord("globex", "Globex"));
    EXPECT_FALSE(AccountStatusUpdater::checkBusinessTeamChange(teamRecord("globex", "Globex")));
    EXPECT_EQ(calls.emptiedSlugs, (std::vector<std::string>{"acme", "acme"}));

    EXPECT_TRUE(AccountStatusUpdater::checkBusinessTeamChange(teamRecord("acme", "Acme")));
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "gone"), "gone");
}

TEST_F(BusinessTeamAndUsageDataTest, FormerTeamLeavesTheRegistryButNotTheDisk) {
    addBusinessTeam("acme-slug");
    auto primary = h.core().teamManager().getPrimaryVault("acme");
    ASSERT_TRUE(primary && primary->isOpen());
    settings().setValueForKey("VIOLATED_TEAM_POLICY", R"({"team":{"team_slug":"acme-slug"}})");

    // The emptying the core root installs, not the test's recorder.
    ASSERT_TRUE(installed.emptyAllTeams);
    EXPECT_TRUE(installed.emptyAllTeams("another-slug"));
    EXPECT_TRUE(h.core().teamManager().hasTeam("acme"));

    EXPECT_TRUE(installed.emptyAllTeams("acme-slug"));
    EXPECT_FALSE(h.core().teamManager().hasTeam("acme"));
    EXPECT_FALSE(primary->isOpen());
    EXPECT_TRUE(h.core().teamManager().hasTeam("local")) << "the master team stays";
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "gone"), "gone");
    EXPECT_TRUE(std::filesystem::exists(h.base() / "root" / "Teams" / "acme")) << "nothing is deleted";
}

TEST_F(BusinessTeamAndUsageDataTest, TeamChangeSkipsTheHubRefreshButStoresTheRecord) {
    AccountStatus::setRecord(teamRecord("acme", "Acme"));
    settings().setValueForKey("add_connect_to_cloud_event", "box_connected");
    AccountStatusUpdater::applyAccountStatus(fetched(teamRecord("globex", "Globex")), false, false);
    EXPECT_EQ(AccountStatus::teamId(), "globex");
    EXPECT_EQ(calls.hubRefreshes, 0);
    EXPECT_TRUE(calls.cloudEvents.empty());
    // The stored record cleared the flag of the change.
    EXPECT_EQ(settings().getValueForKey("VIOLATED_TEAM_POLICY", "gone"), "gone");
}

TEST_F(BusinessTeamAndUsageDataTest, OrganisationDecidesTheUsageDataSwitch) {
    const json record = {
        {"client_policies", {{"advanced", {{"disable_analytics", true}}}}},
        {"user_preferences", {{"technical_data_opt_out", false}, {"technical_data_updated_at", 900}}}};
    AccountStatusUpdater::applyAnalyticsPolicy(record);
    EXPECT_EQ(storedSwitch(), std::make_pair(1, 0));
    EXPECT_EQ(analyticsNotice(), (json{{"SP_ANALYTICS_EVENT_LOGGING_DISABLED", true},
                                       {"SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP", 0}}));

    AccountStatusUpdater::applyAnalyticsPolicy(record);
    EXPECT_EQ(analyticsNotice(), nullptr) << "the same policy changes nothing";
    EXPECT_EQ(calls.preferenceSends, 0);
}

TEST_F(BusinessTeamAndUsageDataTest, UserChoiceFollowsTheNewerSide) {
    const auto prefs = [](bool optOut, std::int64_t at) {
        return json{
            {"user_preferences", {{"technical_data_opt_out", optOut}, {"technical_data_updated_at", at}}}};
    };
    struct Case {
        const char* what;
        int disabled; // -1: never set
        std::uint64_t stamp;
        json record;
        std::pair<int, int> after;
        const char* queued; // the preferences sent to the server, or ""
    };
    const std::vector<Case> cases = {
        {"never set", -1, 0, prefs(true, 200), {1, 0}, ""},
        {"server newer: adopted with the device's time", 0, 100, prefs(true, 200), {1, 100}, ""},
        {"agreeing: the server's time", 1, 100, prefs(true, 200), {1, 200}, ""},
        {"device newer: sent to the server",
         1,
         200,
         prefs(false, 100),
         {1, 200},
         R"({"share_technical_data":false})"},
        {"device newer, sharing on", 0, 200, prefs(true, 100), {0, 200}, R"({"share_technical_data":true})"},
        {"nothing said", 1, 200, json::object(), {1, 200}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.disabled < 0) {
            settings().removeValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED");
            settings().removeValueForKey("SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP");
        } else {
            setSwitch(c.disabled, c.stamp);
        }
        settings().removeValueForKey("user_preferences_ls_update_required");
        calls.preferenceSends = 0;
        AccountStatusUpdater::applyAnalyticsPolicy(c.record);
        EXPECT_EQ(storedSwitch(), c.after);
        EXPECT_EQ(settings().getValueForKey("user_preferences_ls_update_required", ""), c.queued);
        EXPECT_EQ(calls.preferenceSends, std::string(c.queued).empty() ? 0 : 1);
    }

    // A time that is not a number ends the processing of the record.
    const json malformed = {
        {"user_preferences", {{"technical_data_opt_out", false}, {"technical_data_updated_at", "x"}}}};
    EXPECT_THROW(AccountStatusUpdater::applyAnalyticsPolicy(malformed), json::type_error);
}

TEST_F(BusinessTeamAndUsageDataTest, PendingConnectToCloudEventIsSent) {
    AccountStatusUpdater::sendPendingConnectToCloudEvent();
    EXPECT_TRUE(calls.cloudEvents.empty());
    settings().setValueForKey("add_connect_to_cloud_event", "onedrive_connected");
    AccountStatusUpdater::sendPendingConnectToCloudEvent();
    EXPECT_EQ(calls.cloudEvents, std::vector<std::string>{"onedrive_connected"});
}

} // namespace
} // namespace Ovelin
