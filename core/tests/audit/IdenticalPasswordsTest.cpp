#include "IdenticalFixture.h"

using namespace Ovelin;
using IdenticalTest::IdenticalFixture;

namespace {

using Info = IdenticalPasswords::Info;

std::vector<std::string> sortedItems(const IdenticalPasswords::Details& details, const std::string& vault) {
    std::vector<std::string> items;
    if (auto found = details.find(vault); found != details.end())
        for (const auto& entry : found->second)
            items.push_back(entry.item_uuid);
    std::sort(items.begin(), items.end());
    return items;
}

} // namespace

class IdenticalPasswordsTest : public IdenticalFixture {
protected:
    IdenticalPasswords& idx() { return *primary->identicalPasswords(); }
    std::string A() const { return primary->getUuid(); }
    std::string B() const { return second->getUuid(); }
};

// Identical means: the hash occurs in more than one row of the asked vaults.
TEST_F(IdenticalPasswordsTest, GroupsCountRowsOfTheAskedVaultsOnly) {
    ASSERT_TRUE(idx().identical_fill_passwords({
        {A(), "twin", 1, "h-twin", "tw"}, // one item, two fields, one password
        {A(), "twin", 2, "h-twin", "tw"},
        {A(), "multi", 1, "h-one", "on"}, // two passwords, each shared
        {A(), "multi", 2, "h-two", "tw"},
        {A(), "peer1", 1, "h-one", "on"},
        {A(), "peer2", 1, "h-two", "tw"},
        {A(), "blank1", 1, "", ""}, // empty hashes never match
        {A(), "blank2", 1, "", ""},
        {A(), "cross", 1, "h-cross", "cr"}, // shared with the other vault only
        {B(), "other", 1, "h-cross", "cr"},
        {A(), "alone", 1, "h-alone", "al"},
    }));

    const auto own = idx().getIdenticalPasswordsForVault(A());
    EXPECT_EQ(sortedItems(own, A()), (std::vector<std::string>{"multi", "multi", "peer1", "peer2", "twin"}));
    EXPECT_EQ(own.count(B()), 0u);
    // The twin is one entry (the selection is distinct); multi is one per password.
    EXPECT_EQ(idx().getIdenticalPasswordCount(A()), 5);
    EXPECT_EQ(idx().getIdenticalPasswordCount(B()), 0);
    EXPECT_EQ(idx().getIdenticalPasswordCount("all"), 0) << "a text is one vault uuid, not a selector";

    const auto both = idx().getIdenticalPasswordsForVaults({A(), B()});
    EXPECT_EQ(sortedItems(both, A()),
              (std::vector<std::string>{"cross", "multi", "multi", "peer1", "peer2", "twin"}));
    EXPECT_EQ(sortedItems(both, B()), (std::vector<std::string>{"other"}));
    for (const auto& entry : both.at(B()))
        EXPECT_EQ(entry.initial, "cr");
    EXPECT_TRUE(idx().getIdenticalPasswordsForVaults({}).empty());

    // A uuid is only ever a bound value.
    EXPECT_TRUE(idx().getIdenticalPasswordsForVault("x') OR 1=1 --").empty());
}

TEST_F(IdenticalPasswordsTest, WritesReplaceByFieldAndStampOnlyWrittenVaults) {
    EXPECT_EQ(stampOf(A()), 0u);
    const std::uint64_t before = currentTimeSeconds();
    ASSERT_TRUE(idx().identical_fill_passwords({{A(), "i1", 7, "h1", "ab"}, {A(), "i2", 7, "h1", "ab"}}));
    EXPECT_GE(stampOf(A()), before);
    EXPECT_EQ(stampOf(B()), 0u) << "no row of B was written";

    // Writing the same field again replaces its row: i1 no longer shares h1.
    ASSERT_TRUE(idx().identical_fill_passwords({{A(), "i1", 7, "h2", "cd"}}));
    EXPECT_EQ(rowsOf(primary), 2);
    EXPECT_EQ(idx().getIdenticalPasswordCount(A()), 0);

    // Removal by field ignores hash and initial and stamps the vault.
    setStamp(A(), 1);
    ASSERT_TRUE(idx().remove_from_identical(std::vector<Info>{{A(), "i1", 7, "whatever", ""}}));
    EXPECT_EQ(rowsOf(primary), 1);
    EXPECT_GE(stampOf(A()), before);

    // Removal by item or by vault leaves the stamp alone; duplicates in the list are harmless.
    ASSERT_TRUE(idx().identical_fill_passwords({{B(), "j1", 1, "h9", "x"}, {B(), "j2", 1, "h9", "x"}}));
    setStamp(B(), 1);
    ASSERT_TRUE(idx().remove_from_identical(B(), {"j1", "j1", "nope"}));
    EXPECT_EQ(rowsOf(second), 1);
    ASSERT_TRUE(idx().remove_from_identical(B()));
    EXPECT_EQ(rowsOf(second), 0);
    EXPECT_EQ(stampOf(B()), 1u);

    // Empty lists write nothing and stamp nothing.
    EXPECT_TRUE(idx().identical_fill_passwords({}));
    EXPECT_TRUE(idx().remove_from_identical(B(), {}));
    EXPECT_EQ(stampOf(B()), 1u);

    ASSERT_TRUE(idx().clear_identical());
    EXPECT_EQ(rowsOf(primary), 0);
}

