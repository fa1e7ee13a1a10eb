#include "events/EventUploadScheduler.h"
#include "events/EventCacheManager.h"
#include "events/EventCacheWorker.h"
#include "events/EventDBManager.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"
#include "support/UploadHarness.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Ovelin;
using namespace std::chrono_literals;
using OvelinEventsTest::EventTestRoot;
using OvelinEventsTest::FakeHubLink;
using OvelinEventsTest::TaskPump;
using OvelinEventsTest::TimerHost;
using json = nlohmann::json;
using Kind = IEventUploadScheduler::Kind;

namespace {

EventRecord makeEvent(const std::string& uuid, std::int64_t age) {
    EventRecord e;
    e.uuid = uuid;
    e.action = "vault_opened";
    e.category = "vault";
    e.priority = "LOW";
    e.timestamp = static_cast<std::int64_t>(currentTimeSeconds()) - age;
    return e;
}

class EventUploadSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { root.openSecureSettings(); }

    std::unique_ptr<EventUploadScheduler> hubScheduler() {
        auto scheduler = std::make_unique<EventUploadScheduler>(store, Kind::Hub);
        scheduler->setConfiguration([this] { return config; }, [this](const json& c) { config = c; });
        return scheduler;
    }

    // "uuid:uploaded" of every stored row, oldest first.
    std::vector<std::string>
    rows(const std::string& sql = "SELECT uuid, uploaded FROM events_logs ORDER BY rowid") {
        std::vector<std::string> out;
        for (const auto& [uuid, uploaded] :
             SecureSettings::instance().database().executor_ret<std::tuple<std::string, int>>(sql))
            out.push_back(uuid + ":" + std::to_string(uploaded));
        return out;
    }

    // Fires the pending timers and delivers the upload's result.
    void runCycle() {
        timers.fireAll();
        ASSERT_TRUE(pump.runNext());
    }

    EventTestRoot root;
    TimerHost timers;
    TaskPump pump;
    FakeHubLink link;
    EventDBManager store{[]() -> SafeQL& { return SecureSettings::instance().database(); }};
    json config = {{"log_interval_seconds", 60}};
};

TEST_F(EventUploadSchedulerTest, EachRequestReplacesThePendingTimer) {
    auto hub = hubScheduler();
    EventUploadScheduler cache(store, Kind::Cache);
    struct Case {
        std::function<void()> arm;
        std::int32_t delay;
    };
    const Case cases[] = {
        {[&] { hub->scheduleEventUpload(0); }, 2},
        {[&] { hub->scheduleEventUpload(5); }, 5},
        {[&] { cache.scheduleCacheEventsUpload(0); }, 0},
        {[&] { cache.scheduleCacheEventsUpload(300); }, 300},
    };
    for (const Case& c : cases) {
        c.arm();
        EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{c.delay});
    }

    // 60 then 2 before anything fired: only the second starts an upload.
    store.writeEvent(makeEvent("a", 0));
    link.hub.answer(json{{"error", false}});
    hub->scheduleEventUpload(60);
    hub->scheduleEventUpload(2);
    EXPECT_EQ(timers.fireAll(), (std::vector<std::int32_t>{60, 2}));
    ASSERT_TRUE(pump.runNext());
    EXPECT_FALSE(pump.runNext(300ms)) << "the replaced timer started a second upload";
    EXPECT_EQ(link.hub.count(), 1u);
}

TEST_F(EventUploadSchedulerTest, AcceptedRowsAreMarkedAndOldOnesPurgedOthersStayPending) {
    store.writeEvent(makeEvent("old", 7200));
    store.writeEvent(makeEvent("young", 10));
    store.writeEvent(makeEvent("refused", 10));
    auto scheduler = hubScheduler();
    scheduler->handleEventUploadResult(
        R"({"audit_logs_config":{},"success":true,"uploaded_events":["old","young"]})");
    EXPECT_EQ(rows(), (std::vector<std::string>{"young:1", "refused:0"}))
        << "only the listed rows count as uploaded; uploaded rows over an hour old go";
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{60}) << "the configured interval after a success";

    // Through the hub: the pending row is sent again; the hub's new interval
    // takes effect from the following completion on.
    link.hub.answer(json{{"error", false}, {"audit_logs_config", {{"log_interval_seconds", 120}}}});
    scheduler->scheduleEventUpload(0);
    runCycle();
    ASSERT_EQ(link.hub.count(), 1u);
    EXPECT_EQ(link.hub.body(0)["events"].size(), 1u);
    EXPECT_EQ(link.hub.body(0)["events"][0]["uuid"], "refused");
    EXPECT_EQ(rows(), (std::vector<std::string>{"young:1", "refused:1"}));
    EXPECT_EQ(config, (json{{"log_interval_seconds", 120}}));
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{60});

    scheduler->scheduleEventUpload(0);
    runCycle(); // nothing waits: no request, a successful cycle
    EXPECT_EQ(link.hub.count(), 1u);
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{120});
}

