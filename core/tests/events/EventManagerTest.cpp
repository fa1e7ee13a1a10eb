#include "events/EventManager.h"
#include "events/EventCacheManager.h"
#include "events/EventCacheWorker.h"
#include "events/EventWorker.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;

namespace {

class EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.openSecureSettings();
        events().enableEventWorker();
        events().setClock([this] { return clock; });
    }

    EventManager& events() { return root.core().eventManager(); }
    EventCacheManager& cache() { return root.core().eventCacheDB(); }

    EventTestRoot root;
    std::uint64_t clock = 1'000'000;
};

TEST_F(EventManagerTest, StoredEventCarriesCatalogueFieldsAndActor) {
    ASSERT_TRUE(
        events().logAppEvent("settings_changed", {{"settings_key", "lock"}}, {{"secret", "x"}}, false));
    const auto rows = events().eventWorker().store().getEventsToUpload();
    ASSERT_EQ(1u, rows.size());
    const EventRecord& r = rows[0];
    EXPECT_EQ("app", r.category);
    EXPECT_EQ("settings_changed", r.action);
    EXPECT_EQ("LOW", r.priority);
    EXPECT_EQ("", r.team_id);
    EXPECT_EQ((nlohmann::json{{"email", "ann@example.org"}, {"name", "Ann"}, {"teamuser_id", "tu-1"}}),
              r.actor);
    EXPECT_EQ(nlohmann::json::object(), r.target);
    EXPECT_EQ((nlohmann::json{{"secret", "x"}}), r.sdata);
    EXPECT_EQ(36u, r.uuid.size());
    EXPECT_EQ("TestOS", r.device.value("os", ""));
    // A LOW event with no configuration asks for no upload.
    EXPECT_TRUE(root.uploads().empty());
}

