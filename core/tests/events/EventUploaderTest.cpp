#include "events/EventUploader.h"
#include "commands/TeamCmdProcessor.h"
#include "events/EventDB.h"
#include "events/EventHubLink.h"
#include "foundation/CommandException.h"
#include "security/AccountStatus.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"
#include "support/UploadHarness.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;
using OvelinEventsTest::FakeHubLink;
using OvelinEventsTest::TaskPump;
using OvelinEventsTest::TimerHost;
using json = nlohmann::json;

namespace {

constexpr const char* kEmail = "me@acme.test";
constexpr std::int64_t kNow = 1'800'000'000;

json statusWith(const json& vaultSummary) {
    json aux = {{"server_url", OvelinEventsTest::kHubUrl}, {"server_id", "hub-1"}};
    if (!vaultSummary.is_null())
        aux["vault_summary"] = vaultSummary;
    return {{"profile", {{"email", kEmail}}},
            {"provider", {{"team_id", "acme"}}},
            {"client_policies", {{"team_policy", {{"team", {{"aux_service", aux}}}}}}}};
}

class EventUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.openSecureSettings();
        root.core().setAppState(AppState::OPEN_UNLOCKED);
        uploader().setClock([] { return kNow; });
        AccountStatus::setRecord(statusWith({{"enabled", true}}));
    }

    EventUploader& uploader() { return root.core().eventUploader(); }
    SafeQL& db() { return SecureSettings::instance().database(); }

    // The older event table as an earlier version of the program left it.
    void createEventsTable() {
        db().executor_simple("CREATE TABLE events (uuid TEXT, action TEXT, type TEXT, severity INTEGER, "
                             "extra TEXT, s_data TEXT, "
                             "app_package TEXT, app_version TEXT, remote_address TEXT, device TEXT, time "
                             "INTEGER, location TEXT, "
                             "c13 TEXT, c14 TEXT, uploaded INTEGER DEFAULT 0, team_id TEXT);");
    }
    void addLegacyEvent(const std::string& uuid, const std::string& extra = "{}") {
        db().executor_bind_single(
            "INSERT INTO events (uuid, action, type, severity, extra, s_data, app_package, app_version, "
            "remote_address, device, time, location, c13, c14, team_id) VALUES (?, 'login', 'user', 2, ?, "
            "'{}', "
            "'app.pkg', '9.1', '10.0.0.1', '{\"os\":\"TestOS\"}', 1700000000, 'Berlin', '', '', ?);",
            std::make_tuple(uuid, extra, std::string(kEmail)));
    }
    std::vector<std::string> legacyRows() {
        std::vector<std::string> out;
        for (const auto& [uuid, uploaded] : db().executor_ret<std::tuple<std::string, int>>(
                 "SELECT uuid, uploaded FROM events ORDER BY rowid"))
            out.push_back(uuid + ":" + std::to_string(uploaded));
        return out;
    }
    std::uint64_t counter(const char* key) { return EventDB::getCounterValue(key, kEmail); }

    // Fires the pending timer and delivers each task result of the cycle.
    void runCycle(int tasks) {
        timers.fireAll();
        for (int i = 0; i < tasks; ++i)
            ASSERT_TRUE(pump.runNext());
    }

    EventTestRoot root;
    TimerHost timers;
    TaskPump pump;
    FakeHubLink link;
};

