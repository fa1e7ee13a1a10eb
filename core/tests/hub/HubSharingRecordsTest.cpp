#include "hub/AuxServices.h"
#include "hub/CloudVaultData.h"
#include "hub/LockedVaultsManager.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "support/SharingTestSupport.h"
#include "utils/FileUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kV1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kV2 = "22222222-2222-4222-8222-222222222222";

class HubSharingRecordsTest : public SharingTest {};

TEST_F(HubSharingRecordsTest, PermissionScopesRoundTripThroughTheTable) {
    const std::pair<int, std::array<bool, 3>> scopes[] = {{0, {false, false, false}},
                                                          {1, {false, false, true}},
                                                          {2, {true, false, false}},
                                                          {3, {true, true, false}}};
    for (const auto& [scope, flags] : scopes) {
        ASSERT_TRUE(
            records().addOrUpdateVaultShareInfo(kSharingHub, kV1, kTeam, record("g", scope, true, 7)));
        const SharedVaultMeta read = records().getSharedInfoForVault(kV1);
        EXPECT_EQ(read.permissionScope(), scope);
        EXPECT_EQ(read.readOnly, flags[0]) << scope;
        EXPECT_EQ(read.autofillOnly, flags[1]) << scope;
        EXPECT_EQ(read.manager, flags[2]) << scope;
        EXPECT_TRUE(read.isShared);
        EXPECT_EQ(read.keyData.secretLastChangedTime, 7u);
    }
    // One row per hub server: the rows of an earlier hub are kept apart.
    ASSERT_TRUE(
        records().addOrUpdateVaultShareInfo("https://old.hub/", kV1, kTeam, record("g-old", 1, false, 1)));
    EXPECT_EQ(records().getAllVaultsSharedInfoWithServerId(kSharingHub).at(kV1).vaultGroupId, "g");
    EXPECT_EQ(records().getAllVaultsSharedInfoWithInactiveServerId(kSharingHub).at(kV1).vaultGroupId,
              "g-old");
    EXPECT_EQ(records().getVaultGroupId("https://old.hub/", kV1), "g-old");
}

TEST_F(HubSharingRecordsTest, RecordingASharedVaultMarksThePrimaryVaultAndAsksForItsSync) {
    primary->setDirty(1, false);
    SharingDataHandler::instance().addSharedVaultInfo(kV1, kTeam, record("g1", 1, false, 5));
    EXPECT_EQ(rowsOf(kV1), (std::vector<std::pair<std::string, int>>{{kSharingHub, 0}}));
    EXPECT_EQ(SharingDataHandler::instance().vaultGroupId(kV1, kTeam), "g1");
    EXPECT_EQ(SharingDataHandler::instance().sharingServerId(kV1, kTeam), kSharingHub);
    EXPECT_NE(primary->getDirtyMask() & 0x8000, 0u);
    EXPECT_EQ(takeSyncRequests(), (std::vector<SyncRequest>{{"team-primary", kTeam, 5}}));

    // The vault-command form records the three flags of a share.
    SharingDataHandler::instance().addSharedVaultInfo(kV2, kTeam, true, true, false);
    EXPECT_EQ(records().getSharedInfoForVault(kV2).permissionScope(), 3);

    EXPECT_THROW(SharingDataHandler::instance().addSharedVaultInfo(kV1, "nobody", record("g", 1, false, 1)),
                 CommandException);

    AccountStatus::setRecord(status(false));
    takeSyncRequests();
    SharingDataHandler::instance().addSharedVaultInfo("33333333-3333-4333-8333-333333333333", kTeam,
                                                      record("g3", 1, false, 1));
    EXPECT_TRUE(rowsOf("33333333-3333-4333-8333-333333333333").empty());
    EXPECT_TRUE(takeSyncRequests().empty());
}

