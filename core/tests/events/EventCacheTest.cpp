#include "events/EventCacheManager.h"
#include "events/EventCacheWorker.h"
#include "events/EventCommandProcessor.h"
#include "events/EventManager.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"
#include "utils/IPlatformServices.h"
#include "utils/PlatformUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;

namespace {

// The operating system's credential store, as the desktop host offers it.
class FakeKeychain : public IPlatformServices {
public:
    std::string translate(const std::string& t) override { return t; }
    std::string capitalizeFirstLetter(const std::string& t) override { return t; }
    void readKeychainValue(const std::string& key) override { reads.push_back(key); }
    void writeKeychainValue(const std::string& key, const std::string& value) override {
        entries[key] = value;
    }
    void deleteKeychainValue(const std::string& key) override { entries.erase(key); }
    std::string readSetting(const std::string&) override { return {}; }
    void writeSetting(const std::string&, const std::string&) override {}
    std::int32_t countLowercase(const std::string&) override { return 0; }
    std::int32_t countUppercase(const std::string&) override { return 0; }
    std::int32_t countSymbols(const std::string&) override { return 0; }
    std::string getHostOrDomain(const std::string& a, bool) override { return a; }
    void startTimer(const std::string&, std::int32_t) override {}

    std::map<std::string, std::string> entries;
    std::vector<std::string> reads;
};

class EventCacheTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformUtils::setServices(&keychain); }
    void TearDown() override { PlatformUtils::setServices(nullptr); }

    EventCacheManager& cache() { return root.core().eventCacheDB(); }

    static EventRequest request(const std::string& category, const std::string& action) {
        return EventRequest{category, action, "", {{"method", "password"}}, nullptr, nullptr};
    }

    // Rows of the open cache: "action/actor teamuser_id/target".
    std::vector<std::string> cachedRows() {
        std::vector<std::string> rows;
        for (const EventRecord& r : cache().getCachedEvents())
            rows.push_back(r.action + "/" + r.priority + "/" + r.target.dump());
        return rows;
    }

    // Answers the launch's credential-store read the way the host does.
    void answerKeychain(const std::string& value) {
        secure_string secret(value.data(), value.size());
        EventCommandProcessor::processSecureDataCommand("got_keychain_value", {{"key", "Ovelin/Settings"}},
                                                        &secret);
    }

    FakeKeychain keychain;
    EventTestRoot root;
};

TEST_F(EventCacheTest, LaunchWithoutFilesOpensSecondaryAndCachesUnlockFailures) {
    cache().openCacheOnLaunch();
    ASSERT_TRUE(cache().isOpen());
    EXPECT_TRUE(cache().isSecondary());
    EXPECT_TRUE(std::filesystem::exists(root.secondaryFile()));
    EXPECT_FALSE(std::filesystem::exists(root.primaryFile()));
    EXPECT_TRUE(keychain.reads.empty());

    EXPECT_TRUE(EventManager::instance().logUserEvent("app_unlock_failed", "", {{"method", "password"}},
                                                      nullptr, false));
    EXPECT_FALSE(EventManager::instance().logItemEvent("item_trash_deleted", "", nullptr, nullptr, false));
    EXPECT_EQ((std::vector<std::string>{"app_unlock_failed/MEDIUM/{}"}), cachedRows());
    // The secondary cache never uploads by itself.
    EXPECT_TRUE(root.uploads().empty());

    const auto stored = cache().getCachedEvents();
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("user", stored[0].category);
    EXPECT_EQ("", stored[0].ip_address);
    EXPECT_EQ(nlohmann::json::object(), stored[0].actor);
    EXPECT_EQ("Test Device", stored[0].device.value("name", ""));
    EXPECT_FALSE(stored[0].uploaded);
}

TEST_F(EventCacheTest, PrimaryCacheFollowsTheCredentialStoreAnswer) {
    // A primary made at an unlock.
    root.openSecureSettings();
    ASSERT_TRUE(cache().initWithPrimaryCacheDB({{"server_url", "https://hub.example.org"}}));
    const std::string password = keychain.entries.at("Ovelin/Settings");
    EXPECT_EQ(64u, password.size());
    EXPECT_EQ(password,
              std::string(SecureSettings::instance().getSecureValueForKey("event_cache_db_key", "").c_str()));
    EXPECT_NE(0u, cache().createdTimestamp());
    EXPECT_EQ(cache().createdTimestamp(),
              SecureSettings::instance().getUInt64ValueForKey("eventcache_db_created_timestamp", 0));
    EXPECT_EQ("https://hub.example.org", cache().getDataForAuxServer().value("server_url", ""));
    EXPECT_EQ("tu-1", cache().getCachedTeamUserId());
    root.closeSecureSettings();

    // The next launch asks the credential store and opens the primary with its answer.
    EventCacheManager launch;
    launch.openCacheOnLaunch();
    EXPECT_EQ((std::vector<std::string>{"Ovelin/Settings"}), keychain.reads);
    EXPECT_FALSE(launch.isOpen());
    launch.handleCachePasswordFromSecureKeychain(secure_string(password.data(), password.size()));
    ASSERT_TRUE(launch.isOpen());
    EXPECT_FALSE(launch.isSecondary());
    EXPECT_FALSE(std::filesystem::exists(root.secondaryFile()));

    // An event logged into the primary cache asks for the cache upload at once.
    EXPECT_TRUE(launch.logEventNow(request("user", "app_unlocked"), 1));
    EXPECT_EQ(1u, launch.getCachedEvents().size());
    EXPECT_EQ((std::vector<std::string>{"cache:0"}), root.uploads());
}

