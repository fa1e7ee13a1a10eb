// The sync commands end to end: JSON text in, JSON text out, with real vaults
// and a folder on disk as the cloud.
#include "support/CloudCommandFixture.h"

// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include "foundation/Config.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "vault/Vault.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using nlohmann::json;
using Ovelin::CloudCommandProcessor;
using Ovelin::secure_string;
using OvelinTest::CloudCommandFixture;

constexpr const char* kWork = "0d5a6b7c-8e9f-4a1b-9c2d-3e4f5a6b7c8d";
constexpr const char* kHome = "1e6b7c8d-9fa0-4b2c-8d3e-4f5a6b7c8d9e";

json error(const std::string& message, int code) {
    return {{"error", message}, {"error_code", code}, {"success", false}};
}

class CloudCommandProcessorTest : public CloudCommandFixture {};

TEST_F(CloudCommandProcessorTest, MalformedCommandsAnswerErrorsAndChangeNothing) {
    struct Case {
        const char* text;
        json expected; // null: only the code is checked
        int code;
    };
    const Case cases[] = {
        {"this is not json", nullptr, -1},
        {R"([1,2])", nullptr, -1},
        {R"({"action":"get_sync"})", nullptr, -1},
        {R"({"type":5,"action":"get_sync"})", nullptr, -1},
        {R"({"type":"","action":"get_sync","data":{}})",
         error("Input must include non empty action and type", -1), -1},
        {R"({"type":"sync","action":""})", error("Input must include non empty action and type", -1), -1},
        {R"({"type":"vault","action":"get_sync"})", error("Unknown Value:'vault' for key -type-.", -1), -1},
        {R"({"type":"%s%n","action":"get_sync"})", error("Unknown Value:'%s%n' for key -type-.", -1), -1},
        {R"({"type":"common","action":"bogus"})",
         error("Invalid command action for CloudCommanCommandType", 0), 0},
        {R"({"type":"sync","action":"sync_now","data":{"team_id":"local"}})",
         error("Empty vault or teamID", -1), -1},
        {R"({"type":"sync","action":"get_sync","data":null})", error("Empty vault or teamID", -1), -1},
        {R"({"type":"sync","action":"get_sync"})", error("Empty vault or teamID", -1), -1},
        {R"({"type":"sync","action":"enable_sync","data":"primary"})", nullptr, -1},
        {R"({"type":"sync","action":"sync_now","data":{"vault_uuid":7,"team_id":"local"}})", nullptr, -1},
        {R"({"type":"sync","action":"sync_now","data":{"vault_uuid":"primary","team_id":"local","seconds":"soon"}})",
         nullptr, -1},
        {R"({"type":"sync","action":"enable_sync","data":{"vault_uuid":"primary","team_id":"local","cloud_id":8,
             "sync_info":"not an object"}})",
         nullptr, -1},
        {R"({"type":"sync","action":"no_such_action","data":{"vault_uuid":"primary","team_id":"local"}})",
         json::object(), 0},
        {R"({"type":"restore","action":"check_vault","data":{"vault_uuid":"primary"}})",
         {{"success", false}, {"error", "Remote id not found in data."}},
         0},
        {R"({"type":"restore","action":"bogus","data":{"cloud_id":8}})",
         error("Invalid restore command in cloud command processor", 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json reply = runText(c.text);
        if (!c.expected.is_null()) {
            EXPECT_EQ(reply, c.expected);
            continue;
        }
        EXPECT_EQ(reply.value("error_code", 0), c.code);
        EXPECT_EQ(reply.value("success", true), false);
        EXPECT_FALSE(reply.value("error", "").empty());
    }
    EXPECT_FALSE(hasWorker("primary"));
    EXPECT_EQ(syncEnabled("primary"), 0);
    EXPECT_TRUE(userInfoText("primary").empty());
}