TEST_F(HubSharingRecordsTest, RemovingTheRecordMarksTheRowsOfEveryHubDeleted) {
    SharingDataHandler::instance().removeSharedVaultInfo(kV1, kTeam);
    EXPECT_TRUE(takeSyncRequests().empty());

    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kV1, kTeam, record("g", 1, false, 1)));
    ASSERT_TRUE(
        records().addOrUpdateVaultShareInfo("https://old.hub/", kV1, kTeam, record("g", 1, false, 1)));
    SharingDataHandler::instance().removeSharedVaultInfo(kV1, kTeam);
    EXPECT_EQ(rowsOf(kV1),
              (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}, {"https://old.hub/", 1}}));
    EXPECT_FALSE(records().isSharedInfoExistsForVault(kV1));
    EXPECT_EQ(takeSyncRequests(), (std::vector<SyncRequest>{{"team-primary", kTeam, 5}}));
}

TEST_F(HubSharingRecordsTest, APasswordChangeResetsTheKeyDataAndAsksForAMetaSync) {
    auto vault = addTeamVault(kV1, false);
    ASSERT_TRUE(vault);
    vault->setLastPasswordChanged(4242, "laptop");
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kV1, kTeam, record("g", 1, false, 1, "h1")));
    ASSERT_TRUE(
        records().addOrUpdateVaultShareInfo("https://old.hub/", kV1, kTeam, record("g", 1, false, 1, "h2")));
    timers.take();

    SharingDataHandler::instance().updateVaultShareInfo(kV1, kTeam);
    std::vector<std::string> keys;
    primary->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "SELECT server_id || ':' || secret_key_hash || ':' || secret_last_changed_time "
                            "FROM vault_sharing WHERE vault_uuid=? ORDER BY server_id");
        select.bind(1, std::string(kV1));
        while (select.step())
            keys.push_back(select.text(0));
    });
    EXPECT_EQ(keys,
              (std::vector<std::string>{std::string(kSharingHub) + "::4242", "https://old.hub/::4242"}));
    EXPECT_EQ(takeSyncRequests(), (std::vector<SyncRequest>{{"team-primary", kTeam, 5}}));
    const auto armed = timers.take();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].second, 1);
}

TEST_F(HubSharingRecordsTest, TheCloudVaultDataObjectDescribesTheVaultsCloudPlace) {
    struct Case {
        const char* name;
        json info;
        json cloud; // null: no "cloud" member
        json location;
    };
    const Case cases[] = {
        {"google shared drive",
         {{"cloud_id", 16}, {"drive_id", "d-16"}},
         "googleworkspace",
         {{"path", ""},
          {"url", ""},
          {"folder_id", ""},
          {"folder_name", ""},
          {"drive_id", ""},
          {"shared_drive_id", "d-16"},
          {"vault_space", "google_drive"}}},
        {"other cloud",
         {{"cloud_id", 12}, {"path", "/p"}, {"drive_id", "x"}},
         nullptr,
         {{"path", "/p"}, {"url", ""}, {"folder_id", ""}, {"folder_name", ""}}},
        {"microsoft team drive",
         {{"cloud_id", 15},
          {"web_url", "https://w"},
          {"drive_id", "d"},
          {"site_id", "s"},
          {"channel_id", "c"}},
         "microsoft_365",
         {{"path", ""},
          {"url", "https://w"},
          {"folder_id", ""},
          {"folder_name", ""},
          {"drive_id", "d"},
          {"site_id", "s"},
          {"ms_team_id", ""},
          {"channel_id", "c"},
          {"vault_space", "one_drive"}}},
    };
    for (const Case& c : cases) {
        const json object = CloudVaultData::createVaultDataObject(kV2, kTeam, c.info);
        EXPECT_EQ(object.value("cloud", json()), c.cloud) << c.name;
        EXPECT_EQ(object["location"], c.location) << c.name;
        EXPECT_EQ(object["private"], false) << c.name;
        // Neither a meta file nor "vault_meta_json": the defaults.
        EXPECT_EQ(object["name"], "") << c.name;
        EXPECT_EQ(object["pbkdf2_iteration_count"], 320000) << c.name;
        EXPECT_EQ(object["team_id"], kTeam);
        EXPECT_EQ(object["vault_id"], kV2);
    }
    const json fromMeta = CloudVaultData::createVaultDataObject(
        kV2, kTeam,
        {{"cloud_id", 15},
         {"vault_meta_json",
          {{"vault_name", "Finance"}, {"creator_email", kMe}, {"c_tuid", "tu-me"}, {"kdf_iter", 9}}}});
    EXPECT_EQ(fromMeta["name"], "Finance");
    EXPECT_EQ(fromMeta["creator_email"], kMe);
    EXPECT_EQ(fromMeta["c_tuid"], "tu-me");
    EXPECT_EQ(fromMeta["pbkdf2_iteration_count"], 9);
    EXPECT_EQ(CloudVaultData::createVaultDataObject("team-primary", kTeam, {{"cloud_id", 15}})["private"],
              true);

    EXPECT_TRUE(CloudVaultData::cloudVaultDataObject("local", "primary").is_null());
    // A team vault without a registry record has no cloud information.
    EXPECT_TRUE(CloudVaultData::cloudVaultDataObject(kTeam, kV1).is_null());
}