TEST_F(EventCacheTest, WrongOrMissingPasswordFallsBackToSecondaryAndLeavesPrimary) {
    root.openSecureSettings();
    ASSERT_TRUE(cache().initWithPrimaryCacheDB(nlohmann::json::object()));
    root.closeSecureSettings();
    const auto size = std::filesystem::file_size(root.primaryFile());

    for (const std::string answer : {std::string("0123"), std::string()}) {
        EventCacheManager launch;
        launch.handleCachePasswordFromSecureKeychain(secure_string(answer.data(), answer.size()));
        ASSERT_TRUE(launch.isOpen()) << answer;
        EXPECT_TRUE(launch.isSecondary()) << answer;
        EXPECT_EQ(size, std::filesystem::file_size(root.primaryFile()));
    }
    // Through the event command: the answer of the credential store for the cache.
    EXPECT_EQ(nullptr, EventCommandProcessor::processSecureDataCommand("got_keychain_value",
                                                                       {{"key", "Other/Key"}}, nullptr));
    EXPECT_FALSE(cache().isSecondary());
    answerKeychain("");
    ASSERT_TRUE(cache().isOpen());
    EXPECT_TRUE(cache().isSecondary());

    // Removing the cache deletes the open (secondary) file only.
    cache().removeEventCache();
    EXPECT_FALSE(cache().isOpen());
    EXPECT_FALSE(std::filesystem::exists(root.secondaryFile()));
    EXPECT_TRUE(std::filesystem::exists(root.primaryFile()));
    EXPECT_EQ(0u, keychain.entries.count("Ovelin/Settings"));
}

TEST_F(EventCacheTest, OpenRefusesEmptyPassphraseAndWrongKey) {
    EventCacheDB db;
    const secure_string empty;
    EXPECT_FALSE(db.open(&empty));
    EXPECT_FALSE(db.open(nullptr));
    EXPECT_FALSE(db.openOrCreatePrimaryCacheDB(&empty));
    EXPECT_FALSE(std::filesystem::exists(root.primaryFile()));

    const secure_string right("right"), wrong("wrong");
    ASSERT_TRUE(db.openOrCreatePrimaryCacheDB(&right));
    // Already open on an existing file: nothing is reopened.
    EXPECT_TRUE(db.open(&wrong));
    EXPECT_TRUE(db.isOpen());
    db.deleteDB();
    ASSERT_TRUE(db.openOrCreatePrimaryCacheDB(&right));
    EventCacheDB other;
    EXPECT_FALSE(other.openOrCreatePrimaryCacheDB(&wrong));
    EXPECT_FALSE(other.isOpen());
    EXPECT_THROW(other.database(), std::runtime_error);
}

TEST_F(EventCacheTest, ChangedUserOrTeamStopsCaching) {
    cache().openCacheOnLaunch();
    ASSERT_TRUE(cache().isOpen());
    EventCacheWorker* worker = cache().worker();
    ASSERT_NE(nullptr, worker);
    EXPECT_TRUE(cache().validateEventLogsActor()); // nothing cached yet

    worker->preferences().setValue(EventCacheWorker::kActorInfo, R"({"teamuser_id":"someone-else"})");
    EXPECT_FALSE(cache().logEventNow(request("user", "app_unlocked"), 1));
    worker->preferences().setValue(EventCacheWorker::kActorInfo, R"({"teamuser_id":"tu-1"})");
    worker->setAuxServerData({{"team_slug", "other-team"}});
    EXPECT_FALSE(cache().logEventNow(request("user", "app_unlocked"), 1));
    worker->setAuxServerData({{"server_url", "https://hub"}});
    EXPECT_TRUE(cache().logEventNow(request("user", "app_unlocked"), 1));
    EXPECT_EQ(1u, cache().getCachedEvents().size());
    EXPECT_EQ("tu-1", cache().getCachedEvents()[0].actor.value("teamuser_id", ""));

    // Hub settings and the token are written only when they change.
    worker->setAuxServerData({{"server_url", "https://hub"}});
    worker->setAuxServerUnsecuredToken(secure_string("token-1"));
    EXPECT_EQ(secure_string("token-1"), cache().getAuxServerUnsecuredToken());
    cache().removeCacheValue(EventCacheWorker::kUnsecuredToken);
    EXPECT_EQ(secure_string(), cache().getAuxServerUnsecuredToken());
}

TEST_F(EventCacheTest, ActorIsWrittenOnlyWhenItChanges) {
    cache().openCacheOnLaunch();
    EventCacheWorker* worker = cache().worker();
    ASSERT_NE(nullptr, worker);
    auto rowid = [&] {
        return cache().database().executor_ret<std::int64_t>(
            "SELECT id FROM event_preferences WHERE key = 'actor_info'");
    };
    worker->updateActorInfo();
    const auto first = rowid();
    worker->updateActorInfo();
    EXPECT_EQ(first, rowid());
    EXPECT_EQ((nlohmann::json{{"email", "ann@example.org"}, {"name", "Ann"}, {"teamuser_id", "tu-1"}}),
              worker->getActorInfo());
    root.setTeamUserId("tu-2");
    worker->updateActorInfo();
    EXPECT_NE(first, rowid());
}

} // namespace
