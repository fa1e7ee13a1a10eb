#include "events/AnalyticsUploader.h"
#include "events/AnalyticsManager.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"
#include "support/UploadHarness.h"

#include <gtest/gtest.h>

#include <deque>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;
using OvelinEventsTest::TaskPump;
using OvelinEventsTest::TimerHost;
using json = nlohmann::json;

namespace {

const json kAccount = {{"profile", {{"email", "me@acme.test"}}},
                       {"provider", {{"team_id", "acme"}, {"team_type", "organization"}}},
                       {"info", {{"teamuser_id", "tu-9"}}},
                       {"client_policies", {{"cloud", "onedrive"}}}};

// Plays the account server's analytics endpoint.
class FakeAccountServer {
public:
    FakeAccountServer() {
        AnalyticsUploader::setSender([this](const json& body) {
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(body);
            if (m_answers.empty())
                return json{{"success", true}};
            json next = m_answers.front();
            m_answers.pop_front();
            return next;
        });
    }
    ~FakeAccountServer() { AnalyticsUploader::setSender(nullptr); }
    void answer(const json& reply) { m_answers.push_back(reply); }
    std::vector<json> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    std::mutex m_mutex;
    std::vector<json> m_bodies;
    std::deque<json> m_answers;
};

class AnalyticsUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.openSecureSettings();
        SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, 1);
        AccountStatus::setRecord(kAccount);
    }

    AnalyticsManager& manager() { return root.core().analyticsManager(); }

    void storeRecords(int count, const json& data = json::object()) {
        for (int i = 1; i <= count; ++i) {
            AnalyticsRecord r;
            r.uuid = "r" + std::to_string(i);
            r.name = "app_opened";
            r.timestamp = 1700000000 + static_cast<std::uint64_t>(i);
            r.data = data;
            ASSERT_TRUE(manager().store().saveRecord(r));
        }
    }
    std::size_t pending() { return manager().store().getPendingAnalytics().size(); }

    // One scheduled run: fires the timer and delivers the result; the delay
    // the completion armed next.
    std::vector<std::int32_t> run(AnalyticsUploader& uploader) {
        uploader.scheduleUpload(0);
        EXPECT_EQ(timers.fireAll(), std::vector<std::int32_t>{2});
        EXPECT_TRUE(pump.runNext());
        return timers.delays();
    }

    EventTestRoot root;
    TimerHost timers;
    TaskPump pump;
    FakeAccountServer server;
};

TEST_F(AnalyticsUploaderTest, BatchesOfFiftyAreMarkedOnlyWhenAccepted) {
    storeRecords(120);
    server.answer({{"success", true}});
    server.answer({{"success", false}, {"error", "busy"}});
    server.answer({{"success", true}});
    AnalyticsUploader uploader(manager());

    EXPECT_EQ(run(uploader), std::vector<std::int32_t>{300}) << "one failed batch fails the run";

    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["events"].size(), 50u);
    EXPECT_EQ(bodies[1]["events"].size(), 50u);
    EXPECT_EQ(bodies[2]["events"].size(), 20u);
    EXPECT_EQ(bodies[2]["events"][19]["uuid"], "r120");
    EXPECT_EQ(bodies[0]["isb2b"], true);
    EXPECT_EQ(bodies[0]["cloud"], "onedrive");
    EXPECT_EQ(bodies[0]["teamuser_id"], "tu-9");
    EXPECT_EQ(bodies[0]["team_slug"], "acme");
    const auto left = manager().store().getPendingAnalytics();
    ASSERT_EQ(left.size(), 50u);
    EXPECT_EQ(left.front().uuid, "r51");
    EXPECT_EQ(left.back().uuid, "r100");

    // The refused batch goes again with the next run.
    EXPECT_EQ(run(uploader), std::vector<std::int32_t>{43200});
    EXPECT_EQ(server.bodies().size(), 4u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(AnalyticsUploaderTest, EventObjectsCarryDataOnlyWhenThereIsSome) {
    storeRecords(1);
    AnalyticsRecord valued;
    valued.uuid = "v1";
    valued.name = "items_count";
    valued.timestamp = 1700000500;
    valued.data = {{"value", 3}};
    valued.frequency = "everytime";
    ASSERT_TRUE(manager().store().saveRecord(valued));
    AccountStatus::setRecord({{"profile", {{"email", "me@home.test"}}}, {"provider", {{"team_id", ""}}}});
    AnalyticsUploader uploader(manager());
    run(uploader);

    ASSERT_EQ(server.bodies().size(), 1u);
    const json body = server.bodies()[0];
    EXPECT_EQ(body, (json{{"isb2b", false},
                          {"cloud", ""},
                          {"teamuser_id", ""},
                          {"events",
                           {{{"uuid", "r1"}, {"name", "app_opened"}, {"timestamp", 1700000001}},
                            {{"uuid", "v1"},
                             {"name", "items_count"},
                             {"timestamp", 1700000500},
                             {"data", {{"value", 3}}}}}}}))
        << "an empty team leaves team_slug out; frequency, flag and extra stay home";
}

TEST_F(AnalyticsUploaderTest, RunsThatSendNothingChangeNothing) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::size_t pendingAfter;
        std::int32_t nextDelay;
    };
    const std::vector<Case> cases = {
        {"nothing waits", [] {}, 0, 43200},
        {"technical data sharing off",
         [this] {
             storeRecords(3);
             SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, 0);
         },
         3, 43200},
        {"no account",
         [this] {
             storeRecords(3);
             AccountStatus::setRecord(json::object());
         },
         3, 43200},
    };
    AnalyticsUploader uploader(manager());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecureSettings::instance().database().executor_simple("DELETE FROM app_analytics;");
        SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, 1);
        AccountStatus::setRecord(kAccount);
        c.prepare();
        EXPECT_EQ(run(uploader), std::vector<std::int32_t>{c.nextDelay});
        EXPECT_TRUE(server.bodies().empty());
        EXPECT_EQ(pending(), c.pendingAfter);
    }
}

