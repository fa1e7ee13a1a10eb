#include "hub/UserProfileTracker.h"
#include "commands/entities/CloudCredentials.h"
#include "security/JsonUtils.h"
#include "support/SharingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kOAuth = "0a0a0a0a-2222-4222-8222-222222222222";
constexpr const char* kWebDav = "0b0b0b0b-2222-4222-8222-222222222222";

class UserProfileTrackerTest : public SharingTest {
protected:
    std::mutex callMutex;
    std::set<std::pair<std::string, std::string>> asked;
    json profile = {{"username", "New Name"}, {"email", "new@cloud.test"}};

    void SetUp() override {
        SharingTest::SetUp();
        HubSharingServices::Hooks hooks = HubSharingServices::hooks();
        hooks.hasSyncWorker = [](const std::string& vault, const std::string&) { return vault != "primary"; };
        hooks.syncUsesOAuth = [](const std::string& vault, const std::string&) { return vault != kWebDav; };
        hooks.fetchCloudUserInfo = [this](const std::string& vault, const std::string& team) {
            std::lock_guard lock(callMutex);
            asked.insert({vault, team});
            return profile;
        };
        HubSharingServices::install(hooks);
    }

    void saveUserInfo(const std::string& vault, const std::string& team) {
        const json info = {{"user_info", {{"username", "Old Name"}, {"email", "old@cloud.test"}}},
                           {"auth_info", {{"token", "t-1"}}}};
        ASSERT_TRUE(SecureSettings::instance().setSecureValueForKey(
            "userinfo", secure_string(info.dump().c_str()), vault, team));
    }
    json savedUserInfo(const std::string& vault, const std::string& team) {
        return JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(vault, team));
    }
    std::string teamEmail() {
        return SecureSettings::instance()
            .database()
            .executor_ret<std::string>("SELECT email_id FROM team_accounts WHERE team_id='acme'")
            .front();
    }
    std::string check(const std::string& vault, const std::string& team) {
        return UserProfileTracker::instance().trackUserProfile(
            json{{"team_id", team}, {"vault_uuid", vault}}.dump());
    }
};

TEST_F(UserProfileTrackerTest, OnlyVaultsOfOAuthCloudsOrTheTeamDriveAreChecked) {
    addTeamVault(kOAuth, false);
    addTeamVault(kWebDav, false);
    UserProfileTracker::instance().startTracking(0);
    EXPECT_EQ(timers.fireAll(), (std::vector<std::int32_t>{0, 0}));
    const std::set<std::pair<std::string, std::string>> expected = {{"team-primary", kTeam}, {kOAuth, kTeam}};
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(callMutex);
            if (asked.size() >= expected.size())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(callMutex);
        EXPECT_EQ(asked, expected);
    }

    // A team whose cloud is a team drive is checked once, as its primary vault.
    SecureSettings::instance().database().executor_simple(
        "UPDATE team_accounts SET cloud_id=16 WHERE team_id='acme'");
    UserProfileTracker::instance().startTracking(static_cast<std::uint64_t>(-1));
    const auto armed = timers.take();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].second, 43200);
}

TEST_F(UserProfileTrackerTest, AChangedProfileIsStoredAndAnnouncedWithoutTheCredentials) {
    saveUserInfo("team-primary", kTeam);
    UserProfileTracker::instance().handleUserProfileResult(check("team-primary", kTeam));

    const json saved = savedUserInfo("team-primary", kTeam);
    EXPECT_EQ(saved["user_info"], (json{{"username", "New Name"}, {"email", "new@cloud.test"}}));
    EXPECT_EQ(saved["auth_info"], (json{{"token", "t-1"}}));
    // The business team's account follows the new address.
    EXPECT_EQ(teamEmail(), "new@cloud.test");
    std::vector<Notice> shown;
    for (const Notice& notice : h.notices().take())
        if (notice.name == "vault_sync_info_changed" || notice.name == "user_info_updated")
            shown.push_back(notice);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, "sync");
    EXPECT_EQ(json::parse(shown[0].data), (json{{"user_info", saved["user_info"]}}));
    EXPECT_EQ(shown[1].type, "master");
    EXPECT_EQ(json::parse(shown[1].data), saved["user_info"]);
    EXPECT_EQ(shown[1].vault, "team-primary");
}

TEST_F(UserProfileTrackerTest, EmptyOrUnchangedAnswersWriteNothing) {
    const json answers[] = {json::object(),
                            {{"username", ""}, {"email", ""}},
                            {{"username", "Old Name"}, {"email", "old@cloud.test"}}};
    saveUserInfo(kOAuth, "local");
    for (const json& answer : answers) {
        profile = answer;
        UserProfileTracker::instance().handleUserProfileResult(check(kOAuth, "local"));
        EXPECT_EQ(savedUserInfo(kOAuth, "local")["user_info"]["username"], "Old Name") << answer;
    }
    // Only the name changed in the personal team: no team account is touched.
    profile = {{"username", "Renamed"}};
    UserProfileTracker::instance().handleUserProfileResult(check(kOAuth, "local"));
    EXPECT_EQ(savedUserInfo(kOAuth, "local")["user_info"],
              (json{{"username", "Renamed"}, {"email", "old@cloud.test"}}));
    EXPECT_EQ(teamEmail(), kMe);
}

TEST_F(UserProfileTrackerTest, FailedChecksOfBusinessTeamsAreRepeatedTwelveHoursLater) {
    profile = {{"success", false}, {"error_code", 401}};
    timers.take();
    UserProfileTracker::instance().handleUserProfileResult(check(kOAuth, kTeam));
    const auto armed = timers.take();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].second, 43200);

    UserProfileTracker::instance().handleUserProfileResult(check(kOAuth, "local"));
    EXPECT_TRUE(timers.take().empty());
    // Without a cloud to ask, the check fails the same way.
    HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    hooks.fetchCloudUserInfo = nullptr;
    HubSharingServices::install(hooks);
    EXPECT_EQ(json::parse(check(kOAuth, kTeam))[UserProfileTracker::kFailedKey], true);
}

} // namespace
