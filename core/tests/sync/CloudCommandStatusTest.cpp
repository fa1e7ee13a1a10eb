// Sync status, the cloud location of a business team's vaults, moving such a
// vault to another folder, and the restore commands' refusals.
#include "support/CloudCommandFixture.h"

// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/Vault.h"

#include <filesystem>

namespace {

using nlohmann::json;
using Ovelin::CloudCommandProcessor;
using OvelinTest::CloudCommandFixture;

constexpr const char* kTeam = "acme";
constexpr const char* kTeamVault = "3a8d9eaf-b1c2-4d4e-8f5a-6b7c8d9eafb0";
constexpr const char* kGhost = "4b9eafb0-c2d3-4e5f-9a6b-7c8d9eafb0c1";

json messageError(const std::string& message) {
    return {{"success", false}, {"error_message", message}};
}

class CloudCommandStatusTest : public CloudCommandFixture {
protected:
    void SetUp() override {
        CloudCommandFixture::SetUp();
        teamPrimary = Ovelin::testing::makeRegisteredVault("team-primary", kTeam);
        teamVault = Ovelin::testing::makeRegisteredVault(kTeamVault, kTeam);
        teamVault->setDirty(1, false);
        // The team's storage is its Microsoft 365 drive.
        ASSERT_TRUE(Ovelin::SecureSettings::instance().setValueForKey(
            "userinfo", json{{"cloud_id", 15}, {"user_info", {{"email", "admin@acme.example"}}}}.dump(),
            "team-primary", kTeam));
    }

    Ovelin::SharedVaults& registry() { return *teamPrimary->sharedVaults(); }

    void addRecord(const std::string& uuid, const json& meta) {
        Ovelin::SecondaryVault::Info record;
        record.vault_uuid = uuid;
        record.team_id = kTeam;
        record.meta_info = meta;
        ASSERT_TRUE(registry().saveVaultRecord(record));
    }
    json metaOf(const std::string& uuid) {
        const auto record = registry().getVaultRecord(uuid, true);
        return record ? record->meta_info : json();
    }

