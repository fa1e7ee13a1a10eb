#include "sync/adaptor/CloudMetaDb.h"
#include "security/SafeQLException.h"
#include "support/RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace Ovelin {
namespace {

class CloudMetaDbTest : public ::testing::Test {
protected:
    OvelinTest::TempFolder temp;
    std::string file() const { return temp.path() + "syncmeta.db"; }
};

TEST_F(CloudMetaDbTest, KeysSurviveReopeningAndNumbersReadLeadingDigits) {
    {
        CloudMetaDb store(file());
        EXPECT_EQ(store.getStringForKey("revision", "none"), "none");
        EXPECT_EQ(store.getIntForKey("sync_last_done_time", 0), 0u);
        store.setIntForKey("sync_last_done_time", 5);
        EXPECT_EQ(store.getStringForKey("sync_last_done_time", ""), "5");
        store.setStringForKey("revision", "12abc");
        store.setStringForKey("download_revision", "abc");
        store.setStringForKey("revision", "1700000000"); // replaces, one row per key
        store.setIntForKey("big", 18446744073709551615ull);
    }
    CloudMetaDb store(file());
    EXPECT_EQ(store.getStringForKey("revision", ""), "1700000000");
    EXPECT_EQ(store.getIntForKey("revision", 0), 1700000000u);
    EXPECT_EQ(store.getIntForKey("download_revision", 9), 9u);
    EXPECT_EQ(store.getIntForKey("big", 0), 18446744073709551615ull);
    store.setStringForKey("partial", "12abc");
    EXPECT_EQ(store.getIntForKey("partial", 0), 12u);
    EXPECT_EQ(store.executor_ret<int>("select count(*) from main where key='revision'").front(), 1);
}

TEST_F(CloudMetaDbTest, StatementFailuresGiveTheDefaultAndNeverThrow) {
    CloudMetaDb store(file());
    store.executor_simple("DROP TABLE main");
    EXPECT_NO_THROW(store.setStringForKey("revision", "1"));
    EXPECT_EQ(store.getStringForKey("revision", "fallback"), "fallback");
    EXPECT_EQ(store.getIntForKey("revision", 7), 7u);
}

TEST_F(CloudMetaDbTest, OpeningAPathThatCannotHoldTheFileThrows) {
    std::filesystem::create_directories(file()); // a folder where the file belongs
    EXPECT_THROW(CloudMetaDb{file()}, safeql_exception);
}

} // namespace
} // namespace Ovelin
