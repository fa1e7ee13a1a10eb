#include "commands/CommandProcessor.h"
#include "commands/VaultProcessor.h"
#include "events/AnalyticsManager.h"
#include "events/EventCacheManager.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;

namespace {

constexpr const char* kPassword = "correct horse battery";

// A whole session through the dispatcher's entries, as the desktop layer
// drives it, with an organisation that keeps audit logs.
class EventSessionTest : public ::testing::Test {
protected:
    void SetUp() override { VaultProcessor::setKdfIterationsForNewVaults(1000); }
    void TearDown() override { VaultProcessor::setKdfIterationsForNewVaults(0); }

    nlohmann::json send(const std::string& type, const std::string& action,
                        const nlohmann::json& data = nlohmann::json::object()) {
        const nlohmann::json command = {{"type", type}, {"action", action}, {"data", data}};
        return nlohmann::json::parse(CommandProcessor::processCommand(command.dump()));
    }
    nlohmann::json master(const std::string& action, const nlohmann::json& data, const char* secret) {
        std::unique_ptr<secure_string> handle = std::make_unique<secure_string>(secret);
        const nlohmann::json command = {{"type", "master"}, {"action", action}, {"data", data}};
        const std::string text = command.dump();
        return nlohmann::json::parse(
            CommandProcessor::processMasterSecure(secure_string(text.data(), text.size()), handle));
    }
    nlohmann::json openWith(const char* password) {
        std::unique_ptr<secure_string> handle = std::make_unique<secure_string>(password);
        const nlohmann::json command = {
            {"type", "master"}, {"action", "open"}, {"data", {{"team_id", "local"}}}};
        return nlohmann::json::parse(CommandProcessor::processMasterSecure(command.dump(), handle));
    }
    nlohmann::json configure() {
        const std::string base = root.base().string();
        return send("config", "config",
                    {{"root_path", base + "/root/"},
                     {"asset_path", root.assets()},
                     {"temp_path", base + "/temp/"},
                     {"logintemplate_path", base + "/assets/logintemplates.json"},
                     {"template_path", base + "/assets/templates.json"},
                     {"teamuser_id", "tu-1"},
                     {"net_config", nlohmann::json::object()},
                     {"update_and_analytics_config",
                      {{"app_package_id", "test.package"}, {"update_auto_check_disabled", true}}}});
    }

    EventTestRoot root;
};

TEST_F(EventSessionTest, ASessionLogsItsAuditEventsWhereverTheyCanBeKept) {
    const nlohmann::json configured = configure();
    ASSERT_EQ(configured["success"], true) << configured.dump();
    // Before any vault exists the event cache is the secondary one.
    ASSERT_TRUE(root.core().eventCacheDB().isSecondary());

    // The first vault unlocks; the unlocked services keep a primary cache ready.
    const nlohmann::json created = master("create",
                                          {{"team_id", "local"},
                                           {"vault_uuid", "primary"},
                                           {"vault_name", "Personal"},
                                           {"vault_icon", "vault/v3"}},
                                          kPassword);
    ASSERT_EQ(created["success"], true) << created.dump();
    ASSERT_EQ(root.core().startUnlockedServices(true)["success"], true);
    EXPECT_FALSE(std::filesystem::exists(root.secondaryFile()));
    EXPECT_TRUE(std::filesystem::exists(root.primaryFile()));
    // The personal vault's own events are not the organisation's: its rename is not kept.
    ASSERT_EQ(send("vault", "change_vault_name",
                   {{"vault_uuid", "primary"}, {"team_id", "local"}, {"vault_name", "Home"}})["success"],
              true);
    EXPECT_EQ(send("event", "log_event",
                   {{"category", "app"}, {"action", "settings_changed"}, {"data", {{"k", 1}}}}),
              (nlohmann::json{{"success", true}}));

    // The next launch: locked, the credential store has no password to give,
    // so the secondary cache takes what happens before the unlock.
    root.restart();
    ASSERT_EQ(configure()["success"], true);
    EventCacheManager& cache = root.core().eventCacheDB();
    EXPECT_FALSE(cache.isOpen()); // waiting for the credential store
    std::unique_ptr<secure_string> none = std::make_unique<secure_string>();
    const std::string keychainAnswer = nlohmann::json{
        {"type", "event"},
        {"action", "got_keychain_value"},
        {"data",
         {{"key", "Ovelin/Settings"}}}}.dump();
    EXPECT_EQ(CommandProcessor::processSecure(keychainAnswer, none).reply, R"({"success":true})");
    ASSERT_TRUE(cache.isSecondary());

    EXPECT_EQ(
        send("event", "log_event",
             {{"category", "user"}, {"action", "multiple_failed_unlock_attempts"}, {"data", {{"count", 3}}}}),
        (nlohmann::json{{"success", true}}));
    EXPECT_EQ(send("event", "log_event", {{"category", "app"}, {"action", "settings_changed"}}),
              (nlohmann::json{{"success", false}})); // not an action the cache keeps
    EXPECT_EQ(send("event", "Log_Event"), (nlohmann::json{{"error", "Unknown action for event type command"},
                                                          {"error_code", 0},
                                                          {"success", false}}));
    EXPECT_EQ(openWith("wrong")["success"], false);
    EXPECT_EQ(2u, cache.getCachedEvents().size());

    ASSERT_EQ(openWith(kPassword)["success"], true);
    ASSERT_EQ(root.core().startUnlockedServices(false)["success"], true);
    EXPECT_FALSE(std::filesystem::exists(root.secondaryFile()));
    EXPECT_TRUE(cache.isOpen());
    EXPECT_FALSE(cache.isSecondary());

    EXPECT_EQ(
        (std::vector<std::string>{"app/personal_vault_added/", "app/settings_changed/", "user/app_unlocked/",
                                  "user/multiple_failed_unlock_attempts/", "user/app_unlock_failed/"}),
        root.storedEvents());
    const auto rows = SecureSettings::instance().database().executor_ret<std::string>(
        "SELECT data || priority FROM events_logs WHERE category = 'user' ORDER BY rowid");
    EXPECT_EQ((std::vector<std::string>{R"({"lock_type":"hard","method":"master_password"}MEDIUM)",
                                        R"({"count":3}HIGH)",
                                        R"({"lock_type":"hard","method":"master_password"}MEDIUM)"}),
              rows);
}

TEST_F(EventSessionTest, FirstVaultLogsItsUsageEventsWhenSharingIsAllowed) {
    ASSERT_EQ(configure()["success"], true);
    // Kept in memory until the secure settings open with the new vault.
    SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, 1);
    const nlohmann::json created = master("create",
                                          {{"team_id", "local"},
                                           {"vault_uuid", "primary"},
                                           {"vault_name", "Personal"},
                                           {"vault_icon", "vault/v3"}},
                                          kPassword);
    ASSERT_EQ(created["success"], true) << created.dump();
    std::vector<std::string> rows;
    for (auto& [name, data] :
         SecureSettings::instance().database().executor_ret<std::tuple<std::string, std::string>>(
             "SELECT name, data FROM app_analytics ORDER BY rowid"))
        rows.push_back(name + " " + data);
    EXPECT_EQ((std::vector<std::string>{R"(storage_connected {"value":0})", R"(vaults_count {"value":1})",
                                        "primary_vault_created {}", R"(items_count {"value":0})",
                                        R"(passkeys_count {"value":0})", R"(totp_count {"value":0})",
                                        R"(attachment_count {"value":0})"}),
              rows);
    // The first vault of the installation needs no backfill.
    EXPECT_FALSE(root.core().analyticsManager().isBackfillRequired());
}

} // namespace
