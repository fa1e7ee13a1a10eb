// The team accounts table: team keys sealed under the master password, the
// order of the teams, and the failures of a closed store.

#include "support/CommandHarness.h"

#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "security/TeamPwdManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace Ovelin {
namespace {

using testing::CommandHarness;

std::unique_ptr<SecureMemory::ByteArray> bytes(const std::string& text) {
    return std::make_unique<SecureMemory::ByteArray>(text.data(), static_cast<std::int32_t>(text.size()), true);
}

std::string text(const std::unique_ptr<SecureMemory::ByteArray>& value) {
    return value ? value->toString() : std::string("<null>");
}

class TeamPwdManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "master-a")["success"], true);
        ASSERT_TRUE(SecureSettings::instance().isOpen());
    }

    TeamPwdManager& table() { return SecureSettings::instance().teamAccountsDatabase(); }
    SafeQL& db() { return SecureSettings::instance().database(); }

    std::string column(const std::string& name, const std::string& teamId) {
        const auto rows = db().executor_bind_ret<std::string>(
            "SELECT " + name + " FROM team_accounts WHERE team_id = ?;", std::make_tuple(teamId));
        return rows.empty() ? std::string("<none>") : rows.front();
    }

    bool add(const std::string& teamId, std::int64_t created, const std::string& key,
             const secure_string& password = secure_string("master-a"), const std::string& slug = "acme") {
        const TeamAccountInfo info(teamId, teamId + "@acme.test", 15, slug, false, created);
        return table().addTeamAccount(password, info, *bytes(key));
    }

    CommandHarness h;
};

