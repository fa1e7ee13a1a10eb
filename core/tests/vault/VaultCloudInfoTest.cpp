#include "support/VaultFixture.h"

#include "utils/FileUtils.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultTeamDirectory.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

TEST(VaultCloudInfoTest, SpacesAndKinds) {
    struct Case {
        int cloud;
        int sync;
        const char* space;
        int kind;
    } cases[] = {
        {15, 1, "one_drive", 3}, {15, 2, "sites", 4},        {15, 7, "teams", 5},
        {15, 6, "shared", 6},    {16, 4, "google_drive", 7}, {16, 5, "shared_drives", 8},
        {16, 8, "chats", 9},     {16, 6, "shared", 10},      {15, 3, "", 0},
        {3, 1, "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VaultHelper::getVaultSpace(c.cloud, c.sync), c.space) << c.cloud << "/" << c.sync;
        EXPECT_EQ(VaultHelper::cloudKindForLocation(c.cloud, c.sync), c.kind) << c.cloud << "/" << c.sync;
    }
}

TEST(VaultCloudInfoTest, PreparedMetaNamesTheFolder) {
    const nlohmann::json team = {{"sync_type", 1}, {"cloud_id", 15}};
    auto meta = VaultHelper::prepareSecondaryVaultMeta(
        {{"teamInfo", team}, {"folderInfo", {{"name", "Shared"}, {"path", "/p"}}}}, "Work");
    EXPECT_EQ(meta["folderInfo"]["ovelin_folder_name"], "Work.ovelin");
    EXPECT_TRUE(meta["onedriveSiteInfo"].is_null());
    EXPECT_EQ(meta["path"], "/p");
    meta = VaultHelper::prepareSecondaryVaultMeta(
        {{"teamInfo", team}, {"folderInfo", {{"name", "Kept.ovelin"}}}}, "Work");
    EXPECT_EQ(meta["folderInfo"]["ovelin_folder_name"], "Kept.ovelin");
    EXPECT_TRUE(VaultHelper::prepareSecondaryVaultMeta(
                    {{"teamInfo", {{"sync_type", 5}}}, {"folderInfo", {{"name", "x"}}}}, "W")
                    .empty());
    EXPECT_TRUE(VaultHelper::prepareSecondaryVaultMeta({{"folderInfo", {{"name", "x"}}}}, "W").empty());
    EXPECT_TRUE(VaultHelper::prepareSecondaryVaultMeta(
                    {{"teamInfo", {{"cloud_id", 15}}}, {"folderInfo", {{"name", "x"}}}}, "W")
                    .empty());
}

TEST(VaultCloudInfoTest, FolderIdLengthDependsOnTheCloud) {
    const nlohmann::json microsoft = {{"folderInfo", {{"parent_details", {{"driveId", "d1"}}}}}};
    const nlohmann::json google = {{"folderInfo", nlohmann::json::object()}};
    const std::string id33(33, 'a');
    const std::string id34(34, 'b');
    EXPECT_TRUE(VaultHelper::getDriveAndFolderIds(microsoft, "https://x/y/" + id34, 15)["success"]);
    EXPECT_FALSE(VaultHelper::getDriveAndFolderIds(microsoft, "https://x/y/" + id33, 15)["success"]);
    auto ids = VaultHelper::getDriveAndFolderIds(google, "https://x/" + id33, 16);
    EXPECT_TRUE(ids["success"]);
    EXPECT_EQ(ids["drive_id"], "empty_drive_id");
    EXPECT_FALSE(VaultHelper::getDriveAndFolderIds(google, "https://x/" + id34, 16)["success"]);
    EXPECT_FALSE(VaultHelper::getDriveAndFolderIds(microsoft, "https://x/" + id34, 7)["success"]);
}

TEST(VaultCloudInfoTest, HumanReadablePaths) {
    const nlohmann::json oneDrive = {{"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
                                     {"folderInfo",
                                      {{"name", "ignored"},
                                       {"ovelin_folder_name", "V.ovelin"},
                                       {"parent_details", {{"path", "/drive/root:/Docs/Team.ovelin"}}}}}};
    EXPECT_EQ(VaultHelper::getVaultLocationInfo(oneDrive)["path"], "onedrive://Docs/Team.ovelin");

    const nlohmann::json channel = {
        {"teamInfo", {{"cloud_id", 15}, {"sync_type", 7}}},
        {"ms_team_info",
         {{"displayName", "Sales"},
          {"channel_info", {{"membershipType", "shared"}, {"displayName", "Deals"}}}}},
        {"folderInfo",
         {{"name", "root"},
          {"ovelin_folder_name", "V.ovelin"},
          {"parent_details", {{"path", "/drive/root:"}}}}}};
    EXPECT_EQ(VaultHelper::getVaultLocationInfo(channel)["path"], "teams://Sales/Deals/V.ovelin");

    nlohmann::json hub = channel;
    hub["is_mounted_through_hub"] = 1;
    hub["folderInfo"]["path"] = "/raw/path";
    const auto location = VaultHelper::getVaultLocationInfo(hub);
    EXPECT_EQ(location["path"], "/raw/path");
    EXPECT_EQ(location["is_hub_group_vault"], true);

    EXPECT_TRUE(VaultHelper::getVaultLocationInfo({{"teamInfo", {{"cloud_id", 3}}}}).empty());
}

TEST(VaultCloudInfoTest, CreatorFallsBackToTheVaultMeta) {
    const nlohmann::json request = {{"team_company_slug", "acme"},
                                    {"sync_info", nlohmann::json::object()},
                                    {"teamInfo", {{"sync_type", 4}}},
                                    {"vault_meta_json", {{"creator_email", ""}, {"c_tuid", "t9"}}}};
    const VaultCreatorInfo creator =
        VaultHelper::getVaultCreatorInfo(request, nlohmann::json::object(), "t1");
    EXPECT_EQ(creator.email, "");
    EXPECT_EQ(creator.teamSlug, "acme");
    EXPECT_EQ(creator.teamUserId, "t9");
    const VaultCreatorInfo fromUser =
        VaultHelper::getVaultCreatorInfo(request, {{"email", "a@b.c"}, {"username", "A"}}, "t1");
    EXPECT_EQ(fromUser.email, "a@b.c");
    EXPECT_EQ(fromUser.teamUserId, "t1");
}

class VaultCloudFilesTest : public VaultFixture {};

TEST_F(VaultCloudFilesTest, CloudVaultInfoReadsTheVaultMeta) {
    auto vault = createVault("0f8fad5b-d9cb-469f-a165-70867728950e", "pw", "acme");
    SecondaryVault::Info record;
    record.vault_uuid = vault->getUuid();
    record.team_id = "acme";
    record.sync_url = "https://graph/items/" + std::string(34, 'f');
    record.meta_info = {
        {"teamInfo", {{"cloud_id", 15}, {"sync_type", 1}}},
        {"folderInfo", {{"ovelin_folder_name", "V.ovelin"}, {"parent_details", {{"driveId", "drv"}}}}}};
    const auto reply = VaultHelper::getCloudVaultInfo(record, vault->getFolder());
    ASSERT_EQ(reply["success"], true);
    EXPECT_EQ(reply["cloud_vault_info"]["name"], "Home");
    EXPECT_EQ(reply["cloud_vault_info"]["pbkdf2_iteration_count"], kFastIterations);
    EXPECT_EQ(reply["cloud_vault_info"]["drive_id"], "drv");

    EXPECT_EQ(VaultHelper::readVaultJson("", "", vault->getFolder())["kdf_iter"], kFastIterations);
    EXPECT_TRUE(VaultHelper::readVaultJson("", "", root() + "nowhere/").empty());
}

TEST_F(VaultCloudFilesTest, VaultPasswordStrengthComesFromThePrimaryRegistry) {
    auto primary = createVault("team-primary", "pw", "acme");
    const std::string other = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto strong = pw("correct horse battery staple 1987!");
    std::unique_ptr<SecureMemory::ByteArray> key = bytes("derived");
    std::unique_ptr<SecureMemory::ByteArray> noKeyFile;
    ASSERT_TRUE(primary->vaultInfoStore()->addOrUpdateVaultInfo(other, strong, key, noKeyFile,
                                                                PermissionScope::Full, false));

    EXPECT_FALSE(VaultHelper::getVaultPasswordStrength(other, "acme")) << "no primary vault registered";
    VaultTeamDirectory::setPrimaryLookup(
        [&](const std::string& teamId) { return teamId == "acme" ? primary : nullptr; });
    const auto strength = VaultHelper::getVaultPasswordStrength(other, "acme");
    ASSERT_TRUE(strength);
    EXPECT_EQ(strength->score, 4);
    EXPECT_FALSE(VaultHelper::getVaultPasswordStrength("7c9e6679-7425-40de-944b-e07fc1f90ae7", "acme"));
    EXPECT_FALSE(VaultHelper::getVaultPasswordStrength(other, "other-team"));
    primary->close();
    EXPECT_FALSE(VaultHelper::getVaultPasswordStrength(other, "acme"))
        << "a locked primary vault answers nothing";
    VaultTeamDirectory::setPrimaryLookup(nullptr);
}
