#include "hub/SharingSyncWorker.h"
#include "hub/AuxServices.h"
#include "hub/CryptoOperations.h"
#include "security/Base64.h"
#include "support/SharingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kA = "aaaaaaaa-1111-4111-8111-111111111111";
constexpr const char* kB = "bbbbbbbb-1111-4111-8111-111111111111";
constexpr const char* kC = "cccccccc-1111-4111-8111-111111111111";
constexpr const char* kD = "dddddddd-1111-4111-8111-111111111111";
constexpr const char* kE = "eeeeeeee-1111-4111-8111-111111111111";
constexpr const char* kF = "ffffffff-1111-4111-8111-111111111111";
constexpr const char* kG = "99999999-1111-4111-8111-111111111111";
constexpr const char* kOldHub = "https://old.hub/";
constexpr const char* kListPath = "/api/v1/sharing/user/vault/key/";

// One entry of the hub's shared-vault list.
json hubEntry(const std::string& vaultId, const std::string& groupId, const json& permission,
              std::uint64_t keyTime, const std::string& creator = "boss@acme.test") {
    return {
        {"vault",
         {{"vault_id", vaultId},
          {"cloud", "microsoft_365"},
          {"vault_location_path", {{"folder_id", "f"}, {"drive_id", "d"}}},
          {"creator",
           {{"email", creator}, {"created_date", "1"}, {"modified_date", "2"}, {"organization", "Acme"}}}}},
        {"member_permission", json::array({permission})},
        {"secret_key", "sealed"},
        {"secret_key_hash", "hub-hash"},
        {"secret_last_changed_time", std::to_string(keyTime)},
        {"vault_group_id", groupId}};
}

class SharingSyncWorkerTest : public SharingTest {
protected:
    SharingSyncWorker& worker() { return SharingSyncWorker::instance(); }

    std::vector<Notice> removalNotices() {
        std::vector<Notice> out;
        for (const Notice& notice : h.notices().take())
            if (notice.name == "secondary_vault_removed")
                out.push_back(notice);
        return out;
    }
    bool onDevice(const std::string& uuid) { return h.core().teamManager().getVault(uuid, kTeam) != nullptr; }
    int queueRows() {
        return static_cast<int>(SecureSettings::instance()
                                    .database()
                                    .executor_ret<std::string>("SELECT vault_uuid FROM vault_automount_queue")
                                    .size());
    }
};

TEST_F(SharingSyncWorkerTest, WithSharingOffAPassRemovesTheVaultsTheHubMountedAndEmptiesTheQueue) {
    addTeamVault(kA, true);          // mounted through the hub
    addTeamVault(kB, true);          // shared, but the user manages it
    addTeamVault(kC, false);         // an ordinary team vault
    addRegistryRecord(kD, false, 1); // removed earlier, no longer on the device
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kA, kTeam, record("gA", 2, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kB, kTeam, record("gB", 1, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kC, kTeam, record("gC", 2, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kOldHub, kD, kTeam, record("gD", 3, true, 1)));
    SecureSettings::instance().database().executor_simple(
        "INSERT INTO vault_automount_queue(team_id,vault_uuid,link,meta_info,completed,updated_at) "
        "VALUES('acme','v-q','l','{}',0,1)");
    AccountStatus::setRecord(status(false));
    h.notices().take();
    takeSyncRequests();

    EXPECT_EQ(worker().updateAllSharedVaultsData(),
              R"({"error":"Sharing not enabled.","error_code":-1699,"success":true})");
    EXPECT_FALSE(onDevice(kA));
    EXPECT_TRUE(onDevice(kB));
    EXPECT_TRUE(onDevice(kC));
    const auto removed = removalNotices();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].vault, kA);
    EXPECT_EQ(json::parse(removed[0].data)["remove_reason"], 6);
    EXPECT_EQ(rowsOf(kA), (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}}));
    EXPECT_EQ(rowsOf(kB), (std::vector<std::pair<std::string, int>>{{kSharingHub, 0}}));
    EXPECT_EQ(rowsOf(kC), (std::vector<std::pair<std::string, int>>{{kSharingHub, 0}}));
    EXPECT_EQ(rowsOf(kD), (std::vector<std::pair<std::string, int>>{{kOldHub, 1}}));
    EXPECT_EQ(queueRows(), 0);
    EXPECT_TRUE(hub.paths().empty());
}

