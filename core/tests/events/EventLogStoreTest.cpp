#include "events/EventCacheDB.h"
#include "events/EventCategoryFilter.h"
#include "events/EventDBManager.h"
#include "events/EventPreferencesManager.h"
#include "security/SafeQL.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>
#include <unistd.h>

using namespace Ovelin;

namespace {

// One encrypted event database with both cache tables.
class EventLogStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               ("ovelin-eventlog-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove(path);
        db = std::make_unique<SafeQL>(path.string(), "event store key", false);
        db->createTables(EventCacheDB::getCreateTableQueries());
    }
    void TearDown() override {
        db.reset();
        std::filesystem::remove(path);
    }

    EventDBManager store() {
        return EventDBManager([this]() -> SafeQL& { return *db; });
    }

    static EventRecord record(const std::string& uuid, const std::string& category = "user",
                              const std::string& action = "app_unlocked", std::int64_t age = 0) {
        EventRecord r;
        r.uuid = uuid;
        r.category = category;
        r.action = action;
        r.priority = "MEDIUM";
        r.team_id = "team-1";
        r.actor = {{"email", "ann@example.org"}, {"name", "Ann"}, {"teamuser_id", "tu-1"}};
        r.target = {{"email", "bob@example.org"}};
        r.device = {{"name", "Laptop"}};
        r.software = {{"version", "1.0"}};
        r.data = {{"method", "password"}, {"lock_type", "hard"}};
        r.sdata = {{"secret", "ünïcode"}};
        r.timestamp = static_cast<std::int64_t>(currentTimeSeconds()) - age;
        return r;
    }

    std::int64_t count(const char* where = "1") {
        return db->executor_ret<std::int64_t>(std::string("SELECT COUNT(*) FROM events_logs WHERE ") + where)
            .front();
    }

    std::filesystem::path path;
    std::unique_ptr<SafeQL> db;
};

TEST_F(EventLogStoreTest, EventRoundTripsThroughItsColumns) {
    auto events = store();
    const EventRecord written = record("u-1");
    ASSERT_TRUE(events.writeEvent(written));

    const auto stored =
        db->executor_ret<std::tuple<std::string, std::string, std::string, std::int32_t, std::string>>(
            "SELECT data, sdata, actor, uploaded, extra FROM events_logs");
    ASSERT_EQ(1u, stored.size());
    // Compact text in key order, UTF-8 kept as is.
    EXPECT_EQ(R"({"lock_type":"hard","method":"password"})", std::get<0>(stored[0]));
    EXPECT_EQ("{\"secret\":\"ünïcode\"}", std::get<1>(stored[0]));
    EXPECT_EQ(0, std::get<3>(stored[0]));
    EXPECT_EQ("", std::get<4>(stored[0]));

    const auto read = events.getEventsToUpload();
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(written.uuid, read[0].uuid);
    EXPECT_EQ(written.actor, read[0].actor);
    EXPECT_EQ(written.target, read[0].target);
    EXPECT_EQ(written.sdata, read[0].sdata);
    EXPECT_EQ(written.timestamp, read[0].timestamp);
    EXPECT_EQ("team-1", read[0].team_id);
    EXPECT_FALSE(read[0].uploaded);

    // A repeated uuid is refused and leaves the stored row alone.
    EventRecord again = record("u-1", "vault", "removed");
    EXPECT_FALSE(events.writeEvent(again));
    EXPECT_EQ(1, count("category = 'user'"));
}

TEST_F(EventLogStoreTest, BatchIsAllOrNothingSoItCanBeRetried) {
    auto events = store();
    ASSERT_TRUE(events.writeEvent(record("taken")));
    EXPECT_TRUE(events.writeEvents({}));

    EXPECT_FALSE(events.writeEvents({record("a"), record("b"), record("taken")}));
    EXPECT_EQ(1, count());

    EXPECT_TRUE(events.writeEvents({record("a"), record("b")}));
    EXPECT_EQ(3, count());
    EXPECT_EQ(3, events.getEventsToUploadCount());
}

TEST_F(EventLogStoreTest, UploadedEventsAreMarkedAndPurged) {
    auto events = store();
    ASSERT_TRUE(
        events.writeEvents({record("old", "user", "app_unlocked", 5000), record("new"), record("pending")}));
    EXPECT_TRUE(events.markUploadedEvents({}));
    EXPECT_TRUE(events.markUploadedEvents({"missing"}));
    EXPECT_EQ(3, events.getEventsToUploadCount());

    EXPECT_TRUE(events.markUploadedEvents({"old", "new"}));
    EXPECT_EQ(1, events.getEventsToUploadCount());
    ASSERT_EQ(1u, events.getEventsToUpload().size());
    EXPECT_EQ("pending", events.getEventsToUpload()[0].uuid);

    EXPECT_TRUE(events.removeUploadedEvents(3600));
    EXPECT_EQ(0, count("uuid = 'old'"));
    EXPECT_EQ(1, count("uuid = 'new'"));
    EXPECT_TRUE(events.removeUploadedEvents(0));
    EXPECT_EQ(1, count());
    EXPECT_EQ(0, count("uploaded = 1"));

    // Many uuids at once stay inside the statement's parameter limit.
    std::vector<EventRecord> many;
    std::vector<std::string> uuids;
    for (int i = 0; i < 1200; ++i) {
        many.push_back(record("m" + std::to_string(i)));
        uuids.push_back(many.back().uuid);
    }
    ASSERT_TRUE(events.writeEvents(many));
    EXPECT_TRUE(events.markUploadedEvents(uuids));
    EXPECT_EQ(1, events.getEventsToUploadCount());

    EXPECT_TRUE(events.removeAllEvents());
    EXPECT_EQ(0, count());
}

