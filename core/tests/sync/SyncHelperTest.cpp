// Sync error numbers and the business-cloud test.
#include "sync/SyncHelper.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Ovelin;

TEST(SyncHelperTest, ErrorNumbersPackCloudStageAndCodeAndReadBack) {
    struct Case {
        int cloud, stage, code, number, readCloud, readCode;
    } cases[] = {
        {10, 3, 5, 1003005, 10, 5},     {10, 3, -5, 1003005, 10, 5}, // the sign of the code is dropped
        {2, 9, -989, 209989, 2, 989},   {4, 7, -401, 407401, 4, 401}, {15, 15, -985, 1515985, 15, 985},
        {2, 7, 1234, 208234, 2, 234}, // a code of four digits spills into the stage
        {14, 4, 401, 1404401, 14, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cloud << "/" << c.stage << "/" << c.code);
        const int number = SyncHelper::composeErrorCode(c.cloud, c.stage, c.code);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(SyncHelper::decomposeErrorCode(number), std::make_pair(c.readCloud, c.readCode));
    }
}

TEST(SyncHelperTest, ExtremeCodesWrapInsteadOfOverflowing) {
    // Only the bit pattern matters; the computation must stay defined.
    const int number = SyncHelper::composeErrorCode(INT_MAX, INT_MAX, INT_MIN);
    EXPECT_EQ(number, SyncHelper::composeErrorCode(INT_MAX, INT_MAX, INT_MIN));
}

TEST(SyncHelperTest, OnlyTheTeamDrivesAreBusinessClouds) {
    for (int id = 0; id <= 20; ++id)
        EXPECT_EQ(SyncHelper::isBusinessCloud(id), id == 15 || id == 16) << id;
}

TEST(SyncHelperTest, ErrorResponseCarriesMessageCodeAndFailure) {
    EXPECT_EQ(
        SyncHelper::errorResponse("Empty vaultUUID or teamID", -1),
        (nlohmann::json{{"error", "Empty vaultUUID or teamID"}, {"error_code", -1}, {"success", false}}));
}

TEST(SyncHelperTest, SharedVaultInfoDescribesTheVaultsFolderOnTheTeamDrive) {
    const nlohmann::json folder = {{"name", "Finance.ovelin"},
                                   {"id", "F1"},
                                   {"ovelin_folder_name", "Finance.ovelin"},
                                   {"web_url", "https://drive/F1"},
                                   {"parent_details", {{"driveId", "D1"}, {"id", "P1"}}}};
    struct Case {
        nlohmann::json data;
        std::string vaultName;
        nlohmann::json expected; // members checked
    } cases[] = {
        {{{"folderInfo", folder}},
         "",
         {{"vault_name", "Finance"},
          {"driveId", "D1"},
          {"parent_folder_id", "P1"},
          {"shared_folder_id", "F1"},
          {"sync_type", 4},
          {"web_url", "https://drive/F1"}}},
        {{{"folderInfo", folder}}, "Named", {{"vault_name", "Named"}}},
        {{{"folderInfo", {{"name", "Plain"}}}}, "", {{"vault_name", "Plain"}, {"driveId", ""}}},
        // Teams information wins over the site's, and brings its channel.
        {{{"folderInfo", folder},
          {"onedriveSiteInfo", {{"id", "S"}, {"displayName", "Site"}}},
          {"ms_team_info",
           {{"id", "T"}, {"displayName", "Team"}, {"channel_info", {{"id", "C"}, {"displayName", "Chan"}}}}}},
         "",
         {{"vault_space_id", "T"},
          {"vault_space_name", "Team"},
          {"channel_id", "C"},
          {"channel_name", "Chan"}}},
        {{{"folderInfo", folder}, {"onedriveSiteInfo", {{"id", "S"}, {"displayName", "Site"}}}},
         "",
         {{"vault_space_id", "S"}, {"vault_space_name", "Site"}}},
    };
    for (const Case& c : cases) {
        const auto info = SyncHelper::getSharedVaultInfo(c.data, 4, c.vaultName);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(info.value(key, nlohmann::json()), value) << key << " in " << info.dump();
    }
    EXPECT_THROW(SyncHelper::getSharedVaultInfo({{"folderInfo", "text"}}, 4, ""), nlohmann::json::exception);
    EXPECT_THROW(SyncHelper::getSharedVaultInfo({{"folderInfo", {{"name", 5}}}}, 4, ""),
                 nlohmann::json::exception);
}

TEST(SyncHelperTest, RequiredSyncInfoPrefersTheDataOwnAndRefusesIncompleteData) {
    const nlohmann::json own = {{"cloud_id", 2}, {"auth_info", {{"token", "t"}}}};
    EXPECT_EQ(SyncHelper::getRequiredSyncInfoFromData(
                  {{"sync_info", own}, {"folderInfo", {{"name", "x"}}}, {"teamInfo", {{"cloud_id", 15}}}}, "",
                  "acme", ""),
              own);
    for (const nlohmann::json& data :
         {nlohmann::json::object(), nlohmann::json{{"sync_info", nlohmann::json::object()}},
          nlohmann::json{{"folderInfo", {{"name", "x"}}}},
          nlohmann::json{{"folderInfo", nlohmann::json::object()}, {"teamInfo", {{"cloud_id", 15}}}}})
        EXPECT_EQ(SyncHelper::getRequiredSyncInfoFromData(data, "", "acme", ""), nlohmann::json::object())
            << data.dump();
}

TEST(SyncHelperTest, EmptySyncInformationFindsAPresentNull) {
    const auto found = SyncHelper::findVaultSyncedWithAccount(nlohmann::json::object(), 9);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_null());
}