    static json oneDriveMeta() {
        return {{"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
                {"folderInfo",
                 {{"id", "F1"},
                  {"name", "Work"},
                  {"parent_details", {{"driveId", "D1"}, {"path", "/drive/root:/Shared"}}}}}};
    }

    std::shared_ptr<Ovelin::Vault> teamPrimary;
    std::shared_ptr<Ovelin::Vault> teamVault;
};

TEST_F(CloudCommandStatusTest, StatusOfAVaultWithoutWorkerAndOfATeamVault) {
    ASSERT_TRUE(Ovelin::SecureSettings::instance().setIntValueForKey("sync_enabled", 15, kTeamVault, kTeam));
    addRecord(kTeamVault, oneDriveMeta());

    // No worker: the status has no round data, but the location is known.
    const json status = sync("get_sync", json::object(), kTeamVault, kTeam);
    EXPECT_EQ(status["success"], false);
    EXPECT_EQ(status["dirty"], false);
    const json& location = status["sync_info"];
    EXPECT_EQ(location["success"], true);
    EXPECT_EQ(location["cloud_id"], 15);
    EXPECT_EQ(location["vault_cloud_space"], 3);
    EXPECT_EQ(location["folder_id"], "F1");
    EXPECT_EQ(location["cloud"], "microsoft_365");

    // The record learnt the vault's name and folder on the way.
    const json meta = metaOf(kTeamVault);
    EXPECT_EQ(meta["vault_name"], teamVault->getName());
    EXPECT_EQ(meta["folderInfo"]["ovelin_folder_name"], teamVault->getName() + ".ovelin");

    // A vault the registry does not know has no location.
    ASSERT_TRUE(registry().removeVaultRecord(kTeamVault));
    EXPECT_EQ(sync("get_sync", json::object(), kTeamVault, kTeam)["sync_info"],
              (json{{"success", false}, {"cloud_id", 15}}));

    // The team primary vault reports its own stored information.
    ASSERT_TRUE(
        Ovelin::SecureSettings::instance().setIntValueForKey("sync_enabled", 15, "team-primary", kTeam));
    const json primaryStatus = sync("get_sync", json::object(), "team-primary", kTeam);
    EXPECT_EQ(primaryStatus["sync_info"]["user_info"]["email"], "admin@acme.example");
    EXPECT_EQ(primaryStatus["sync_info"]["vault_cloud_space"], 3);
    EXPECT_EQ(primaryStatus["sync_info"]["success"], true);
}

TEST_F(CloudCommandStatusTest, HubGroupVaultLearnsItsSpaceNameFromItsPath) {
    json meta = oneDriveMeta();
    meta["vault_name"] = "Work";
    meta["is_mounted_through_hub"] = 1;
    meta["teamInfo"]["sync_type"] = 7;
    meta["ms_team_info"] = {{"id", "T1"}};
    meta["folderInfo"]["path"] = "teams://Marketing/General/Work.ovelin";
    addRecord(kTeamVault, meta);

    const json location = CloudCommandProcessor::getTeamVaultCloudLocation(*teamVault);
    EXPECT_EQ(location["vault_space_name"], "Marketing");
    EXPECT_EQ(location["vault_cloud_space"], 5);
    EXPECT_EQ(metaOf(kTeamVault)["ms_team_info"], (json{{"id", "T1"}, {"displayName", "Marketing"}}));

    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c : {Case{"site://Sales/Shared/V.ovelin", "Sales"}, Case{"teams://Marketing", ""},
                          Case{"://", ""}, Case{"no scheme/at all", ""}}) {
        SCOPED_TRACE(c.path);
        auto info = registry().getVaultRecord(kTeamVault, true);
        ASSERT_TRUE(info);
        json spaceLocation = {{"path", c.path}};
        CloudCommandProcessor::fillVaultSpaceName(*teamPrimary, spaceLocation, *info);
        EXPECT_EQ(spaceLocation["vault_space_name"], c.name);
        EXPECT_EQ(metaOf(kTeamVault)["ms_team_info"]["displayName"], c.name);
    }
}

TEST_F(CloudCommandStatusTest, ChangeSyncFolderChecksEverythingFirst) {
    addRecord(kTeamVault, oneDriveMeta());
    addRecord(kGhost, oneDriveMeta());
    const json before = metaOf(kTeamVault);
    const json newFolder = {{"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
                            {"folderInfo", {{"id", "F2"}, {"name", "Moved"}}}};
    struct Case {
        const char* vault;
        const char* team;
        json data;
        const char* message;
    };
    const Case cases[] = {
        {"team-primary", kTeam, newFolder, "This is not a team secondary vault"},
        {kTeamVault, "local", newFolder, "This is not a team secondary vault"},
        {kTeamVault, "nowhere", newFolder, "Primary vault for team not found"},
        {"5caeb0c1-d3e4-4f60-8b7c-8d9eafb0c1d2", kTeam, newFolder,
         "This vault is not added as secondary vault in this team"},
        {kGhost, kTeam, newFolder, "Vault not found in team"},
        // The new folder is on another cloud than the team's primary vault.
        {kTeamVault,
         kTeam,
         {{"teamInfo", {{"cloud_id", 16}, {"sync_type", 1}}}, {"folderInfo", {{"id", "F2"}}}},
         "Vault sync info couldn't be prepared"},
        {kTeamVault, kTeam, json::object(), "Vault sync info couldn't be prepared"},
        {kTeamVault,
         kTeam,
         {{"sync_info", folderInfo(cloud)}, {"folderInfo", {{"id", "F2"}}}},
         "Data given to command is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(sync("change_sync_folder", c.data, c.vault, c.team), messageError(c.message));
    }
    EXPECT_EQ(metaOf(kTeamVault), before);
    EXPECT_FALSE(hasWorker(kTeamVault, kTeam));
    EXPECT_TRUE(notes.all().empty());
}

TEST_F(CloudCommandStatusTest, ChangeSyncFolderMovesTheVaultToTheNewFolder) {
    addRecord(kTeamVault, oneDriveMeta());
    const std::string oldFolder = cloud + "old/";
    const std::string newFolder = cloud + "new/";
    std::filesystem::create_directories(oldFolder);
    std::filesystem::create_directories(newFolder);
    ASSERT_EQ(enableFolderSync(oldFolder, kTeamVault, kTeam), (json{{"success", true}}));
    teamPrimary->setDirty(1, false); // everything uploaded
    notes.clear();

    const json data = {{"sync_info", folderInfo(newFolder)},
                       {"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
                       {"folderInfo", {{"id", "F2"}, {"name", "Moved.ovelin"}}}};
    const std::size_t timers = host.count();
    EXPECT_EQ(sync("change_sync_folder", data, kTeamVault, kTeam), (json{{"success", true}}));

    const json meta = metaOf(kTeamVault);
    EXPECT_EQ(meta["folderInfo"]["id"], "F2");
    EXPECT_EQ(meta["vault_name"], teamVault->getName());
    EXPECT_EQ(teamPrimary->getDirtyMask() & 0x80800u, 0x80800u);
    EXPECT_TRUE(hasWorker(kTeamVault, kTeam));
    EXPECT_EQ(syncEnabled(kTeamVault, kTeam), kFolder);
    // A business team's other vaults keep no sync information of their own.
    EXPECT_TRUE(userInfoText(kTeamVault, kTeam).empty());

    const auto sent = notes.all();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "vault_sync_info_changed");
    EXPECT_EQ(sent[0].type, "sync");
    EXPECT_EQ(json::parse(sent[0].data)["cloud_id"], kFolder);
    EXPECT_EQ(json::parse(sent[0].data)["folder_id"], "F2");
    EXPECT_EQ(sent[1].name, "vault_meta_changed");
    EXPECT_EQ(sent[1].type, "vault");
    EXPECT_EQ(json::parse(sent[1].data)["vault_uuid"], kTeamVault);

    // The vault's next round goes to the new folder.
    ASSERT_TRUE(playRound(timers, 1));
    EXPECT_TRUE(std::filesystem::exists(newFolder + "Ovelin/vault.ovelindbsync"));
    EXPECT_FALSE(std::filesystem::exists(oldFolder + "Ovelin/vault.ovelindbsync"));
}

TEST_F(CloudCommandStatusTest, RestoreRefusesUsedAccountsAndMissingTeams) {
    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    for (const char* action : {"check_vault", "migrate_cloud_data", "bogus"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(run("restore", action, {{"cloud_id", kFolder}, {"sync_info", folderInfo(cloud)}}),
                  (json{{"vault_name", "Personal"},
                        {"vault_uuid", "primary"},
                        {"team_id", "local"},
                        {"error_code", -984},
                        {"success", false}}));
    }
    const json missingTeam =
        run("restore", "migrate_cloud_data",
            {{"cloud_id", 16}, {"sync_info", {{"cloud_id", 16}, {"user_info", json::object()}}}});
    EXPECT_EQ(missingTeam["error"], "Required parameter teamID is empty!");
    EXPECT_EQ(missingTeam["error_code"], -1);
    EXPECT_EQ(missingTeam["success"], false);
}

TEST_F(CloudCommandStatusTest, CheckVaultFetchesTheVaultFileOfTheFolder) {
    const std::size_t timers = host.count();
    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    ASSERT_TRUE(playRound(timers, 1));
    ASSERT_EQ(sync("disable_sync")["success"], true);
    notes.clear();

    const json reply = run("restore", "check_vault",
                           {{"vault_uuid", kGhost}, {"cloud_id", kFolder}, {"sync_info", folderInfo(cloud)}});
    EXPECT_EQ(reply, (json{{"success", true}, {"error", "Vault download started"}}));
    ASSERT_TRUE(pump->runUntil(
        [&] { return notes.has("restore_db_downloaded") || notes.has("restore_db_download_fail"); }));
    EXPECT_EQ(notes.names().front(), "restore_db_download_started");
    EXPECT_TRUE(notes.has("restore_db_downloaded"))
        << ::testing::PrintToString(notes.names()) << notes.all().back().data;
}

} // namespace
