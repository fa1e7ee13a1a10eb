#include "EntityTestSupport.h"

#include "commands/entities/SettingsProcessor.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/PlatformUtils.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <map>

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

// The desktop's plain per-user settings, kept in memory.
class FakeHost : public Ovelin::testing::PlatformServicesStub {
public:
    std::string readSetting(const std::string& key) override { return settings.count(key) ? settings[key] : ""; }
    void writeSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
    std::string getHostOrDomain(const std::string& address, bool) override { return address; }

    std::map<std::string, std::string> settings;
};

class SettingsTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        PlatformUtils::setServices(&host);
        ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
    }
    void TearDown() override {
        SecureSettings::instance().close();
        PlatformUtils::setServices(nullptr);
        EntityFixture::TearDown();
    }

    static nlohmann::json set(const std::string& key, const std::string& value, nlohmann::json extra = {}) {
        nlohmann::json data{{"key", key}, {"value", value}};
        if (extra.is_object())
            data.update(extra);
        return run("settings", "set_string_for_key", data);
    }
    static std::string stored(const std::string& key, const std::string& vault = "primary") {
        return SecureSettings::instance().getValueForKey(key, "<none>", vault, "local");
    }
    static void addPairedBrowser(const std::string& user) {
        SecureSettings::instance().database().executor_bind_single(
            "INSERT INTO srp_auth(username, salt, verifier, info) VALUES(?, 's', 'v', ?);",
            std::make_tuple(user, std::string(R"({"browser":")") + user + "\"}"));
    }

    FakeHost host;
};

TEST_F(SettingsTest, ValuesAreWrittenAndReadPerVault) {
    EXPECT_EQ(set("SP_SOMETHING", "7"), nlohmann::json({{"success", true}}));
    EXPECT_EQ(set("SP_SOMETHING", "9", {{"vault_uuid", "v2"}}), nlohmann::json({{"success", true}}));
    EXPECT_EQ(stored("SP_SOMETHING"), "7");
    EXPECT_EQ(stored("SP_SOMETHING", "v2"), "9");

    const auto read = run("settings", "get_security_settings", {{"key", {"SP_SOMETHING", "SP_ABSENT", "SP_SOMETHING"}}});
    EXPECT_EQ(read, nlohmann::json({{"success", true}, {"value", {{"SP_SOMETHING", "7"}, {"SP_ABSENT", ""}}}}));
    EXPECT_EQ(run("settings", "get_security_settings", {{"key", {"SP_SOMETHING"}}, {"vault_uuid", "v2"}})["value"]["SP_SOMETHING"],
              "9");
    EXPECT_EQ(run("settings", "get_security_settings", {{"key", nlohmann::json::array()}}),
              nlohmann::json({{"success", true}, {"value", nlohmann::json::object()}}));
}

TEST_F(SettingsTest, MalformedRequestsGetTheirErrorReplies) {
    const auto error = [](const char* text) { return nlohmann::json{{"success", false}, {"error", text}, {"error_code", 0}}; };
    EXPECT_EQ(run("settings", "get_security_settings", {{"key", "SP_X"}}), error("Value of 'key' is not a list."));
    EXPECT_EQ(run("settings", "set_string_for_key", {{"value", "1"}}), error("Key not found in data."));
    EXPECT_EQ(run("settings", "set_string_for_key", {{"key", "SP_X"}, {"value", 1}}),
              error("Value key not exists or is not a string."));
    EXPECT_EQ(run("settings", "frobnicate", nlohmann::json::object()), error("Unknown action for type settings."));
    EXPECT_EQ(run("settings", "get_security_settings", {{"key", {"SP_X", 3}}})["error_code"], -990);
    EXPECT_EQ(run("settings", "set_string_for_key", {{"key", "SP_X"}, {"value", "1"}, {"ignoreEventToServer", "no"}})["error_code"],
              -990);
    EXPECT_EQ(stored("SP_X"), "<none>");
}

TEST_F(SettingsTest, ClosedStoreRefusesBrowserActionsOnly) {
    EXPECT_EQ(run("settings", "close_secure_settings", nlohmann::json::object()), nlohmann::json({{"success", true}}));
    EXPECT_FALSE(SecureSettings::instance().isOpen());
    const nlohmann::json closed = {
        {"success", false}, {"error", "Security settings is not opened. Open or Create vault first."}, {"error_code", 0}};
    for (const char* action : {"get_rejected_browsers", "get_authorized_browsers", "delete_failed_browser",
                               "delete_paired_browser", "delete_all_paired_browser"})
        EXPECT_EQ(run("settings", action, nlohmann::json::object()), closed) << action;
    EXPECT_EQ(run("settings", "close_secure_settings", nlohmann::json::object()), nlohmann::json({{"success", true}}));
    EXPECT_EQ(run("settings", "nope", nlohmann::json::object())["error"], "Unknown action for type settings.");
    // Writes while closed are kept by the store.
    EXPECT_EQ(set("SP_LATER", "1"), nlohmann::json({{"success", true}}));
}

