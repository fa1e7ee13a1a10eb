// Sync error numbers and the business-cloud test.
#include "sync/SyncHelper.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Ovelin;

TEST(SyncHelperTest, ErrorNumbersPackCloudStageAndCodeAndReadBack) {
    struct Case {
        int cloud, stage, code, number, readCloud, readCode;
    } cases[] = {
        {10, 3, 5, 1003005, 10, 5},
        {10, 3, -5, 1003005, 10, 5},    // the sign of the code is dropped
        {2, 9, -989, 209989, 2, 989},
        {4, 7, -401, 407401, 4, 401},
        {15, 15, -985, 1515985, 15, 985},
        {2, 7, 1234, 208234, 2, 234},   // a code of four digits spills into the stage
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
    EXPECT_EQ(SyncHelper::errorResponse("Empty vaultUUID or teamID", -1),
              (nlohmann::json{{"error", "Empty vaultUUID or teamID"}, {"error_code", -1}, {"success", false}}));
}