TEST_F(AnalyticsUploaderTest, KeptEventsAreStoredWithTheirFlagsBeforeTheRun) {
    SecureSettings::instance().close();
    AnalyticsRecord kept;
    kept.uuid = "mem-1";
    kept.name = "app_opened";
    kept.timestamp = 1700000100;
    ASSERT_TRUE(manager().buffer().addRecord(kept));
    kept.uuid = "mem-2";
    kept.uploaded = true;
    ASSERT_TRUE(manager().buffer().addRecord(kept));
    root.openSecureSettings();

    AnalyticsUploader uploader(manager());
    run(uploader);

    EXPECT_TRUE(manager().buffer().allRecords().empty());
    ASSERT_EQ(server.bodies().size(), 1u);
    ASSERT_EQ(server.bodies()[0]["events"].size(), 1u) << "the uploaded one is stored but not sent";
    EXPECT_EQ(server.bodies()[0]["events"][0]["uuid"], "mem-1");
    EXPECT_EQ(pending(), 0u);
}

TEST_F(AnalyticsUploaderTest, RunThatCannotReachTheServerRetriesAndMarksNothing) {
    storeRecords(2);
    AnalyticsUploader::setSender([](const json&) -> json { throw std::runtime_error("client not set up"); });
    AnalyticsUploader uploader(manager());
    EXPECT_EQ(run(uploader), std::vector<std::int32_t>{300});
    EXPECT_EQ(pending(), 2u);
}

TEST_F(AnalyticsUploaderTest, DestroyedUploaderNeverRunsItsTimer) {
    storeRecords(1);
    auto uploader = std::make_unique<AnalyticsUploader>(manager());
    uploader->scheduleUpload(0);
    uploader.reset();
    timers.fireAll();
    EXPECT_FALSE(pump.runNext(std::chrono::milliseconds(300)));
    EXPECT_TRUE(server.bodies().empty());
}

TEST_F(AnalyticsUploaderTest, ScheduleReplacesThePendingRun) {
    AnalyticsUploader uploader(manager());
    uploader.scheduleUpload(43200);
    uploader.scheduleUpload(300);
    storeRecords(1);
    EXPECT_EQ(timers.fireAll(), (std::vector<std::int32_t>{43200, 300}));
    ASSERT_TRUE(pump.runNext());
    EXPECT_FALSE(pump.runNext(std::chrono::milliseconds(300))) << "the replaced timer started a second run";
    EXPECT_EQ(server.bodies().size(), 1u);
}

} // namespace
