#include "support/VaultFixture.h"

#include "utils/DateUtils.h"
#include "vault/PasswordGenerator.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

class PasswordHistoryTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("primary");
        history = vault->passwordGenerator();
    }
    std::unique_ptr<PasswordHistory> entry(const std::string& password, std::int64_t time,
                                           const std::string& uuid) {
        return std::make_unique<PasswordHistory>(pw(password), time, "example.com", uuid, 0);
    }
    std::shared_ptr<Vault> vault;
    PasswordGenerator* history = nullptr;
};

TEST_F(PasswordHistoryTest, PasswordsAreSealedPerRowAndListedNewestFirst) {
    const std::string a = generateUuid();
    const std::string b = generateUuid();
    ASSERT_TRUE(history->addPasswordHistory(entry("older", 10, a)));
    ASSERT_TRUE(history->addPasswordHistory(entry("newer", 20, b)));
    EXPECT_FALSE(history->addPasswordHistory(entry("again", 30, b))) << "uuid is unique";
    EXPECT_FALSE(history->addPasswordHistory(entry("", 30, generateUuid())));
    EXPECT_FALSE(history->addPasswordHistory(entry("x", 30, "short")));
    auto list = history->getAllPasswordHistory();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0]->password->c_str(), "newer");
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM password_history WHERE instr(password,'newer')>0"), 0);
    const nlohmann::json json = list[0]->toJson();
    EXPECT_EQ(json["updated_at"], 20);
    EXPECT_NE(json["value"], "newer");

    // A sealed value copied into another row does not open there.
    ASSERT_TRUE(exec(
        *vault, "UPDATE password_history SET password=(SELECT password FROM password_history WHERE uuid='" +
                    b + "') WHERE uuid='" + a + "'"));
    list = history->getAllPasswordHistory();
    EXPECT_STREQ(list[1]->password->c_str(), "");
}

TEST_F(PasswordHistoryTest, ClearingKeepsDeletionRecords) {
    ASSERT_TRUE(history->addPasswordHistory(entry("one", 10, generateUuid())));
    ASSERT_TRUE(history->deleteAllPasswordsFromHistory());
    EXPECT_TRUE(history->getAllPasswordHistory().empty());
    EXPECT_EQ(queryInt(*vault,
                       "SELECT count(*) FROM password_history WHERE deleted=1 AND password='' AND domain=''"),
              1);
    EXPECT_TRUE(history->deleteAllPasswordsFromHistory());
}

TEST_F(PasswordHistoryTest, OlderTableGainsUpdatedAt) {
    ASSERT_TRUE(exec(*vault, "DROP TABLE password_history"));
    ASSERT_TRUE(exec(
        *vault, "CREATE TABLE password_history(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
                "NULL,password BLOB,created_at INTEGER,domain TEXT,deleted INTEGER,extra TEXT)"));
    ASSERT_TRUE(exec(*vault, "INSERT INTO password_history(uuid,created_at,deleted) VALUES('u',42,0)"));
    ASSERT_TRUE(history->createTables());
    EXPECT_EQ(queryInt(*vault, "SELECT updated_at FROM password_history"), 42);
}
