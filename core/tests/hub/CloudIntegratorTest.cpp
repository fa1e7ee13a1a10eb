#include "commands/TaskRegistry.h"
#include "hub/CloudIntegrator.h"
#include "support/HubTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Ovelin {
namespace {

using json = nlohmann::json;

class CloudIntegratorTest : public testing::HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        bindAccountServer();
        integrator = std::make_unique<CloudIntegrator>();
        integrator->setClock([this] { return clock; });
        CloudIntegrator::Hooks hooks;
        hooks.recheckCompliance = [this](bool reportAll) { rechecks.push_back(reportAll); };
        integrator->setHooks(hooks);
        timers.take();
    }
    void TearDown() override {
        integrator.reset();
        HubTest::TearDown();
    }

    std::vector<std::int32_t> armedDelays() {
        std::vector<std::int32_t> delays;
        for (const auto& timer : timers.take())
            delays.push_back(timer.second);
        return delays;
    }
    // Fires a timer and waits until its request was answered and its reply
    // handled.
    void fireAndWait(const std::string& key, std::size_t requests) {
        TimerRegistry::instance().fire(key.c_str());
        for (int i = 0; i < 500 && account.count() < requests; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(account.count(), requests);
        // The reply is handled on the job's thread before the job counts as done.
        TaskRegistry::instance().waitForRunningJobs();
    }
    void enableAuditLogs(bool on) {
        json section = hubSection();
        section["audit_logs"] = on;
        AccountStatus::setRecord(statusWithHub(section));
    }

    std::unique_ptr<CloudIntegrator> integrator;
    std::vector<bool> rechecks;
};

TEST_F(CloudIntegratorTest, ConfigurationFlagsAreStoredAndAnnouncedOnlyWhenTheyChange) {
    struct Case {
        json data;
        json announced; // null: nothing sent
    };
    const std::vector<Case> cases = {
        {{{"display_technical_data_sharing", false}, {"enabled_technical_data_sharing", false}},
         {{CloudIntegrator::kAnalyticsVisibleKey, false},
          {CloudIntegrator::kTechnicalDataSharingKey, false}}},
        {{{"display_technical_data_sharing", false}, {"enabled_technical_data_sharing", false}}, json()},
        {{{"display_technical_data_sharing", false}, {"enabled_technical_data_sharing", true}},
         {{CloudIntegrator::kTechnicalDataSharingKey, true}}},
        {{{"display_technical_data_sharing", "true"}, {"enabled_technical_data_sharing", 0}}, json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump());
        integrator->handleFetchedApplicationConfigurations(json{{"success", true}, {"data", c.data}}.dump());
        const std::vector<testing::Notice> notices = h.notices().take();
        if (c.announced.is_null()) {
            EXPECT_TRUE(notices.empty());
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].name, "secure_settings_updated");
            EXPECT_EQ(notices[0].type, "master");
            EXPECT_EQ(json::parse(notices[0].data), c.announced);
        }
    }
    EXPECT_EQ(SecureSettings::instance().getIntValueForKey(CloudIntegrator::kAnalyticsVisibleKey, -1), 0);
    EXPECT_EQ(SecureSettings::instance().getIntValueForKey(CloudIntegrator::kTechnicalDataSharingKey, -1), 1);
}

TEST_F(CloudIntegratorTest, ConfigurationChainRepeatsHourlyAndRetriesFailuresSooner) {
    integrator->scheduleConfigurationFetch(0);
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{2})) << "the first fetch comes soon";

    account.answer(json{{"data", {{"display_technical_data_sharing", true}}}});
    fireAndWait(integrator->configurationTimerKey(), 1);
    EXPECT_NE(account.last().getUrl().find(testing::kAccountBase), std::string::npos);
    EXPECT_EQ(SecureSettings::instance().getIntValueForKey(CloudIntegrator::kAnalyticsVisibleKey, -1), 1);
    EXPECT_EQ(integrator->lastConfigurationTime(), clock);
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{3600}));

    for (const std::string& reply : {std::string(R"({"success":false})"), std::string("not json")}) {
        integrator->handleFetchedApplicationConfigurations(reply);
        EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{600})) << reply;
    }
    // Re-arming cancels the pending fetch: only the newest key is live.
    const std::string key = integrator->configurationTimerKey();
    integrator->scheduleConfigurationFetch(1);
    EXPECT_NE(integrator->configurationTimerKey(), key);
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{1}));
}