TEST_F(HubSharingRecordsTest, TheSyncAsksTheHubForAVaultKeyOnlyWhileSharingIsOn) {
    AccountStatus::setRecord(status(false));
    auto [none, off] = SharingDataHandler::instance().fetchVaultKeyForSync(kV1, kTeam);
    EXPECT_EQ(off, (json{{"error", "Sharing is not Enabled or Vault is not mounted through sharing"},
                         {"error_code", -1699},
                         {"success", false}}));
    EXPECT_TRUE(hub.paths().empty());
    EXPECT_FALSE(SharingDataHandler::instance().resolveVaultPassword(kV1, kTeam));

    // A known group is asked for its key directly, never for its id.
    AccountStatus::setRecord(status(true, {{"lock_vault_on_password_error", true}}));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kV1, kTeam, record("g1", 2, true, 1)));
    hub.answer("api/v1/sharing/vault/key/fetch/", json{{"error", true}, {"code", "group_not_exist"}});
    auto [data, refused] = SharingDataHandler::instance().fetchVaultKeyForSync(kV1, kTeam);
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error_code"], -1693);
    EXPECT_FALSE(refused.contains("group_fetched_from_hub"));
    EXPECT_EQ(hub.paths(), (std::vector<std::string>{"api/v1/sharing/vault/key/fetch/"}));

    // Without a group and with the lock policy, the hub names the group.
    hub.answer("api/v1/sharing/vault/group/id/", json{{"vault_group_id", ""}});
    auto [unknown, empty] = SharingDataHandler::instance().fetchVaultKeyForSync(kV2, kTeam);
    EXPECT_EQ(empty, (json{{"success", false}}));
    EXPECT_EQ(hub.paths().back(), "api/v1/sharing/vault/group/id/");
    EXPECT_EQ(hub.lastPayload()["vault"]["vault_id"], kV2);
}

} // namespace

namespace {

TEST_F(HubSharingRecordsTest, AVaultWhosePasswordTheHubCannotResolveIsKeptAsALockedVault) {
    auto vault = addTeamVault(kV1, false, {{"name", "Finance"}});
    ASSERT_TRUE(vault);
    const std::string vaultName = vault->getName();
    vault.reset();

    AuxServices::instance().doResolveVaultPassword(kV1, kTeam);
    AuxServices::instance().waitForTasks();

    EXPECT_FALSE(h.core().teamManager().getVault(kV1, kTeam));
    const auto locked = primary->lockedVaultsManager()->getLockedVault(kV1);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, LockedVault::Status::Locked);
    EXPECT_EQ(locked->metaInfo["name"], "Finance");
    EXPECT_EQ(locked->metaInfo["vault_meta_json"]["vault_name"], vaultName);
    EXPECT_NE(primary->getDirtyMask() & 0x200000, 0u);
    EXPECT_EQ(h.send("vault", "get_all_vaults")["locked_vaults"].size(), 1u);
}

} // namespace