TEST_F(SharingSyncWorkerTest, WhenTheHubIsGoneTheHubServicesTakeItsVaultsAway) {
    addTeamVault(kA, true);
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kA, kTeam, record("gA", 2, true, 1)));
    SecureSettings::instance().database().executor_simple(
        "INSERT INTO vault_automount_queue(team_id,vault_uuid,link,meta_info,completed,updated_at) "
        "VALUES('acme','v-q','l','{}',0,1)");
    nlohmann::json noHub = status(false);
    noHub["client_policies"]["team_policy"]["team"].erase("aux_service");
    AccountStatus::setRecord(noHub);

    AuxServices::instance().setupServices();
    EXPECT_FALSE(onDevice(kA));
    EXPECT_EQ(rowsOf(kA), (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}}));
    EXPECT_EQ(queueRows(), 0);
}

TEST_F(SharingSyncWorkerTest, WithoutABusinessTeamThePassStopsBeforeTheHub) {
    SecureSettings::instance().database().executor_simple("DELETE FROM team_accounts WHERE team_id='acme'");
    EXPECT_EQ(worker().updateAllSharedVaultsData(),
              R"({"error":"Team not found.","error_code":-1594,"success":false})");
    EXPECT_TRUE(hub.paths().empty());
    EXPECT_THROW(worker().autoMountBusinessTeamVaults(), CommandException);
}

TEST_F(SharingSyncWorkerTest, APassMergesTheHubRecordsIntoTheLocalOnes) {
    addTeamVault(kA, true);
    addTeamVault(kB, true);
    auto changed = addTeamVault(kC, true);
    auto permissions = addTeamVault(kD, true);
    addTeamVault(kE, true);
    addTeamVault(kG, false);
    changed->setLastPasswordChanged(5000, "laptop");
    // A: the hub knows the vault under another group; B: the hub's key is newer;
    // C: this device changed the key and the user manages the group; D: the hub
    // changed the permission; E: the hub no longer lists the vault shared with
    // the user; F: nor this one, which the user shared.
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kA, kTeam, record("gA", 2, true, 9, "a")));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kB, kTeam, record("gB", 2, true, 1, "b")));
    ASSERT_TRUE(
        records().addOrUpdateVaultShareInfo(kSharingHub, kC, kTeam, record("gC", 1, false, 5000, "")));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kD, kTeam, record("gD", 2, true, 1, "d")));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kE, kTeam, record("gE", 1, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kF, kTeam, record("gF", 1, false, 1)));
    hub.answer(kListPath, json{{"vault_key",
                                {hubEntry(kA, "other", {{"is_manager", true}}, 1),
                                 hubEntry(kB, "gB", {{"is_readonly", true}}, 7),
                                 hubEntry(kC, "gC", {{"is_manager", true}}, 10, kMe),
                                 hubEntry(kD, "gD", {{"is_readonly", true}, {"is_autofill_only", true}}, 1),
                                 hubEntry(kG, "gG", {{"is_readonly", true}}, 3)}}});
    // The group key the new vault key is sealed with, and the hub's consent.
    const UserKeyPair group = CryptoOperations::generateKeyPair();
    const std::string pem(group.publicKey.data(), group.publicKey.size());
    hub.answer(
        "api/v1/sharing/vault/group/key/fetch/",
        json{{"group_public_key", Base64::encode(pem.data(), pem.size())}, {"group_public_key_hash", "h"}});
    hub.answer("/api/v1/sharing/vault/key/update/", json::object());
    auto crypto = std::make_shared<CryptoOperations>(nullptr, "hub-1");
    HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    hooks.sharingApiWorker = [this, crypto] { return std::make_shared<SharingApiWorker>(&hub, crypto); };
    HubSharingServices::install(hooks);
    h.notices().take();

    EXPECT_EQ(worker().updateAllSharedVaultsData(), R"({"success":true})");

    const SharedVaultMetaMap after = records().getAllVaultsSharedInfo();
    EXPECT_EQ(after.at(kA).keyData.secretKeyHash, "a");
    EXPECT_EQ(after.at(kA).permissionScope(), 2);
    EXPECT_EQ(after.at(kB).keyData.secretKeyHash, "b");
    EXPECT_EQ(after.at(kB).keyData.secretLastChangedTime, 1u);
    // C: the uploaded key data replaced the reset one.
    EXPECT_FALSE(after.at(kC).keyData.secretKeyHash.empty());
    EXPECT_EQ(after.at(kC).keyData.secretLastChangedTime, 5000u);
    EXPECT_EQ(hub.lastPayload().value("secret_key_hash", ""), after.at(kC).keyData.secretKeyHash);
    EXPECT_EQ(hub.lastPayload()["vault_group_id"], "gC");
    // D: the hub's permission with the local is_shared; the local key is not
    // newer, so the hub's key data comes along.
    EXPECT_EQ(after.at(kD).permissionScope(), 3);
    EXPECT_TRUE(after.at(kD).isShared);
    EXPECT_EQ(after.at(kD).keyData.secretKeyHash, "hub-hash");
    // E is taken off the device even though the user manages it; F only loses its record.
    EXPECT_FALSE(onDevice(kE));
    EXPECT_EQ(rowsOf(kE), (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}}));
    EXPECT_EQ(rowsOf(kF), (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}}));
    // G had no record: the hub's record is applied to it.
    EXPECT_EQ(records().getSharedInfoForVault(kG).vaultGroupId, "gG");

    std::vector<std::string> metaChanged;
    int removedAccess = 0;
    for (const Notice& notice : h.notices().take()) {
        if (notice.name == "vault_meta_changed") {
            metaChanged.push_back(notice.vault);
            EXPECT_EQ(notice.type, "vault");
            EXPECT_EQ(json::parse(notice.data)["vault_uuid"], notice.vault);
        }
        if (notice.name == "secondary_vault_removed" && json::parse(notice.data)["remove_reason"] == 4)
            ++removedAccess;
    }
    EXPECT_EQ(metaChanged, (std::vector<std::string>{kD}));
    EXPECT_EQ(removedAccess, 1);
    EXPECT_EQ(worker().hubSharedVaultsData().size(), 5u);
}