TEST_F(CloudIntegratorTest, DeviceClockIsComparedWithTheServersWhileEventsAreAudited) {
    struct Case {
        json reply;
        const char* notice;
    };
    const std::vector<Case> cases = {
        {{{"success", true}, {"epoch_timestamp", clock - 120}}, "alert_system_time_compatible"},
        {{{"success", true}, {"epoch_timestamp", clock + 120}}, "alert_system_time_compatible"},
        {{{"success", true}, {"epoch_timestamp", clock - 121}}, "alert_system_time_mismatch"},
        {{{"success", true}}, "alert_system_time_mismatch"},
        {{{"success", false}}, nullptr},
    };
    enableAuditLogs(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        integrator->handleValidateSystemTimeAgainstServer(c.reply.dump());
        const std::vector<std::string> names = noticeNames();
        if (c.notice)
            EXPECT_EQ(names, (std::vector<std::string>{c.notice}));
        else
            EXPECT_TRUE(names.empty());
        EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{c.reply["success"] ? 3600 : 600}));
    }

    // With audit logs off nothing is armed, and a running chain stops.
    enableAuditLogs(false);
    integrator->scheduleSystemTimeValidation(1);
    EXPECT_TRUE(armedDelays().empty());
    integrator->handleValidateSystemTimeAgainstServer(cases[0].reply.dump());
    EXPECT_TRUE(armedDelays().empty());

    // Both chains run side by side.
    enableAuditLogs(true);
    integrator->scheduleConfigurationFetch(5);
    integrator->scheduleSystemTimeValidation(1);
    EXPECT_FALSE(integrator->configurationTimerKey().empty());
    EXPECT_FALSE(integrator->systemTimeTimerKey().empty());
}

TEST_F(CloudIntegratorTest, PasswordRuleIsStoredOnceTheServerAnswersWithoutError) {
    const json rule = {{"min_length", 12}, {"password_rule_updated_at", 1700000000}};
    // No "error" or "error": true stores nothing and asks again in an hour.
    for (const json& reply :
         {json{{"password_rule", rule}}, json{{"error", true}, {"password_rule", rule}}}) {
        integrator->processPasswordRulesResult(reply);
        integrator->handlePasswordRulesResult(reply.dump());
        EXPECT_EQ(stored(CloudIntegrator::kPasswordRuleKey), "<none>");
        EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{3600}));
    }
    // An empty rule is the end: nothing stored, sent or re-armed.
    const json empty = {{"error", false}, {"password_rule", json::object()}};
    integrator->processPasswordRulesResult(empty);
    integrator->handlePasswordRulesResult(empty.dump());
    EXPECT_EQ(stored(CloudIntegrator::kPasswordRuleKey), "<none>");
    EXPECT_TRUE(armedDelays().empty());
    EXPECT_TRUE(noticeNames().empty());

    const json good = {{"error", false}, {"password_rule", rule}};
    integrator->processPasswordRulesResult(good);
    EXPECT_EQ(json::parse(stored(CloudIntegrator::kPasswordRuleKey)), rule);
    EXPECT_EQ(stored(CloudIntegrator::kPasswordRuleUpdatedKey), "1700000000");
    EXPECT_EQ(stored(CloudIntegrator::kUseComplianceKey), "1");
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"alert_expired_count_updated"}));
    integrator->processPasswordRulesResult(good);
    EXPECT_EQ(rechecks, (std::vector<bool>{true, false}))
        << "every vault is reported when the rules first apply";
    integrator->handlePasswordRulesResult(good.dump());
    EXPECT_TRUE(armedDelays().empty());

    // Two requests before the first timer fires give two fetches.
    integrator->schedulePasswordRulesFetch(0);
    integrator->schedulePasswordRulesFetch(0);
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(CloudIntegratorTest, PendingUpdatesLeaveTheSettingsOnlyWhenTheServerAccepted) {
    SecureSettings& settings = SecureSettings::instance();
    settings.setValueForKey(CloudIntegrator::kConnectToCloudEventKey, "one_drive_connected");
    integrator->handleConnectToCloudEventResult(R"({"success":false})");
    EXPECT_EQ(stored(CloudIntegrator::kConnectToCloudEventKey), "one_drive_connected");
    integrator->handleConnectToCloudEventResult(R"({"success":true})");
    EXPECT_EQ(stored(CloudIntegrator::kConnectToCloudEventKey), "<none>");

    integrator->handleUpdateBusinessUserProfileResult(R"({"success":false})");
    EXPECT_EQ(stored(CloudIntegrator::kDataMigratedKey), "1");
    integrator->handleUpdateBusinessUserProfileResult(R"({"success":true})");
    EXPECT_EQ(stored(CloudIntegrator::kDataMigratedKey), "<none>");

    // A refused preference update is retried with the text stored at that time.
    settings.setValueForKey(CloudIntegrator::kPreferencesKey, R"({"share_technical_data":true})");
    integrator->handleUpdateUserPreferencesResult(R"({"success":false})");
    EXPECT_EQ(stored(CloudIntegrator::kPreferencesKey), R"({"share_technical_data":true})");
    const auto retry = timers.take();
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0].second, 600);
    settings.setValueForKey(CloudIntegrator::kPreferencesKey, R"({"share_technical_data":false})");
    account.answer(json{{"error", false}});
    fireAndWait(retry[0].first, 1);
    EXPECT_EQ(account.lastBody()["share_technical_data"], false);
    EXPECT_EQ(stored(CloudIntegrator::kPreferencesKey), "<none>");
    EXPECT_TRUE(armedDelays().empty());

    // Nothing stored any more: the retry sends nothing.
    integrator->handleUpdateUserPreferencesResult("not json");
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{600}));
    integrator->updateUserPreferencesIfRequired();
    TaskRegistry::instance().waitForRunningJobs();
    EXPECT_EQ(account.count(), 1u);
}

} // namespace
} // namespace Ovelin