TEST_F(EventUploadSchedulerTest, FailuresKeepTheRowsAndRetryAfterFiveMinutes) {
    struct Case {
        std::string name;
        std::function<void(FakeHubLink&)> prepare;
        int tokenFetches;
    };
    const std::vector<Case> cases = {
        {"hub refuses the token", [](FakeHubLink& l) { l.hub.answer(401, "expired"); }, 1},
        {"hub reports an error",
         [](FakeHubLink& l) {
             l.hub.answer(json{{"error", true}});
         },
         0},
        {"hub is unreachable", [](FakeHubLink& l) { l.hub.answer(7, "could not connect"); }, 0},
        {"answer is not JSON", [](FakeHubLink& l) { l.hub.answer(200, "<html>"); }, 0},
        {"hub data is missing",
         [](FakeHubLink&) {
             auto h = EventHubLink::hooks();
             h.serverData = []() -> HubServerInfo { throw std::runtime_error("no hub"); };
             EventHubLink::install(h);
         },
         0},
    };
    store.writeEvent(makeEvent("a", 7200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHubLink fresh;
        auto scheduler = hubScheduler();
        c.prepare(fresh);
        scheduler->scheduleEventUpload(0);
        runCycle();
        EXPECT_EQ(rows(), std::vector<std::string>{"a:0"});
        EXPECT_EQ(fresh.tokenFetches, c.tokenFetches);
        EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{300});
    }
}

TEST_F(EventUploadSchedulerTest, WithoutAnIntervalTheCycleUsesFifteenMinutes) {
    const std::vector<std::pair<json, std::vector<std::int32_t>>> cases = {
        {{{"log_entries", 5}}, {900}},
        // No configuration at all: a retry is armed at once, then replaced.
        {json::object(), {300, 900}},
    };
    for (const auto& [configuration, delays] : cases) {
        SCOPED_TRACE(configuration.dump());
        config = configuration;
        auto scheduler = hubScheduler();
        scheduler->scheduleEventUpload(0);
        runCycle();
        EXPECT_EQ(link.hub.count(), 0u);
        EXPECT_EQ(timers.delays(), delays);
    }
}

TEST_F(EventUploadSchedulerTest, DestroyedSchedulerNeverRunsItsTimer) {
    store.writeEvent(makeEvent("a", 0));
    auto scheduler = hubScheduler();
    scheduler->scheduleEventUpload(0);
    scheduler.reset();
    timers.fireAll();
    EXPECT_FALSE(pump.runNext(300ms));
    EXPECT_EQ(link.hub.count(), 0u);
}

class CacheUploadTest : public EventUploadSchedulerTest {
protected:
    void SetUp() override {
        cache().openCacheOnLaunch(); // no primary file: the secondary cache opens
        ASSERT_TRUE(cache().isOpen());
        ASSERT_NE(cache().worker(), nullptr);
        cache().worker()->setAuxServerData(
            {{"server_url", "https://cached.acme.test/"}, {"team_id", "acme"}});
        cacheStore().writeEvent(makeEvent("c1", 0));
        cacheStore().writeEvent(makeEvent("c2", 0));
    }
    EventCacheManager& cache() { return root.core().eventCacheDB(); }
    EventDBManager& cacheStore() { return cache().worker()->store(); }
    std::size_t cachedRows() { return cacheStore().getEventsToUpload().size(); }
};

TEST_F(CacheUploadTest, AcceptedCachedRowsGoAtOnceAndNoTimerFollows) {
    cache().setAuxServerUnsecuredToken(secure_string("unsecured-1"));
    ASSERT_EQ(cache().getAuxServerUnsecuredToken(), secure_string("unsecured-1"));
    ASSERT_EQ(cache().getDataForAuxServer().value("team_id", ""), "acme");
    EventUploadScheduler scheduler(cacheStore(), Kind::Cache);
    link.hub.answer(json{{"error", false}});
    scheduler.scheduleCacheEventsUpload(0);
    runCycle();

    ASSERT_EQ(link.hub.count(), 1u);
    EXPECT_EQ(link.hub.requests()[0].getUrl(), "https://cached.acme.test/api/v1/audit/logs/push/");
    EXPECT_EQ(link.hub.requests()[0].getHeaders().at("Authorization"), "Bearer unsecured-1");
    EXPECT_EQ(cachedRows(), 0u);
    EXPECT_TRUE(cacheStore().getEventsToUpload().empty());
    EXPECT_TRUE(timers.delays().empty()) << "the next cached event arms the next upload";

    // A failed cached upload keeps its rows and retries.
    cacheStore().writeEvent(makeEvent("c3", 0));
    link.hub.answer(500, "busy");
    scheduler.scheduleCacheEventsUpload(0);
    runCycle();
    EXPECT_EQ(cachedRows(), 1u);
    EXPECT_EQ(timers.delays(), std::vector<std::int32_t>{300});
}

TEST_F(CacheUploadTest, WithoutTheUploadTokenNothingIsSentOrChanged) {
    EventUploadScheduler scheduler(cacheStore(), Kind::Cache);
    scheduler.scheduleCacheEventsUpload(0);
    runCycle();
    EXPECT_EQ(link.hub.count(), 0u);
    EXPECT_EQ(cachedRows(), 2u);
    EXPECT_TRUE(timers.delays().empty());
}

} // namespace