TEST_F(EventUploaderTest, DelayFollowsTheOrganisationThresholds) {
    struct Case {
        std::string name;
        json settings;
        AppState state;
        std::uint64_t count;
        std::uint64_t last;
        std::int32_t delay;
    };
    const json every30 = {{"enabled", true}, {"threshold_time", 30}, {"threshold_count", 5}};
    const std::vector<Case> cases = {
        {"no threshold time", {{"enabled", true}}, AppState::OPEN_UNLOCKED, 9, 0, 2147483647},
        {"unlocked", every30, AppState::OPEN_UNLOCKED, 9, 0, 1800},
        {"locked, nothing counted", every30, AppState::LOCKED_OPEN, 0, 0, 1800},
        {"locked, count reached", every30, AppState::LOCKED_OPEN, 5, kNow - 10, 0},
        {"locked, never uploaded", every30, AppState::LOCKED_OPEN, 1, 0, 5},
        {"locked, uploaded 1000 s ago", every30, AppState::LOCKED_OPEN, 1, kNow - 1000, 800},
        {"locked, uploaded 2000 s ago", every30, AppState::LOCKED_OPEN, 1, kNow - 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uploader().applySettings(kEmail, c.settings);
        root.core().setAppState(c.state);
        EventDB::setCounterValue(EventDB::kCountKey, c.count, kEmail);
        EventDB::setCounterValue(EventDB::kLastUploadedKey, c.last, kEmail);
        EXPECT_EQ(uploader().getScheduleTime(), c.delay);
    }
}

TEST_F(EventUploaderTest, SwitchedOffSummaryStopsTheUploaderAndAnswersUnsuccessful) {
    uploader().start();
    EXPECT_TRUE(uploader().hasPendingTimer());
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{1}) << "the first cycle one second after the start";

    for (const json& off : {json(), json{{"enabled", false}}}) {
        SCOPED_TRACE(off.dump());
        AccountStatus::setRecord(statusWith(off));
        try {
            uploader().start();
            ADD_FAILURE() << "start did not throw";
        } catch (const CommandException& e) {
            EXPECT_EQ(e.toJson().value("error", ""), "Vault summary is not enabled.");
            EXPECT_EQ(e.toJson().value("error_code", 0), -1);
        }
        EXPECT_FALSE(uploader().hasPendingTimer());
        EXPECT_EQ(TeamCmdProcessor::processCommand("upload_all_vaults_summary", json::object()),
                  json(R"({"success":false})"))
            << "the reply text travels as one JSON string";
    }
    EXPECT_EQ(link.hub.count(), 0u);
}

TEST_F(EventUploaderTest, AcceptedSummaryWithNothingWaitingStampsTheUploadTime) {
    link.hub.answer(json{{"error", false}});
    uploader().start();
    runCycle(1);

    ASSERT_EQ(link.hub.count(), 1u);
    EXPECT_EQ(link.hub.requests()[0].getUrl(),
              std::string(OvelinEventsTest::kHubUrl) + "api/v1/vault/summary/push/");
    EXPECT_EQ(link.hub.body(0), link.summary);
    EXPECT_EQ(link.chainSteps, 1) << "the hub job chain goes on";
    EXPECT_EQ(counter(EventDB::kLastUploadedKey), static_cast<std::uint64_t>(kNow));
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{2147483647})
        << "no threshold time: no further cycle";

    // After a failed hub request the next cycle follows in 15 seconds.
    link.lastRequestFailed = true;
    link.hub.answer(json{{"error", false}});
    uploader().scheduleUpload(1);
    runCycle(1);
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{15});
}

TEST_F(EventUploaderTest, WaitingEventsFollowAnAcceptedSummaryAndOnlyProcessedOnesAreMarked) {
    createEventsTable();
    addLegacyEvent("a");
    addLegacyEvent("b");
    addLegacyEvent("c");
    EventDB::setCounterValue(EventDB::kCountKey, 3, kEmail);
    link.hub.answer(json{{"error", false}});
    link.hub.answer(json{{"error", false}, {"processed_events", {"a", "b"}}});
    uploader().start();
    runCycle(2);

    ASSERT_EQ(link.hub.count(), 2u);
    EXPECT_EQ(link.hub.requests()[1].getUrl(),
              std::string(OvelinEventsTest::kHubUrl) + "api/v1/audit/event/push/");
    const json payload = link.hub.body(1);
    EXPECT_EQ(payload["team_slug"], "acme");
    ASSERT_EQ(payload["events"].size(), 3u);
    EXPECT_EQ(payload["events"][0], (json{{"action", "login"},
                                          {"app_package", "app.pkg"},
                                          {"app_version", "9.1"},
                                          {"device", {{"os", "TestOS"}}},
                                          {"extra", nullptr},
                                          {"location", "Berlin"},
                                          {"remote_address", "10.0.0.1"},
                                          {"s_data", nullptr},
                                          {"severity", 2},
                                          {"time", 1700000000},
                                          {"type", "user"},
                                          {"uuid", "a"}}));
    EXPECT_EQ(legacyRows(), (std::vector<std::string>{"a:1", "b:1", "c:0"}));
    EXPECT_EQ(counter(EventDB::kCountKey), 0u);
    EXPECT_EQ(counter(EventDB::kLastUploadedKey), static_cast<std::uint64_t>(kNow));

    // An events answer without "error" is a failure: nothing changes.
    EventDB::setCounterValue(EventDB::kCountKey, 1, kEmail);
    EventDB::setCounterValue(EventDB::kLastUploadedKey, 5, kEmail);
    link.hub.answer(json{{"error", false}});
    link.hub.answer(json{{"processed_events", {"c"}}});
    uploader().scheduleUpload(1);
    runCycle(2);
    EXPECT_EQ(legacyRows(), (std::vector<std::string>{"a:1", "b:1", "c:0"}));
    EXPECT_EQ(counter(EventDB::kCountKey), 1u);
    EXPECT_EQ(counter(EventDB::kLastUploadedKey), 5u);
}