TEST_F(CloudCommandProcessorTest, RepliesAreCompactJsonWithUtf8) {
    const std::string text = R"({"type":"Tresor \u00e4","action":"x"})";
    const std::string reply = CloudCommandProcessor::processCommand(secure_string(text.data(), text.size()));
    EXPECT_EQ(reply, "{\"error\":\"Unknown Value:'Tresor \xC3\xA4' for key -type-.\",\"error_code\":-1,"
                     "\"success\":false}");
}

TEST_F(CloudCommandProcessorTest, SecureEntryOnlyValidatesTheCloudPassword) {
    auto secure = [](const std::string& text) {
        const secure_string password("whatever");
        return json::parse(
            CloudCommandProcessor::processSecureCommand(secure_string(text.data(), text.size()), password));
    };
    EXPECT_EQ(secure(R"({"type":"sync","action":"overwrite_cloud","data":{}})"),
              error("This will only validate master password of selected cloud.", 0));
    EXPECT_EQ(secure(R"({"type":"anything","action":"get_sync"})"),
              error("This will only validate master password of selected cloud.", 0));

    const json broken = secure("{not json");
    EXPECT_EQ(broken["error_code"], 0);
    EXPECT_EQ(broken["success"], false);
    EXPECT_EQ(broken["error"].get<std::string>().rfind("Exception occur. ", 0), 0u);

    // Without a sync worker there is no cloud copy to check the password against.
    const json noWorker = secure(
        R"({"type":"sync","action":"validate_master_password","data":{"vault_uuid":"primary","team_id":"local"}})");
    EXPECT_EQ(noWorker["success"], false);
    EXPECT_EQ(noWorker["error_code"], -1);
}