TEST_F(SettingsTest, BrowsersAreListedAndRemovedWithTheirLiveSessions) {
    addPairedBrowser("chrome-user");
    addPairedBrowser("firefox-user");
    SecureSettings::instance().database().executor_bind_single(
        "INSERT INTO browser(path, status, info) VALUES(?, ?, ?);",
        std::make_tuple(std::string("/usr/bin/evil"), -1, std::string(R"({"name":"evil"})")));
    SecureSettings::instance().database().executor_bind_single(
        "INSERT INTO browser(path, status, info) VALUES(?, ?, ?);",
        std::make_tuple(std::string("/usr/bin/fine"), 1, std::string(R"({"name":"fine"})")));

    EXPECT_EQ(run("settings", "get_rejected_browsers", nlohmann::json::object()),
              nlohmann::json({{"success", true}, {"rejected", {{{"info", {{"name", "evil"}}}, {"status", -1}}}}}));
    const auto paired = run("settings", "get_authorized_browsers", nlohmann::json::object());
    ASSERT_EQ(paired["paired"].size(), 2u);
    EXPECT_EQ(paired["paired"][0]["info"]["browser"], "chrome-user");

    EXPECT_EQ(run("settings", "delete_paired_browser", {{"username", "nobody"}}), nlohmann::json({{"success", false}}));
    EXPECT_FALSE(log.has("end-sessions:nobody"));

    EXPECT_EQ(run("settings", "delete_paired_browser", {{"username", "chrome-user"}}), nlohmann::json({{"success", true}}));
    EXPECT_TRUE(log.has("end-sessions:chrome-user"));
    EXPECT_EQ(run("settings", "get_authorized_browsers", nlohmann::json::object())["paired"].size(), 1u);

    EXPECT_EQ(run("settings", "delete_failed_browser", {{"path", "/usr/bin/evil"}}), nlohmann::json({{"success", true}}));
    EXPECT_TRUE(log.has("disconnect-path:/usr/bin/evil"));
    EXPECT_TRUE(run("settings", "get_rejected_browsers", nlohmann::json::object())["rejected"].empty());

    EXPECT_EQ(run("settings", "delete_all_paired_browser", nlohmann::json::object()), nlohmann::json({{"success", true}}));
    EXPECT_TRUE(log.has("end-all-sessions"));
    EXPECT_TRUE(run("settings", "get_authorized_browsers", nlohmann::json::object())["paired"].empty());
}

TEST_F(SettingsTest, SideEffectsFollowTheKey) {
    // The hostname switch rebuilds caches only on a change; the audit event is always recorded.
    set("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", "1");
    EXPECT_TRUE(log.has("caches:1"));
    EXPECT_TRUE(log.has("usage:match_hostname=1"));
    log.calls.clear();
    set("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", "1");
    EXPECT_FALSE(log.has("caches:1"));
    EXPECT_FALSE(log.has("usage:match_hostname=1"));
    EXPECT_TRUE(log.has(R"(audit:app:settings_changed {"settings_key":"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL","settings_value":"1"})"));
    log.calls.clear();
    set("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", "0", {{"ignoreEventToServer", true}});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"caches:1", "usage:match_hostname=0"}));

    log.calls.clear();
    set("SP_USE_FAV_URL_ICONS_NEW", "0");
    EXPECT_TRUE(log.has("favicon:0"));
    EXPECT_TRUE(log.has("usage:website_icons=0"));
    set("SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED", "1");
    EXPECT_TRUE(log.has("pwned"));
    EXPECT_TRUE(log.has("usage:compromised_checker_enabled=1"));

    log.calls.clear();
    set("SP_QUICK_PIN_ENABLED", "1");
    set("SP_APPLE_WATCH_UNLOCK", "0");
    EXPECT_TRUE(log.has("audit:user:pin_unlock_added"));
    EXPECT_TRUE(log.has("audit:user:watch_unlock_disabled"));
    EXPECT_TRUE(log.has("usage:watch_unlock_enabled=0"));
}

TEST_F(SettingsTest, ReminderSwitchSetsStageAndTime) {
    set("SP_MP_REMINDER_DISABLED", "1");
    EXPECT_EQ(host.settings["MP_REMINDER_STAGE"], "-1");
    EXPECT_EQ(host.settings["mp_reminder_enabled_at"], "0");
    set("SP_MP_REMINDER_DISABLED", "0");
    EXPECT_EQ(host.settings["MP_REMINDER_STAGE"], "1");
    EXPECT_GT(std::stoll(host.settings["mp_reminder_enabled_at"]), 1600000000);
}

TEST_F(SettingsTest, TurningOnAQuickUnlockStartsTheReminderUnlessTheOtherIsOn) {
    set("SP_APPLE_WATCH_UNLOCK", "0");
    set("SP_TOUCH_ID_ENABLED", "0");
    log.reminderPolicy = true;
    log.calls.clear();

    set("SP_TOUCH_ID_ENABLED", "1", {{"fulltime", true}});
    EXPECT_EQ(stored("SP_MP_REMINDER_DISABLED"), "1"); // the organisation's flag
    EXPECT_GT(std::stoll(host.settings["mp_reminder_enabled_at"]), 1600000000);
    EXPECT_EQ(host.settings["MP_REMINDER_STAGE"], "1");
    const auto updated = recorder.named("secure_settings_updated");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].type, "master");
    EXPECT_EQ(nlohmann::json::parse(updated[0].data), nlohmann::json({{"SP_MP_REMINDER_DISABLED", true}}));
    EXPECT_TRUE(log.has(R"(audit:user:biometric_unlock_added {"fulltime":true})"));
    EXPECT_TRUE(log.has("usage:biometric_unlock=1"));

    // Unchanged: the reminder time is cleared, the stage stays 1, nothing is announced.
    set("SP_TOUCH_ID_ENABLED", "1");
    EXPECT_EQ(host.settings["mp_reminder_enabled_at"], "0");
    EXPECT_EQ(host.settings["MP_REMINDER_STAGE"], "1");
    EXPECT_EQ(recorder.named("secure_settings_updated").size(), 1u);

    // With the watch on, the fingerprint scanner leaves the reminder alone.
    set("SP_APPLE_WATCH_UNLOCK", "1");
    host.settings.clear();
    set("SP_FINGERPRINT_SCANNER", "1");
    EXPECT_TRUE(host.settings.empty());
}

} // namespace