TEST_F(SharingSyncWorkerTest, VaultsOfAnEarlierHubGoUnlessTheUserManagesThem) {
    addTeamVault(kA, true);
    addTeamVault(kB, true);
    addTeamVault(kC, false);
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kOldHub, kA, kTeam, record("gA", 2, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kOldHub, kB, kTeam, record("gB", 1, true, 1)));
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kOldHub, kC, kTeam, record("gC", 2, true, 1)));
    hub.answer(kListPath, json{{"vault_key", json::array()}});
    h.notices().take();
    takeSyncRequests();

    EXPECT_EQ(worker().updateAllSharedVaultsData(), R"({"success":true})");
    EXPECT_FALSE(onDevice(kA));
    EXPECT_TRUE(onDevice(kB));
    EXPECT_TRUE(onDevice(kC));
    const auto removed = removalNotices();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(json::parse(removed[0].data)["remove_reason"], 5);
    EXPECT_EQ(rowsOf(kA), (std::vector<std::pair<std::string, int>>{{kOldHub, 1}}));
    EXPECT_EQ(rowsOf(kB), (std::vector<std::pair<std::string, int>>{{kOldHub, 0}}));
    const auto requests = takeSyncRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), (SyncRequest{"team-primary", kTeam, 5}));
}

TEST_F(SharingSyncWorkerTest, AFailedHubListEndsThePassWithItsError) {
    hub.answer(kListPath, 503, "busy");
    const json result = json::parse(worker().updateAllSharedVaultsData());
    EXPECT_EQ(result["error"], "Error occured while fetching vaults data.");
    EXPECT_EQ(result["error_code"], 503);
    EXPECT_EQ(result["success"], false);
    EXPECT_TRUE(worker().hubSharedVaultsData().empty());
}

TEST_F(SharingSyncWorkerTest, OnlyTheLatestMetaSyncTimerStaysAndFailuresShortenTheWait) {
    worker().scheduleSharedVaultMetaSync(0);
    worker().scheduleSharedVaultMetaSync(30);
    hub.answer(kListPath, json{{"vault_key", json::array()}});
    const auto delays = timers.fireAll();
    EXPECT_EQ(delays, (std::vector<std::int32_t>{0, 30}));
    // The one pass that ran re-arms the timer when it is done.
    for (int i = 0; i < 500 && timers.take().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hub.paths(), (std::vector<std::string>{kListPath}));

    AuxServices& services = AuxServices::instance();
    services.setHubConnectionState("down", 502);
    worker().scheduleSharedVaultMetaSync(-1);
    services.markHubConnected(false);
    worker().scheduleSharedVaultMetaSync(-1);
    std::vector<std::int32_t> armed;
    for (const auto& timer : timers.take())
        armed.push_back(timer.second);
    EXPECT_EQ(armed, (std::vector<std::int32_t>{15, 600}));
}

TEST_F(SharingSyncWorkerTest, OnlyVaultsInACompanyCloudSpaceGetAGroup) {
    const json metas[] = {json::object(),
                          {{"name", "no team info"}},
                          {{"teamInfo", {{"sync_type", 0}}}},
                          {{"teamInfo", {{"sync_type", 1}}}},
                          {{"teamInfo", {{"sync_type", 3}}}},
                          {{"teamInfo", {{"sync_type", 4}}}},
                          {{"teamInfo", {{"sync_type", 6}}}}};
    for (const json& meta : metas) {
        addRegistryRecord(kA, false, 0, meta);
        EXPECT_EQ(worker().createSharingGroup(kA, kTeam), R"({"success":false})") << meta;
    }
    EXPECT_EQ(worker().createSharingGroup(kB, kTeam), R"({"success":false})");
    EXPECT_TRUE(hub.paths().empty());
}

} // namespace