TEST_F(CloudCommandProcessorTest, WorkerActionsWithoutSyncAreRefused) {
    for (const char* action :
         {"sync_now", "schedule_sync", "overwrite_cloud", "upload_local_copy_to_cloud",
          "initiate_merge_database", "local_pwd_changed", "disable_sync", "clear_data_from_cloud"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(sync(action), error("Sync is not enabled for this vault.", -1));
    }
    EXPECT_EQ(sync("get_attachment_download_status", {{"uuid", "a"}}),
              (json{{"att_completed", -1}, {"success", false}}));
    // A new vault has changes that were never uploaded.
    EXPECT_EQ(sync("get_sync"), (json{{"sync_enabled", 0}, {"dirty", true}, {"success", true}}));
    EXPECT_EQ(sync("get_sync", json::object(), kWork), error("Vault not found with given UUID", -1));
    EXPECT_EQ(sync("sync_now_all"), (json{{"synced_vault_count", 0}, {"success", true}}));
    EXPECT_EQ(sync("check_if_cloud_drive_used"), (json{{"used", false}, {"success", true}}));
    EXPECT_EQ(sync("stop_polling"), (json{{"success", true}}));
    EXPECT_EQ(sync("erase_all"), (json{{"success", true}}));
}

// The main road: a vault is connected to a folder, synchronised, steered,
// disconnected, connected again and finally removed from the folder.
TEST_F(CloudCommandProcessorTest, FolderSyncFromEnableToClear) {
    std::size_t timers = host.count();
    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    EXPECT_TRUE(hasWorker("primary"));
    EXPECT_EQ(syncEnabled("primary"), kFolder);
    EXPECT_EQ(json::parse(userInfoText("primary")), folderInfo(cloud));
    const auto connected = notes.all();
    ASSERT_FALSE(connected.empty());
    EXPECT_EQ(connected.back().name, "sync_connected");
    EXPECT_EQ(json::parse(connected.back().data),
              (json{{"vault_uuid", "primary"}, {"team_id", "local"}, {"cloud_id", kFolder}}));

    json status = sync("get_sync");
    EXPECT_EQ(status["success"], true);
    EXPECT_EQ(status["sync_enabled"], kFolder);
    EXPECT_EQ(status["dirty"], true);
    EXPECT_EQ(status["sync_info"]["auth_result_url"], cloud);
    EXPECT_EQ(status["sync_info"]["success"], true);

    // The first round starts after a second and uploads the vault.
    ASSERT_TRUE(playRound(timers, 1));
    EXPECT_TRUE(std::filesystem::exists(cloudFile()));
    status = sync("get_sync");
    EXPECT_EQ(status["dirty"], false);
    EXPECT_GT(status["sync_last_done_time"].get<std::uint64_t>(), 0u);

    // The secure entry hands the password to the check against the cloud copy.
    const std::string validate =
        R"({"type":"sync","action":"validate_master_password","data":{"vault_uuid":"primary","team_id":"local"}})";
    const json wrong = json::parse(CloudCommandProcessor::processSecureCommand(
        secure_string(validate.data(), validate.size()), secure_string("not the password")));
    EXPECT_EQ(wrong["error_code"], -989);
    EXPECT_EQ(wrong["success"], false);

    timers = host.count();
    EXPECT_EQ(sync("schedule_sync", {{"seconds", 30}}), (json{{"success", true}}));
    EXPECT_EQ(host.keysSince(timers, 30).size(), 1u);
    EXPECT_EQ(sync("sync_now_all"), (json{{"synced_vault_count", 1}, {"success", true}}));
    EXPECT_EQ(sync("local_pwd_changed"), (json{{"success", true}}));
    EXPECT_EQ(sync("get_attachment_download_status", {{"uuid", "unknown"}}),
              (json{{"att_completed", 0}, {"success", true}}));
    EXPECT_EQ(sync("overwrite_cloud"), (json{{"success", true}}));

    // Disabling forgets the vault's sync state but leaves the cloud alone.
    const std::string syncFolder = Ovelin::Config::instance().getSyncFolderPath("primary", "local");
    notes.clear();
    EXPECT_EQ(sync("disable_sync"), (json{{"vault_uuid", "primary"}, {"success", true}}));
    EXPECT_EQ(notes.names(), std::vector<std::string>{"sync_disconnected"});
    EXPECT_FALSE(hasWorker("primary"));
    EXPECT_EQ(syncEnabled("primary"), 0);
    EXPECT_TRUE(userInfoText("primary").empty());
    EXPECT_FALSE(std::filesystem::exists(syncFolder));
    EXPECT_TRUE(std::filesystem::exists(cloudFile()));
    EXPECT_EQ(sync("get_sync")["sync_enabled"], 0);

    // Connected again, then disconnected with the cloud emptied.
    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    notes.clear();
    EXPECT_EQ(sync("clear_data_from_cloud"), (json{{"vault_uuid", "primary"}, {"success", true}}));
    EXPECT_EQ(notes.names(), (std::vector<std::string>{"sync_disconnecting", "sync_disconnected"}));
    EXPECT_FALSE(std::filesystem::exists(cloud + "Ovelin"));
    EXPECT_FALSE(hasWorker("primary"));
    EXPECT_EQ(syncEnabled("primary"), 0);
}

TEST_F(CloudCommandProcessorTest, SyncNowAllCountsEverySynchronisedVault) {
    ASSERT_EQ(h.createVault(kWork, kPassword, "Work")["success"], true);
    ASSERT_EQ(h.createVault(kHome, kPassword, "Home")["success"], true);
    for (const char* uuid : {"primary", kWork, kHome}) {
        const std::string folder = cloud + uuid + "/";
        std::filesystem::create_directories(folder);
        ASSERT_EQ(enableFolderSync(folder, uuid), (json{{"success", true}})) << uuid;
    }
    EXPECT_EQ(sync("sync_now_all"), (json{{"synced_vault_count", 3}, {"success", true}}));
    EXPECT_EQ(sync("erase_all"), (json{{"success", true}}));
    EXPECT_EQ(sync("sync_now_all"), (json{{"synced_vault_count", 0}, {"success", true}}));
}

TEST_F(CloudCommandProcessorTest, EnableSyncRefusesWhatCannotWork) {
    ASSERT_EQ(h.createVault(kWork, kPassword, "Work")["success"], true);
    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));

    EXPECT_EQ(sync("enable_sync", {{"cloud_id", 11}, {"sync_info", {{"cloud_id", 11}}}}, kWork),
              error("UNSUPPORTED_CLOUD", -980));
    EXPECT_EQ(sync("enable_sync", {{"sync_info", folderInfo(cloud)}}, kWork),
              error("Remote id not found in data.", -1));
    EXPECT_EQ(enableFolderSync(cloud, "2f7c8d9e-a0b1-4c3d-9e4f-5a6b7c8d9eaf"),
              error("Vault not found for given uuid.", -1));

    // One folder serves one vault.
    const json taken = enableFolderSync(cloud, kWork);
    EXPECT_EQ(taken, (json{{"vault_name", "Personal"},
                           {"vault_uuid", "primary"},
                           {"team_id", "local"},
                           {"error_code", -984},
                           {"cloud_id", kFolder},
                           {"success", false}}));

    // A vault that already syncs is not connected a second time.
    const std::string other = cloud + "other/";
    std::filesystem::create_directories(other);
    const json again = enableFolderSync(other);
    EXPECT_EQ(again["error_code"], -967);
    EXPECT_EQ(again["success"], false);
    EXPECT_EQ(json::parse(userInfoText("primary")), folderInfo(cloud));

    // A cloud no worker can be built for is not recorded as connected.
    const json retired = sync("enable_sync", {{"cloud_id", 5}, {"sync_info", {{"cloud_id", 5}}}}, kWork);
    EXPECT_EQ(retired["error_code"], -956);
    EXPECT_EQ(retired["success"], false);

    EXPECT_FALSE(hasWorker(kWork));
    EXPECT_EQ(syncEnabled(kWork), 0);
    EXPECT_TRUE(userInfoText(kWork).empty());
}