TEST_F(EventManagerTest, EventsAreKeptForTheFirstBusinessTeamOnly) {
    root.addBusinessTeam("team-b", 200);
    root.addBusinessTeam("Team-A", 100);
    struct Case {
        const char* team;
        bool stored;
    };
    const Case cases[] = {
        {"team-a", true}, {"TEAM-A", true}, {"team-b", false}, {"local", false}, {"", true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.stored,
                  events().logVaultEvent("removed", c.team, {{"vault_uuid", c.team}}, nullptr, false))
            << c.team;
    EXPECT_EQ((std::vector<std::string>{"vault/removed/team-a", "vault/removed/TEAM-A", "vault/removed/"}),
              root.storedEvents());
}

TEST_F(EventManagerTest, NothingIsStoredWithoutAuditLogsOrWorker) {
    root.setAuditLogs(false);
    EXPECT_FALSE(events().logAppEvent("settings_changed", nullptr, nullptr, false));
    events().disableEventWorker();
    EXPECT_THROW(events().eventWorker(), std::exception);
    EXPECT_FALSE(events().logAppEvent("settings_changed", nullptr, nullptr, false));
    EXPECT_TRUE(root.storedEvents().empty());
    // Turned on again: the worker comes back and events are kept.
    root.setAuditLogs(true);
    EXPECT_TRUE(events().logAppEvent("settings_changed", nullptr, nullptr, false));
    EXPECT_EQ(1u, root.storedEvents().size());
}

TEST_F(EventManagerTest, DuplicateCheckSuppressesRepeatsWithinTheHour) {
    EXPECT_TRUE(events().logAppEvent("proxy_updated", {{"proxy", 1}}, nullptr, true));
    EXPECT_FALSE(events().logAppEvent("proxy_updated", {{"proxy", 1}}, {{"other", "secret"}}, true));
    EXPECT_TRUE(events().logAppEvent("proxy_updated", {{"proxy", 2}}, nullptr, true));
    EXPECT_TRUE(events().logAppEvent("proxy_updated", {{"proxy", 1}}, nullptr, false));
    EXPECT_TRUE(events().logAppEvent("browser_paired", nullptr, nullptr, true));
    EXPECT_FALSE(events().logAppEvent("browser_paired", nlohmann::json::object(), nullptr, true));
    EXPECT_EQ(4u, root.storedEvents().size());
}

TEST_F(EventManagerTest, UploadIsAskedForHighPriorityOrAtTheThreshold) {
    EXPECT_TRUE(events().logVaultEvent("exported", "", nullptr, nullptr, false));
    EXPECT_EQ((std::vector<std::string>{"hub:0"}), root.uploads());

    // No configuration: counts never trigger.
    for (int i = 0; i < 11; ++i)
        events().logUserEvent("app_unlocked", "", {{"n", i}}, nullptr, false);
    EXPECT_EQ(1u, root.uploads().size());

    const nlohmann::json config = {{"category", {"user", "vault"}}, {"log_entries", 14}};
    events().eventWorker().updateAuditLogsConfig(config);
    EXPECT_EQ(R"({"category":["user","vault"],"log_entries":14})",
              SecureSettings::instance().getValueForKey("audit_logs_config", ""));
    events().logUserEvent("app_unlocked", "", {{"n", 12}}, nullptr, false); // 13 pending
    EXPECT_EQ(1u, root.uploads().size());
    events().logUserEvent("app_unlocked", "", {{"n", 13}}, nullptr, false); // 14 pending
    EXPECT_EQ(2u, root.uploads().size());

    // The category list of the configuration refuses other categories; the
    // default threshold of 10 is passed already.
    events().eventWorker().updateAuditLogsConfig({{"category", {"vault"}}});
    EXPECT_FALSE(events().logItemEvent("added", "", nullptr, nullptr, false));
    EXPECT_EQ(2u, root.uploads().size());
    EXPECT_TRUE(events().logVaultEvent("created", "", nullptr, nullptr, false));

    // Audit logs off: no upload is scheduled.
    root.setAuditLogs(false);
    events().scheduleEventUpload(0);
    EXPECT_EQ(3u, root.uploads().size());
}

TEST_F(EventManagerTest, UnlockMovesCachedEventsAndKeepsPrimaryReady) {
    // Locked: the secondary cache takes the failed unlock.
    root.closeSecureSettings();
    cache().openCacheOnLaunch();
    ASSERT_TRUE(cache().isSecondary());
    EXPECT_TRUE(events().logUserEvent("app_unlock_failed", "", {{"method", "password"}}, nullptr, true));
    // A row the cache should never hold is dropped when moving.
    EventRecord stray;
    stray.uuid = "stray";
    stray.category = "item";
    stray.action = "added";
    stray.priority = "LOW";
    ASSERT_TRUE(cache().worker()->store().writeEvent(stray));

    root.openSecureSettings();
    events().handleAppUnlock(nlohmann::json::object());
    EXPECT_EQ((std::vector<std::string>{"user/app_unlock_failed/"}), root.storedEvents());
    const auto moved = events().eventWorker().store().getEventsToUpload();
    ASSERT_EQ(1u, moved.size());
    EXPECT_EQ("tu-1", moved[0].actor.value("teamuser_id", "")); // filled in for an empty cached actor
    EXPECT_FALSE(std::filesystem::exists(root.secondaryFile()));
    ASSERT_TRUE(cache().isOpen());
    EXPECT_FALSE(cache().isSecondary());
    EXPECT_TRUE(std::filesystem::exists(root.primaryFile()));
    EXPECT_TRUE(cache().getCachedEvents().empty());

    // Within ten seconds a second call does nothing.
    std::filesystem::remove(root.primaryFile());
    cache().deleteDB();
    clock += 9;
    events().handleAppUnlock(nlohmann::json::object());
    EXPECT_EQ(1u, root.storedEvents().size());

    // Later: the missing primary file is reported once and recreated.
    clock += 1;
    events().handleAppUnlock(nlohmann::json::object());
    EXPECT_EQ((std::vector<std::string>{"user/app_unlock_failed/", "app/logs_file_deleted/"}),
              root.storedEvents());
    EXPECT_EQ((std::vector<std::string>{"hub:0"}), root.uploads()); // HIGH priority
    EXPECT_TRUE(std::filesystem::exists(root.primaryFile()));
    EXPECT_NE(0u, SecureSettings::instance().getUInt64ValueForKey("eventcache_db_created_timestamp", 0));

    // With the organisation's audit logs off the cache goes away.
    clock += 10;
    root.setAuditLogs(false);
    events().handleAppUnlock(nlohmann::json::object());
    EXPECT_FALSE(cache().isOpen());
    EXPECT_FALSE(std::filesystem::exists(root.primaryFile()));
    EXPECT_EQ("",
              std::string(SecureSettings::instance().getSecureValueForKey("event_cache_db_key", "").c_str()));
    EXPECT_EQ(2u, root.storedEvents().size());
}

TEST_F(EventManagerTest, ReopenedPrimaryIsMovedAtTheNextUnlock) {
    events().handleAppUnlock(nlohmann::json::object()); // creates the primary
    ASSERT_TRUE(cache().isOpen());
    root.closeSecureSettings();
    EXPECT_TRUE(events().logUserEvent("app_unlocked", "", {{"method", "pin"}}, nullptr, false));
    EXPECT_EQ(1u, cache().getCachedEvents().size());
    root.openSecureSettings();
    // The primary stayed open while locked: its events move at the next unlock.
    clock += 60;
    events().handleAppUnlock(nlohmann::json::object());
    EXPECT_EQ((std::vector<std::string>{"user/app_unlocked/"}), root.storedEvents());
    EXPECT_TRUE(cache().getCachedEvents().empty());
}

} // namespace
