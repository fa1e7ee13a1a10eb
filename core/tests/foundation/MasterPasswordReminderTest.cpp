#include "foundation/MasterPasswordReminder.h"

#include "commands/Core.h"
#include "commands/INotificationSubscriber.h"
#include "commands/NotificationManager.h"
#include "foundation/AccountServer.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/IPlatformServices.h"
#include "utils/PlatformUtils.h"

#include <gtest/gtest.h>

#include <map>

using namespace Ovelin;

namespace {

// The per-user preference store of the desktop host, in memory.
class PreferenceServices : public IPlatformServices {
public:
    std::map<std::string, std::string> settings;

    std::string translate(const std::string& text) override { return text; }
    std::string capitalizeFirstLetter(const std::string& text) override { return text; }
    void readKeychainValue(const std::string&) override {}
    void writeKeychainValue(const std::string&, const std::string&) override {}
    void deleteKeychainValue(const std::string&) override {}
    std::string readSetting(const std::string& key) override {
        auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    }
    void writeSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
    std::int32_t countLowercase(const std::string&) override { return 0; }
    std::int32_t countUppercase(const std::string&) override { return 0; }
    std::int32_t countSymbols(const std::string&) override { return 0; }
    std::string getHostOrDomain(const std::string&, bool) override { return {}; }
    void startTimer(const std::string&, std::int32_t) override {}
};

struct Notification {
    std::string name, type, data, vault, team;
    bool operator==(const Notification&) const = default;
};

class Recorder : public INotificationSubscriber {
public:
    std::vector<Notification> seen;
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        if (name == "show_mp_reminder" || name == "hide_mp_reminder") {
            seen.push_back({name, type, data, vaultUuid, teamId});
        }
    }
};

const Notification kHide{"hide_mp_reminder", "master", "", "primary", "local"};
Notification show(int stage) {
    return {"show_mp_reminder", "master", "{\"MP_REMINDER_STAGE\":" + std::to_string(stage) + "}", "primary",
            "local"};
}

// Outside the production account server a day unit is one minute.
constexpr std::int64_t kUnit = 60;

class MPReminderTest : public ::testing::Test {
protected:
    PreferenceServices preferences;
    Recorder notifications;

    void SetUp() override {
        PlatformUtils::setServices(&preferences);
        setAccountServerBaseUrl("https://accounts.test.invalid/");
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
        MPReminder::sendNotification(false, -1); // forget a show of an earlier test
        NotificationManager::instance().addSubscriber(&notifications);
        for (const auto& key : quickUnlockPreferenceKeys()) {
            SecureSettings::instance().removeValueForKey(key, "primary", "local");
        }
        SecureSettings::instance().removeValueForKey("SP_MP_REMINDER_DISABLED", "primary", "local");
    }
    void TearDown() override {
        NotificationManager::instance().removeSubscriber(&notifications);
        PlatformUtils::setServices(nullptr);
        Core::instance().setAppState(AppState::NONE);
    }

    static std::int64_t now() { return static_cast<std::int64_t>(currentTimeSeconds()); }
    void store(const std::string& key, std::int64_t value) {
        preferences.settings[key] = std::to_string(value);
    }
    std::int64_t stored(const std::string& key) { return std::stoll(preferences.settings.at(key)); }
};

TEST_F(MPReminderTest, StageOneCountsFromItsStartAndFromTheLastEntry) {
    preferences.settings["MP_REMINDER_STAGE"] = "1";
    EXPECT_FALSE(MPReminder::checkDue(true));
    ASSERT_TRUE(preferences.settings.contains("mp_reminder_enabled_at"));
    EXPECT_NEAR(static_cast<double>(stored("mp_reminder_enabled_at")), static_cast<double>(now()), 2.0);

    store("LAST_MP_ENTERED_TIME", now() - 2 * kUnit);
    store("mp_reminder_enabled_at", now() - kUnit / 2);
    EXPECT_FALSE(MPReminder::checkDue(true)); // started less than a unit ago

    store("mp_reminder_enabled_at", now() - kUnit);
    EXPECT_TRUE(MPReminder::checkDue(true));
    EXPECT_EQ(notifications.seen, std::vector<Notification>{show(1)});
}

TEST_F(MPReminderTest, LaterStagesAreDueAfterTheirInterval) {
    const struct {
        const char* stage;
        std::int64_t unitsAgo;
        bool due;
    } cases[] = {{"2", 14, false}, {"2", 15, true}, {"3", 29, false},  {"3", 30, true},
                 {"0", 0, false},  {"0", 1, true},  {"2", -100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stage ") + c.stage + ", units ago " + std::to_string(c.unitsAgo));
        notifications.seen.clear();
        preferences.settings["MP_REMINDER_STAGE"] = c.stage;
        store("LAST_MP_ENTERED_TIME", now() - c.unitsAgo * kUnit);
        EXPECT_EQ(MPReminder::isStageDue(), c.due);
        EXPECT_EQ(MPReminder::checkDue(true), c.due);
        if (c.due) {
            EXPECT_EQ(notifications.seen, std::vector<Notification>{show(std::stoi(c.stage))});
            MPReminder::sendNotification(false, -1);
        }
    }
}

TEST_F(MPReminderTest, EnteringThePasswordAdvancesOnlyADueStage) {
    const struct {
        const char* stage;
        std::int64_t unitsAgo;
        const char* nextStage;
        bool timeStored;
    } cases[] = {{"2", 15, "3", true}, {"3", 30, "3", true}, {"2", 3, "2", false}, {"1", 1, "2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stage ") + c.stage);
        preferences.settings["MP_REMINDER_STAGE"] = c.stage;
        const std::int64_t last = now() - c.unitsAgo * kUnit;
        store("LAST_MP_ENTERED_TIME", last);
        MPReminder::onMasterPasswordEntered();
        EXPECT_EQ(preferences.settings["MP_REMINDER_STAGE"], c.nextStage);
        if (c.timeStored) {
            EXPECT_NEAR(static_cast<double>(stored("LAST_MP_ENTERED_TIME")), static_cast<double>(now()), 2.0);
        } else {
            EXPECT_EQ(stored("LAST_MP_ENTERED_TIME"), last);
        }
    }
}