TEST_F(CloudCommandProcessorTest, ReauthenticationMustKeepTheAccount) {
    const json stored = {{"cloud_id", 2},
                         {"user_info", {{"email", "me@example.com"}, {"user_id", "dbid:AAA"}}},
                         {"auth_info", {{"access_token", "old"}}}};
    ASSERT_TRUE(
        Ovelin::SecureSettings::instance().setValueForKey("userinfo", stored.dump(), "primary", "local"));
    const json other = {{"cloud_id", 2},
                        {"user_info", {{"email", "you@example.com"}, {"user_id", "dbid:BBB"}}},
                        {"auth_info", {{"access_token", "new"}}}};
    const json reply = sync("enable_sync", {{"cloud_id", 2}, {"reauthenticate", true}, {"sync_info", other}});
    EXPECT_EQ(reply["error"], "Reauthentication email mismatched for business cloud.");
    EXPECT_EQ(reply["error_code"], -961);
    EXPECT_EQ(reply["connected_email"], "me@example.com");
    EXPECT_EQ(reply["authenticated_email"], "you@example.com");
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(json::parse(userInfoText("primary")), stored);
    EXPECT_FALSE(hasWorker("primary"));
}

TEST_F(CloudCommandProcessorTest, TeamVaultsLoseSyncOnlyWithTheirTeam) {
    auto primary = Ovelin::testing::makeRegisteredVault("team-primary", "acme");
    ASSERT_EQ(enableFolderSync(cloud, "team-primary", "acme"), (json{{"success", true}}));
    EXPECT_EQ(syncEnabled("team-primary", "acme"), kFolder);
    EXPECT_EQ(json::parse(userInfoText("team-primary", "acme")), folderInfo(cloud));

    for (const char* action : {"disable_sync", "clear_data_from_cloud"})
        EXPECT_EQ(sync(action, json::object(), "team-primary", "acme"),
                  error("Teams vaults are not allowed to disable sync or clear data from cloud.", -1));
    EXPECT_TRUE(hasWorker("team-primary", "acme"));

    notes.clear();
    EXPECT_EQ(sync("disable_sync", {{"removing_team", true}}, "team-primary", "acme"),
              (json{{"vault_uuid", "team-primary"}, {"success", true}}));
    EXPECT_EQ(notes.names(), std::vector<std::string>{"sync_disconnected"});
    EXPECT_FALSE(hasWorker("team-primary", "acme"));
    EXPECT_EQ(syncEnabled("team-primary", "acme"), 0);
}

