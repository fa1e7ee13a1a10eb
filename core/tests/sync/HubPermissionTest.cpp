#include "support/CloudCommandFixture.h"

#include "teams/TeamVaultAggregator.h"
#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/VaultInfoStore.h"

namespace {

using nlohmann::json;
using Ovelin::VaultProcessor;
using OvelinTest::CloudCommandFixture;

constexpr const char* kTeam = "acme";
constexpr const char* kVault = "5c0fb1c2-d3e4-4f5a-8b6c-7d8e9f0a1b2c";

class HubPermissionTest : public CloudCommandFixture {
protected:
    void SetUp() override {
        CloudCommandFixture::SetUp();
        teamPrimary = Ovelin::testing::makeRegisteredVault("team-primary", kTeam);
    }

    Ovelin::SharedVaults& registry() { return *teamPrimary->sharedVaults(); }

    // A vault of the team listed in its secondary table, with or without its unlock data.
    void addTeamVault(bool withSecrets) {
        Ovelin::SecondaryVault::Info record;
        record.vault_uuid = kVault;
        record.team_id = kTeam;
        record.sync_url = "https://drive.example/vault";
        record.meta_info = {{"name", "Finance"}, {"folderInfo", {{"id", "F1"}}}, {"teamInfo", {{"cloud_id", 15}}}};
        ASSERT_TRUE(registry().saveVaultRecord(record));
        ASSERT_TRUE(registry().setVaultSyncURL(record.sync_url, kVault));
        if (withSecrets) {
            auto password = std::make_unique<Ovelin::secure_string>("team vault password");
            const unsigned char bytes[32] = {7};
            auto key = std::make_unique<Ovelin::SecureMemory::ByteArray>(bytes, 32);
            ASSERT_TRUE(registry().setVaultPasswordInfo(kVault, password, key, nullptr, false));
        }
    }

    std::shared_ptr<Ovelin::Vault> teamPrimary;
};

TEST_F(HubPermissionTest, MountingMovesTheRecordWithItsUnlockDataAndAnnouncesIt) {
    addTeamVault(true);
    const json mounted = VaultProcessor::mountVaultThroughHub(kVault, kTeam, 2);
    EXPECT_EQ(mounted["success"], true);
    EXPECT_EQ(mounted["hub_permission"], 2);
    EXPECT_EQ(mounted["is_mounted_through_hub"], true);
    EXPECT_TRUE(registry().isTeamSharedVault(kVault));
    ASSERT_TRUE(registry().getVaultRecord(kVault, true));
    EXPECT_EQ(registry().getVaultSyncURL(kVault), "https://drive.example/vault");
    EXPECT_TRUE(registry().getVaultPasswordInfo(kVault).masterPassword);
    const auto names = notes.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "vault_sync_info_changed"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "vault_meta_changed"), names.end());

    // The permission changes later in place.
    EXPECT_EQ(VaultProcessor::setVaultHubPermission(kVault, kTeam, true, true, false)["success"], true);
    EXPECT_EQ(registry().getVaultRecord(kVault, true)->meta_info["hub_permission"], 3);
}

TEST_F(HubPermissionTest, NothingMovesWithoutUnlockDataOrATeam) {
    addTeamVault(false);
    EXPECT_EQ(VaultProcessor::mountVaultThroughHub(kVault, kTeam, 2)["success"], false);
    EXPECT_FALSE(registry().isTeamSharedVault(kVault));
    EXPECT_TRUE(registry().getVaultRecord(kVault, true).has_value());
    EXPECT_EQ(VaultProcessor::mountVaultThroughHub(kVault, "unknown-team", 2), json({{"success", false}}));
    EXPECT_EQ(VaultProcessor::setVaultHubPermission(kVault, "unknown-team", true, false, false),
              json({{"success", false}}));
    EXPECT_EQ(VaultProcessor::mountVaultThroughHub("6d1ac2d3-e4f5-4a6b-9c7d-8e9f0a1b2c3d", kTeam, 2)["success"],
              false);
}

TEST_F(HubPermissionTest, APendingPermissionIsAppliedOnceAfterARestore) {
    addTeamVault(true);
    EXPECT_EQ(VaultProcessor::applyPendingHubPermission(kVault, kTeam), json({{"success", false}}));
    auto aggregator = Ovelin::TeamManager::instance().teamVaultAggregator();
    aggregator->addPendingMount(kVault, Ovelin::PendingMount(Ovelin::secure_string("00ff"),
                                                              Ovelin::secure_json{{"hub_permission", 1}}));
    EXPECT_EQ(VaultProcessor::applyPendingHubPermission(kVault, kTeam)["success"], true);
    EXPECT_EQ(registry().getVaultRecord(kVault, true)->meta_info["hub_permission"], 1);
    EXPECT_EQ(VaultProcessor::applyPendingHubPermission(kVault, kTeam)["success"], false);
}

} // namespace