TEST_F(EventUploaderTest, EventsStepThatCannotReachTheHubKeepsTheCycleGoing) {
    createEventsTable();
    addLegacyEvent("a");
    EventDB::setCounterValue(EventDB::kCountKey, 1, kEmail);
    auto hooks = EventHubLink::hooks();
    hooks.uploadAuditEvents = [](const std::string&) -> std::string {
        throw std::runtime_error("AuditAPIWorker not initialized.");
    };
    EventHubLink::install(hooks);
    link.hub.answer(json{{"error", false}});
    uploader().start();
    runCycle(2);

    EXPECT_EQ(legacyRows(), std::vector<std::string>{"a:0"});
    EXPECT_EQ(counter(EventDB::kCountKey), 1u);
    EXPECT_EQ(timers.delays().size(), 1u) << "the next cycle is armed";
}

TEST_F(EventUploaderTest, RefusedOrSkippedSummaryEndsTheCycleWithoutEvents) {
    createEventsTable();
    addLegacyEvent("a");
    EventDB::setCounterValue(EventDB::kCountKey, 1, kEmail);
    struct Case {
        std::string name;
        json settings;
        std::function<void(FakeHubLink&)> prepare;
        AppState state;
        std::size_t requests;
    };
    const json on = {{"enabled", true}};
    const std::vector<Case> cases = {
        {"local target sends nothing",
         {{"enabled", true}, {"type", "local"}},
         [](FakeHubLink&) {},
         AppState::OPEN_UNLOCKED,
         0},
        {"hub access denied", on, [](FakeHubLink& l) { l.accessDenied = true; }, AppState::OPEN_UNLOCKED, 0},
        {"no business team", on, [](FakeHubLink& l) { l.summary = nullptr; }, AppState::OPEN_UNLOCKED, 0},
        {"locked", on, [](FakeHubLink&) {}, AppState::LOCKED_OPEN, 0},
        {"hub refuses the summary", on,
         [](FakeHubLink& l) {
             l.hub.answer(json{{"error", true}});
         },
         AppState::OPEN_UNLOCKED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHubLink fresh;
        c.prepare(fresh);
        AccountStatus::setRecord(statusWith(c.settings));
        root.core().setAppState(c.state);
        uploader().start();
        runCycle(1);
        EXPECT_EQ(fresh.hub.count(), c.requests);
        EXPECT_EQ(legacyRows(), std::vector<std::string>{"a:0"});
        EXPECT_EQ(counter(EventDB::kLastUploadedKey), 0u);
        EXPECT_EQ(fresh.chainSteps, 1);
        EXPECT_EQ(timers.delays().size(), 1u) << "the next cycle is armed";
    }
}

TEST_F(EventUploaderTest, PayloadStopsAtTheFirstUnreadableRow) {
    EXPECT_EQ(EventDB::buildUploadPayload(EventDB::getEventsToUpload(kEmail), "acme"),
              R"({"events":null,"team_slug":"acme"})")
        << "without the table nothing waits";
    createEventsTable();
    addLegacyEvent("a");
    addLegacyEvent("bad", "not json");
    addLegacyEvent("c");
    const auto records = EventDB::getEventsToUpload(kEmail);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].uuid, "a");
}

} // namespace