class CloudCommandMergeTest : public CloudCommandFixture {
protected:
    CloudCommandMergeTest() { fullWorkFactor = true; }

    // The folder holds the primary vault (with one item) and the vault Work,
    // a different vault with an item of its own, is connected to it: its
    // first round stops because the two vaults differ.
    void connectDifferentVault() {
        ASSERT_EQ(h.createVault(kWork, kPassword, "Work")["success"], true);
        ASSERT_EQ(h.addItem(kItem, "login", {{"password", "item secret"}})["success"], true);
        ASSERT_EQ(addWorkItem()["success"], true);
        std::size_t timers = host.count();
        ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
        ASSERT_TRUE(playRound(timers, 1));
        ASSERT_EQ(sync("disable_sync")["success"], true);

        timers = host.count();
        ASSERT_EQ(enableFolderSync(cloud, kWork), (json{{"success", true}}));
        ASSERT_TRUE(playRound(timers, 1, "sync_vault_differ"));
        EXPECT_EQ(sync("get_sync", json::object(), kWork)["state"], 11);
        notes.clear();
    }

    json addWorkItem() {
        const json field = {
            {"item_field_uid", 11},
            {"label", "password"},
            {"type", "password"},
            {"orde", 1},
            {"sensitive", 1},
            {"value", Ovelin::MemoryCipher::instance().encrypt(secure_string("work secret"))}};
        const json item = {{"title", "Work login"},         {"uuid", kWorkItem},
                           {"vault_uuid", kWork},           {"team_id", "local"},
                           {"template", "login.default"},   {"category", "login"},
                           {"fields", json::array({field})}};
        return h.send("item", "add", {{"vault_uuid", kWork}, {"team_id", "local"}, {"item", item}});
    }

    void replaceCloudCopyWith(const char* action) {
        connectDifferentVault();
        EXPECT_EQ(cloudVaultName(), "Personal");
        EXPECT_EQ(sync(action, json::object(), kWork), (json{{"success", true}}));
        ASSERT_TRUE(waitForRoundEnd("sync_done"));
        EXPECT_EQ(cloudVaultName(), "Work");
        EXPECT_EQ(itemCount(kWork), 1);
    }

    static int itemCount(const std::string& vaultUuid) {
        auto vault = Ovelin::TeamManager::instance().getVault(vaultUuid, "local");
        return vault && vault->itemManager() ? vault->itemManager()->getItemCount() : -1;
    }

    // The vault name in the meta header of the cloud's sync file.
    std::string cloudVaultName() const {
        std::ifstream in(cloudFile(), std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        return json::parse(std::string(body.c_str())).value("vault_name", "");
    }

    static constexpr const char* kItem = "6dbfc1d2-e4f5-4a71-9c8d-9eafb0c1d2e3";
    static constexpr const char* kWorkItem = "7ec0d2e3-f5a6-4b82-8d9e-afb0c1d2e3f4";
};

TEST_F(CloudCommandMergeTest, DifferingVaultsAreMergedOnRequest) {
    connectDifferentVault();
    EXPECT_EQ(itemCount(kWork), 1);
    EXPECT_EQ(sync("initiate_merge_database", json::object(), kWork), (json{{"success", true}}));
    ASSERT_TRUE(waitForRoundEnd("sync_done"));
    EXPECT_EQ(itemCount(kWork), 2);
}

// Both ways of keeping the local vault replace the cloud's copy with it.
TEST_F(CloudCommandMergeTest, DifferingVaultIsReplacedInTheCloudOnRequest) {
    replaceCloudCopyWith("overwrite_cloud");
}

TEST_F(CloudCommandMergeTest, DifferingVaultIsUploadedAsTheNewCloudCopy) {
    replaceCloudCopyWith("upload_local_copy_to_cloud");
}

} // namespace
