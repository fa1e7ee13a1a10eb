#include "security/SSODomainPwdManager.h"
#include "security/SecureFlags.h"
#include "security/SecureSettings.h"
#include "support/TestDir.h"

#include "core/tests/utils/support/RecordingPlatformServices.h"
#include "foundation/Config.h"
#include "foundation/MasterPasswordReminder.h"

#include <gtest/gtest.h>

using namespace Ovelin;

namespace {

// Runs against the process's store, which these tables always use.
class SecureStoreTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::instance().setRootPath(dir.path().string() + "/");
        ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
    }
    void TearDown() override { SecureSettings::instance().closeAndDeleteFiles(); }
    OvelinTest::TestDir dir;
};

SSOPasswordHashRecord record(const std::string& team, const std::string& vault, const std::string& item,
                             std::set<std::string> hashes, std::set<std::string> domains) {
    return {team, vault, item, std::move(hashes), std::move(domains)};
}

TEST_F(SecureStoreTablesTest, SsoHashesReplaceReadAndRemove) {
    SSODomainPwdManager sso;
    EXPECT_TRUE(sso.getAllPasswordHashes().empty());
    EXPECT_TRUE(sso.saveItemPasswordHash(record("t", "v", "i1", {"h1"}, {"a.com"})));
    EXPECT_TRUE(sso.saveItemPasswordHash(record("t", "v", "i1", {"h2", "h3"}, {"b.com"})));
    EXPECT_TRUE(sso.saveItemPasswordHash(record("t2", "v9", "it's", {}, {})));
    EXPECT_TRUE(sso.saveItemPasswordHash(record("t3", "v3", "i1", {"x"}, {"c.com"})));

    auto all = sso.getAllPasswordHashes();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ((std::set<std::string>{"h2", "h3"}), all.begin()->passwordHashes);
    EXPECT_EQ(std::vector<std::string>{"[]"},
              SecureSettings::instance().database().read("SELECT domains FROM sso_domain_passwords WHERE "
                                                         "item_uuid = 'it''s'"));

    EXPECT_TRUE(sso.removeItems({}));
    EXPECT_TRUE(sso.removeItems({"i1"})) << "removed in every team and vault";
    all = sso.getAllPasswordHashes();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ("it's", all.begin()->itemUuid);
    EXPECT_TRUE(sso.removeItems({"it's", "x') OR 1=1 --"}));
    EXPECT_TRUE(sso.getAllPasswordHashes().empty());
}

TEST_F(SecureStoreTablesTest, SsoReadStopsAtADamagedRowAndRemoveAllNeedsAnOpenStore) {
    SSODomainPwdManager sso;
    SafeQL& db = SecureSettings::instance().database();
    db.executor_simple("INSERT INTO sso_domain_passwords VALUES ('a', 'v', 'i1', '[\"h\"]', '[]', 1)");
    db.executor_simple("INSERT INTO sso_domain_passwords VALUES ('b', 'v', 'i2', 'not json', '[]', 1)");
    db.executor_simple("INSERT INTO sso_domain_passwords VALUES ('c', 'v', 'i3', '[\"h\"]', '[]', 1)");
    EXPECT_EQ(1u, sso.getAllPasswordHashes().size());

    EXPECT_TRUE(sso.removeAll());
    EXPECT_TRUE(sso.getAllPasswordHashes().empty());
    SecureSettings::instance().close();
    EXPECT_THROW(sso.removeAll(), std::runtime_error);
    EXPECT_FALSE(sso.saveItemPasswordHash(record("t", "v", "i", {}, {})));
}

TEST_F(SecureStoreTablesTest, FlagsAreListedAndSwitchedOffTogether) {
    Ovelin::Testing::RecordingPlatformServices platform;
    platform.settings["MP_REMINDER_STAGE"] = "2";
    const std::unordered_set<std::string> keys = {"SP_TOUCH_ID_ENABLED", "SP_FINGERPRINT_SCANNER"};
    EXPECT_TRUE(SecureFlags::enabledKeys(keys).empty());

    SecureSettings::instance().setIntValueForKey("SP_TOUCH_ID_ENABLED", 2);
    SecureSettings::instance().setIntValueForKey("SP_FINGERPRINT_SCANNER", 1, "other-vault");
    EXPECT_EQ(std::vector<std::string>{"SP_TOUCH_ID_ENABLED"}, enabledSecurePreferenceKeys(keys));

    EXPECT_TRUE(SecureFlags::disableKeys({"SP_TOUCH_ID_ENABLED", "SP_FINGERPRINT_SCANNER"}));
    EXPECT_TRUE(SecureFlags::enabledKeys(keys).empty());
    // The reminder reads its stage from the same per-user preferences: it is off now.
    EXPECT_EQ("-1", platform.settings["MP_REMINDER_STAGE"]);
    EXPECT_EQ(-1, MPReminder::getStage());
    EXPECT_TRUE(SecureFlags::disableKeys({}));
}

} // namespace