TEST_F(MPReminderTest, AnOffReminderStartsOnlyForQuickUnlockUsers) {
    EXPECT_FALSE(MPReminder::checkDue(true));
    EXPECT_TRUE(preferences.settings.empty());

    SecureSettings::instance().setValueForKey("SP_BIOMETRIC_ENABLE", "1", "primary", "local");
    SecureSettings::instance().setValueForKey("SP_MP_REMINDER_DISABLED", "1", "primary", "local");
    EXPECT_FALSE(MPReminder::checkDue(true));
    EXPECT_TRUE(preferences.settings.empty());

    SecureSettings::instance().setValueForKey("SP_MP_REMINDER_DISABLED", "0", "primary", "local");
    EXPECT_FALSE(MPReminder::checkDue(true));
    EXPECT_EQ(preferences.settings["MP_REMINDER_STAGE"], "1");
    EXPECT_NEAR(static_cast<double>(stored("mp_reminder_enabled_at")), static_cast<double>(now()), 2.0);
    EXPECT_EQ(stored("LAST_MP_ENTERED_TIME"), stored("mp_reminder_enabled_at"));
    EXPECT_TRUE(notifications.seen.empty());
}

TEST_F(MPReminderTest, StoredStagesOutsideZeroToThreeMeanOff) {
    for (const char* stage : {"7", "4", "-5", "abc", "", "99999999999"}) {
        SCOPED_TRACE(stage);
        preferences.settings = {{"MP_REMINDER_STAGE", stage}, {"LAST_MP_ENTERED_TIME", "1"}};
        EXPECT_EQ(MPReminder::getStage(), -1);
        EXPECT_FALSE(MPReminder::isStageDue());
        EXPECT_NO_THROW(EXPECT_FALSE(MPReminder::checkDue(true)));
        EXPECT_NO_THROW(MPReminder::onMasterPasswordEntered());
        EXPECT_EQ(preferences.settings["MP_REMINDER_STAGE"], stage); // no quick unlock: stays off
    }
}

TEST_F(MPReminderTest, ResetRestartsAnActiveReminderAtStageOne) {
    preferences.settings["MP_REMINDER_STAGE"] = "3";
    store("LAST_MP_ENTERED_TIME", 1000);
    store("mp_reminder_enabled_at", 1000);
    MPReminder::reset();
    EXPECT_EQ(preferences.settings["MP_REMINDER_STAGE"], "1");
    EXPECT_GT(stored("LAST_MP_ENTERED_TIME"), 1000);
    EXPECT_EQ(stored("mp_reminder_enabled_at"), stored("LAST_MP_ENTERED_TIME"));
}

TEST_F(MPReminderTest, TimesPast2038AreKeptAsWritten) {
    // A 32-bit reading would see no start time here and overwrite it.
    preferences.settings = {{"MP_REMINDER_STAGE", "1"},
                            {"mp_reminder_enabled_at", "4102444800"},
                            {"LAST_MP_ENTERED_TIME", "4102444800"}};
    EXPECT_FALSE(MPReminder::checkDue(true));
    EXPECT_EQ(preferences.settings["mp_reminder_enabled_at"], "4102444800");
    preferences.settings["MP_REMINDER_STAGE"] = "2";
    EXPECT_FALSE(MPReminder::isStageDue()); // a future entry time is not due
}

TEST_F(MPReminderTest, HidesFollowShowsAndNothingIsSentWhileLocked) {
    MPReminder::sendNotification(false, 2);
    EXPECT_TRUE(notifications.seen.empty());
    MPReminder::sendNotification(true, 2);
    MPReminder::sendNotification(false, 2);
    MPReminder::sendNotification(false, 2);
    EXPECT_EQ(notifications.seen, (std::vector<Notification>{show(2), kHide}));

    notifications.seen.clear();
    Core::instance().setAppState(AppState::LOCKED_OPEN);
    preferences.settings["MP_REMINDER_STAGE"] = "2";
    store("LAST_MP_ENTERED_TIME", now() - 20 * kUnit);
    EXPECT_TRUE(MPReminder::checkDue(true));
    EXPECT_TRUE(notifications.seen.empty());
}

TEST(MPReminderServerTest, OnlyTheExactProductionAddressCountsAsProduction) {
    for (const char* address : {"", "https://accounts.test.invalid/", "http://localhost:8080/"}) {
        setAccountServerBaseUrl(address);
        EXPECT_FALSE(MPReminder::usesProductionServer()) << address;
    }
    setAccountServerBaseUrl("");
}

} // namespace