// A statement that cannot run reports failure (no exception); the rows that
// finished before it stay written.
TEST_F(IdenticalPasswordsTest, FailedStatementsAnswerFalse) {
    ASSERT_TRUE(exec(primary, "CREATE TRIGGER refuse_b BEFORE INSERT ON identical_passwords "
                              "WHEN NEW.vault_uuid = 'refused' BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(idx().identical_fill_passwords({{A(), "i1", 1, "h", "a"}, {"refused", "i2", 1, "h", "a"}}));
    EXPECT_EQ(rowsOf(primary), 1);
    EXPECT_EQ(stampOf("refused"), 0u);

    ASSERT_TRUE(exec(primary, "CREATE TRIGGER refuse_delete BEFORE DELETE ON identical_passwords "
                              "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(idx().clear_identical());
    EXPECT_FALSE(idx().remove_from_identical(A()));
    EXPECT_FALSE(idx().remove_from_identical(A(), {"i1"}));
    EXPECT_EQ(rowsOf(primary), 1);

    ASSERT_TRUE(exec(primary, "DROP TABLE identical_passwords"));
    EXPECT_TRUE(idx().getIdenticalPasswordsForVault(A()).empty());
    EXPECT_EQ(idx().getIdenticalPasswordCount(A()), 0);
    EXPECT_FALSE(idx().identical_fill_passwords({{A(), "i1", 1, "h", "a"}}));
}

// A closed vault is not read: its rows stay as they are; a closed primary
// vault answers with nothing.
TEST_F(IdenticalPasswordsTest, ClosedVaultsAreNeitherReadNorEmptied) {
    ASSERT_TRUE(idx().identical_fill_passwords({{B(), "j1", 1, "h", "a"}, {B(), "j2", 1, "h", "a"}}));
    second->close();
    EXPECT_FALSE(idx().updateForVault(second, true));
    EXPECT_FALSE(idx().updateForVault(second, false));
    EXPECT_EQ(rowsOf(second), 2);

    ASSERT_EQ(idx().getIdenticalPasswordCount(B()), 2);
    primary->close();
    EXPECT_EQ(idx().getIdenticalPasswordCount(B()), 0);
}

TEST_F(IdenticalPasswordsTest, UpdateForVaultRewritesChangedItemsOrAllWithForce) {
    // Items stored behind the index's back (as a sync merge does), dated long ago.
    addQuietly(second, {{1, "password", "shared"}});
    const std::string old2 = addQuietly(second, {{1, "password", "shared"}});
    addQuietly(second, {{4500, "password", "shared"}}); // a web-form field
    ASSERT_TRUE(exec(second, "UPDATE item SET updated_at=1000, meta_updated_at=1000; "
                             "UPDATE itemfield SET updated_at=1000"));
    EXPECT_EQ(rowsOf(second), 0);

    // Never indexed: everything is read.
    EXPECT_TRUE(idx().updateForVault(second, false));
    EXPECT_EQ(rowsOf(second), 2) << "web-form fields are not indexed";
    EXPECT_EQ(count(second), 2);
    const std::uint64_t stamp = stampOf(B());
    EXPECT_GE(stamp, currentTimeSeconds() - 60);

    // Nothing changed since the stamp: nothing written, stamp kept.
    ASSERT_TRUE(exec(primary, "DELETE FROM identical_passwords WHERE item_uuid = '" + old2 + "'"));
    EXPECT_TRUE(idx().updateForVault(second, false));
    EXPECT_EQ(rowsOf(second), 1);
    EXPECT_EQ(stampOf(B()), stamp);

    // An item changed after the stamp is rewritten alone.
    setStamp(B(), 2000);
    addQuietly(second, {{1, "password", "shared"}});
    EXPECT_TRUE(idx().updateForVault(second, false));
    EXPECT_EQ(rowsOf(second), 2) << "old2 stays missing: it did not change";
    EXPECT_GE(stampOf(B()), stamp);

    // Force rebuilds the whole vault, stale rows included.
    ASSERT_TRUE(idx().identical_fill_passwords({{B(), "gone", 1, "h", "a"}}));
    EXPECT_TRUE(idx().updateForVault(second, true));
    EXPECT_EQ(rowsOf(second), 3);
    EXPECT_EQ(count(second), 3);
}

TEST_F(IdenticalPasswordsTest, ForcedUpdateOfAVaultWithoutPasswordsOnlyRemoves) {
    addQuietly(second, {{1, "text", "not a password"}});
    ASSERT_TRUE(idx().identical_fill_passwords({{B(), "stale", 1, "h", "a"}}));
    setStamp(B(), 77);
    EXPECT_TRUE(idx().updateForVault(second, true));
    EXPECT_EQ(rowsOf(second), 0);
    EXPECT_EQ(stampOf(B()), 77u);
}

TEST_F(IdenticalPasswordsTest, MigrationRebuildsOnceWhenTheVersionIsOld) {
    addQuietly(primary, {{1, "password", "same"}});
    addQuietly(second, {{1, "password", "same"}});
    addQuietly(second, {{1, "password", "same"}});
    ASSERT_TRUE(idx().identical_fill_passwords({{"vanished-vault", "x", 1, "h", "a"}}));

    for (const int stored : {-1, 4}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(idx().clear_identical());
        if (stored < 0)
            SecureSettings::instance().removeValueForKey("identical_version_info_key", "primary", "local");
        else
            SecureSettings::instance().setIntValueForKey("identical_version_info_key", stored, "primary",
                                                         "local");
        ASSERT_TRUE(idx().identical_fill_passwords({{"vanished-vault", "x", 1, "h", "a"}}));

        auto manager = TeamManager::instance().getVaultManager("local");
        EXPECT_TRUE(manager->rebuildIdenticalPasswords());
        EXPECT_EQ(version(), 5);
        EXPECT_EQ(rowsOf(primary), 1);
        EXPECT_EQ(rowsOf(second), 2);
        EXPECT_EQ(count(second), 2);
        EXPECT_EQ(itemsAcross({primary, second}).at(A()).size(), 1u);

        // Once current, the index is left alone.
        ASSERT_TRUE(idx().identical_fill_passwords({{"vanished-vault", "x", 1, "h", "a"}}));
        EXPECT_TRUE(manager->rebuildIdenticalPasswords());
        ASSERT_TRUE(idx().remove_from_identical(std::string("vanished-vault")));
    }
}

TEST_F(IdenticalPasswordsTest, FailedMigrationKeepsTheVersionAndRunsAgain) {
    addQuietly(second, {{1, "password", "same"}});
    ASSERT_TRUE(idx().identical_fill_passwords({{"vanished-vault", "x", 1, "h", "a"}}));
    ASSERT_TRUE(exec(primary, "CREATE TRIGGER refuse_delete BEFORE DELETE ON identical_passwords "
                              "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(idx().migrateIfRequired({primary, second}));
    EXPECT_EQ(version(), 0);
    EXPECT_EQ(rowsOf(second), 0) << "no vault is updated after the clear failed";

    ASSERT_TRUE(exec(primary, "DROP TRIGGER refuse_delete"));
    EXPECT_TRUE(idx().migrateIfRequired({primary, second}));
    EXPECT_EQ(version(), 5);
    EXPECT_EQ(rowsOf(second), 1);
}

// A closed primary vault would run none of the statements; the rebuild must not
// be recorded as done then, or it would never run.
TEST_F(IdenticalPasswordsTest, MigrationWaitsForAWritablePrimaryVault) {
    addQuietly(second, {{1, "password", "same"}});
    primary->setReadOnly(true);
    EXPECT_FALSE(idx().migrateIfRequired({second}));
    EXPECT_EQ(version(), 0);
    primary->setReadOnly(false);
    primary->close();
    auto manager = TeamManager::instance().getVaultManager("local");
    EXPECT_TRUE(manager->rebuildIdenticalPasswords()) << "a primary vault exists";
    EXPECT_EQ(version(), 0);

    auto nowhere = std::make_shared<VaultManager>("team-primary", "team-primary", kTeam);
    EXPECT_FALSE(nowhere->rebuildIdenticalPasswords()) << "no primary vault";
}