TEST_F(EventLogStoreTest, RecentDuplicateComparesDataOnlyWhenGiven) {
    auto events = store();
    EventRecord recent = record("r1", "app", "settings_changed", 3599);
    recent.data = {{"settings_key", "lock"}};
    EventRecord stale = record("r2", "app", "proxy_updated", 3601);
    stale.data = nlohmann::json::object();
    ASSERT_TRUE(events.writeEvents({recent, stale}));
    ASSERT_TRUE(events.markUploadedEvents({"r1"})); // uploaded rows count too

    const nlohmann::json same = {{"settings_key", "lock"}};
    EXPECT_TRUE(events.isEventLoggedRecently("app", "settings_changed", same, 3600));
    EXPECT_FALSE(events.isEventLoggedRecently("app", "settings_changed", {{"settings_key", "other"}}, 3600));
    for (const nlohmann::json& empty : {nlohmann::json(), nlohmann::json::object(), nlohmann::json::array()})
        EXPECT_TRUE(events.isEventLoggedRecently("app", "settings_changed", empty, 3600)) << empty.dump();
    EXPECT_FALSE(events.isEventLoggedRecently("app", "settings_changed", "", 3600));
    EXPECT_FALSE(events.isEventLoggedRecently("app", "proxy_updated", nullptr, 3600));
    EXPECT_TRUE(events.isEventLoggedRecently("app", "proxy_updated", nullptr, 3700));
}

TEST_F(EventLogStoreTest, ReadStopsAtARowThatDoesNotParseAndFailuresBecomeResults) {
    auto events = store();
    ASSERT_TRUE(events.writeEvents({record("p1"), record("p2"), record("p3")}));
    db->executor_simple("UPDATE events_logs SET data = 'not json' WHERE uuid = 'p3'");
    EXPECT_EQ(2u, events.getEventsToUpload().size());

    // A database without the table: every operation answers its failure value.
    db->executor_simple("DROP TABLE events_logs");
    EXPECT_FALSE(events.writeEvent(record("x")));
    EXPECT_FALSE(events.writeEvents({record("x")}));
    EXPECT_TRUE(events.getEventsToUpload().empty());
    EXPECT_EQ(0, events.getEventsToUploadCount());
    EXPECT_FALSE(events.isEventLoggedRecently("user", "app_unlocked", nullptr, 10));
    EXPECT_FALSE(events.markUploadedEvents({"x"}));
    EXPECT_FALSE(events.removeUploadedEvents(0));
    EXPECT_FALSE(events.removeAllEvents());
}

TEST_F(EventLogStoreTest, CategoryFilterFollowsTheConfiguration) {
    struct Case {
        nlohmann::json config;
        bool vault, item;
    };
    const Case cases[] = {
        {nullptr, true, true},
        {nlohmann::json::object(), true, true},
        {{{"category", nlohmann::json::array()}}, false, false},
        {{{"log_entries", 5}}, false, false},
        {{{"category", {"vault"}}}, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto events = store();
        EventCategoryFilter filter(events, [&c] { return c.config; });
        EXPECT_EQ(c.vault, filter.writeEvent(record("v" + std::to_string(n), "vault", "removed"), false))
            << c.config.dump();
        EXPECT_EQ(c.item, filter.writeEvent(record("i" + std::to_string(n), "item", "added"), false))
            << c.config.dump();
        EXPECT_TRUE(filter.writeEvent(record("f" + std::to_string(n), "item", "added"), true));
        ++n;
    }
    auto events = store();
    EventCategoryFilter broken(events, [] { return nlohmann::json::array({1}); });
    EXPECT_THROW(broken.writeEvent(record("z", "vault", "removed"), false), nlohmann::json::type_error);
}

TEST_F(EventLogStoreTest, PreferencesKeepOneRowPerKey) {
    EventPreferencesManager prefs([this]() -> SafeQL& { return *db; });
    EXPECT_EQ("{}", prefs.getValue("actor_info", "{}"));
    EXPECT_EQ(secure_string(), prefs.getSecureValue("AUX_SERVER_UNSECURED_TOKEN", secure_string()));
    EXPECT_TRUE(prefs.setValue("aux_server_data", "one"));
    EXPECT_TRUE(prefs.setValue("aux_server_data", "two"));
    EXPECT_EQ("two", prefs.getValue("aux_server_data", ""));
    EXPECT_EQ(1, db->executor_ret<std::int64_t>("SELECT COUNT(*) FROM event_preferences").front());
    EXPECT_TRUE(prefs.setSecureValue("AUX_SERVER_UNSECURED_TOKEN", secure_string("tok")));
    EXPECT_EQ(secure_string("tok"), prefs.getSecureValue("AUX_SERVER_UNSECURED_TOKEN", secure_string()));
    EXPECT_TRUE(prefs.removeValue("aux_server_data"));
    EXPECT_TRUE(prefs.removeValue("never-written"));
    EXPECT_EQ("gone", prefs.getValue("aux_server_data", "gone"));

    db->executor_simple("DROP TABLE event_preferences");
    EXPECT_EQ("fallback", prefs.getValue("aux_server_data", "fallback"));
    EXPECT_FALSE(prefs.setValue("k", "v"));
    EXPECT_THROW(prefs.setSecureValue("k", secure_string("v")), std::exception);
}

} // namespace