TEST_F(TeamPwdManagerTest, TeamKeyOpensOnlyUnderTheMasterPasswordItWasSealedWith) {
    const std::string key(64, 'k');
    ASSERT_TRUE(add("acme", 100, key));
    const std::string sealed = column("vault_password", "acme");
    // Hex of cipher text and tag, never the key itself.
    EXPECT_EQ(sealed.size(), (key.size() + 16) * 2);
    EXPECT_EQ(sealed.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(sealed.find("6b6b6b6b6b6b6b6b6b6b6b6b"), std::string::npos);

    EXPECT_EQ(text(table().getTeamPassword(secure_string("master-a"), "acme")), key);
    EXPECT_EQ(table().getTeamPassword(secure_string("master-b"), "acme"), nullptr);
    EXPECT_EQ(table().getTeamPassword(secure_string("master-a"), "nobody"), nullptr);

    // A row whose uuid was altered no longer authenticates.
    db().executor_simple("UPDATE team_accounts SET uuid = '00000000-0000-4000-8000-000000000000' "
                         "WHERE team_id = 'acme';");
    EXPECT_EQ(table().getTeamPassword(secure_string("master-a"), "acme"), nullptr);
}

TEST_F(TeamPwdManagerTest, ChangingTheMasterReSealsEveryOtherTeamAndLeavesTheMasterRow) {
    ASSERT_TRUE(add("acme", 100, "key-of-acme"));
    ASSERT_TRUE(add("globex", 200, "key-of-globex"));
    const std::string masterRow = column("vault_password", "local");

    ASSERT_TRUE(table().changeMasterTeam(secure_string("master-a"), secure_string("master-b"), "local"));
    EXPECT_EQ(column("vault_password", "local"), masterRow);
    EXPECT_EQ(text(table().getTeamPassword(secure_string("master-b"), "acme")), "key-of-acme");
    EXPECT_EQ(text(table().getTeamPassword(secure_string("master-b"), "globex")), "key-of-globex");
    EXPECT_EQ(table().getTeamPassword(secure_string("master-a"), "globex"), nullptr);

    // A wrong old password stops the change and writes nothing for that row.
    const std::string before = column("vault_password", "acme");
    EXPECT_FALSE(table().reiterateTeamPassword(secure_string("wrong"), secure_string("master-c"), "acme"));
    EXPECT_EQ(column("vault_password", "acme"), before);
}

TEST_F(TeamPwdManagerTest, RowsAreAddedReplacedAndUpdatedOnlyWhereTheyExist) {
    EXPECT_FALSE(add("acme", 100, ""));
    EXPECT_EQ(column("uuid", "acme"), "<none>");

    ASSERT_TRUE(add("acme", 100, "first"));
    const std::string firstUuid = column("uuid", "acme");
    ASSERT_TRUE(add("acme", 150, "second"));
    EXPECT_NE(column("uuid", "acme"), firstUuid);
    EXPECT_EQ(db().read<std::string>("SELECT team_id FROM team_accounts WHERE team_id = 'acme';").size(), 1u);
    EXPECT_EQ(text(table().getTeamPassword(secure_string("master-a"), "acme")), "second");

    EXPECT_TRUE(table().updateTeamPassword(secure_string("master-a"), *bytes("third"), "acme"));
    EXPECT_EQ(text(table().getTeamPassword(secure_string("master-a"), "acme")), "third");
    EXPECT_FALSE(table().updateTeamPassword(secure_string("master-a"), *bytes("x"), "nobody"));
    EXPECT_EQ(column("uuid", "nobody"), "<none>");

    EXPECT_TRUE(table().updateTeamEmail("acme", "o'brien@acme.test"));
    EXPECT_EQ(column("email_id", "acme"), "o'brien@acme.test");
    EXPECT_TRUE(table().removeTeamAccount("acme"));
    EXPECT_TRUE(table().removeTeamAccount("acme"));
    EXPECT_EQ(column("uuid", "acme"), "<none>");
}

TEST_F(TeamPwdManagerTest, EmptySeedRowOfTheLocalTeamIsLeftAloneButAnEmptyBusinessRowFails) {
    db().executor_simple("UPDATE team_accounts SET vault_password = '' WHERE team_id = 'local';");
    EXPECT_TRUE(table().reiterateTeamPassword(secure_string("a"), secure_string("b"), "local"));
    EXPECT_EQ(column("vault_password", "local"), "");

    db().executor_simple("INSERT INTO team_accounts (uuid, team_id, created_time) "
                         "VALUES ('11111111-1111-4111-8111-111111111111', 'acme', 10);");
    EXPECT_FALSE(table().reiterateTeamPassword(secure_string("a"), secure_string("b"), "acme"));
    EXPECT_FALSE(table().reiterateTeamPassword(secure_string("a"), secure_string("b"), "nobody"));
}

TEST_F(TeamPwdManagerTest, TeamsComeOldestFirstAndTheOldestBusinessTeamIsTheFirst) {
    EXPECT_EQ(table().getFirstBusinessTeam().team_id, "");
    EXPECT_FALSE(table().isFirstBusinessTeam("local"));
    ASSERT_EQ(table().getAllTeamAccounts().size(), 1u);
    EXPECT_FALSE(table().getAllTeamAccounts().front().is_first_business_team);

    db().executor_simple("UPDATE team_accounts SET created_time = 50 WHERE team_id = 'local';");
    ASSERT_TRUE(add("later", 200, "k1", secure_string("master-a"), "acme"));
    ASSERT_TRUE(add("earlier", 100, "k2", secure_string("master-a"), "initech"));

    const TeamAccountInfo first = table().getFirstBusinessTeam();
    EXPECT_EQ(first.team_id, "earlier");
    EXPECT_EQ(first.created_time, 100);
    EXPECT_EQ(first.cloud_id, 15);
    EXPECT_EQ(first.email_id, "earlier@acme.test");
    EXPECT_TRUE(table().isFirstBusinessTeam("earlier"));
    EXPECT_FALSE(table().isFirstBusinessTeam("later"));

    std::vector<std::tuple<std::string, bool>> order;
    for (const TeamAccountInfo& info : table().getAllTeamAccounts())
        order.emplace_back(info.team_id, info.is_first_business_team);
    EXPECT_EQ(order, (std::vector<std::tuple<std::string, bool>>{
                         {"local", false}, {"earlier", true}, {"later", false}}));
    EXPECT_EQ(table().getTeamIdsForSlug("acme"), std::vector<std::string>{"later"});
    EXPECT_TRUE(table().getTeamIdsForSlug("ACME").empty());
}

TEST_F(TeamPwdManagerTest, EveryOperationOnAClosedStoreFails) {
    SecureSettings::instance().close();
    const secure_string password("master-a");
    const std::vector<std::function<void()>> operations = {
        [&] { table().removeTeamAccount("acme"); },
        [&] { table().getTeamPassword(password, "acme"); },
        [&] { table().updateTeamPassword(password, *bytes("k"), "acme"); },
        [&] { table().reiterateTeamPassword(password, password, "acme"); },
        [&] { table().changeMasterTeam(password, password, "local"); },
        [&] { table().getAllTeamAccounts(); },
        [&] { table().getTeamIdsForSlug("acme"); },
        [&] { table().getFirstBusinessTeam(); },
        [&] { table().isFirstBusinessTeam("acme"); },
        [&] { table().updateTeamEmail("acme", "a@b.c"); },
        [&] { add("acme", 1, "key"); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i]();
            ADD_FAILURE() << "operation " << i << " did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Database isn't open!") << "operation " << i;
        }
    }
    // A key that cannot be sealed is refused before the store is asked.
    EXPECT_FALSE(add("acme", 1, ""));
}

} // namespace
} // namespace Ovelin
