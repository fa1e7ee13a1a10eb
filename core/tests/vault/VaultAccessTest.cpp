#include "support/VaultFixture.h"

#include "vault/SqlStatement.h"
#include "vault/VaultSettings.h"
#include "vault/VaultShareInfoDB.h"

#include <atomic>
#include <thread>

using namespace Ovelin;
using OvelinTest::VaultFixture;

class VaultAccessTest : public VaultFixture {};

TEST_F(VaultAccessTest, ReadOnlyVaultRunsOnlyForcedWrites) {
    auto vault = createVault("primary");
    vault->setReadOnly(true);
    EXPECT_TRUE(vault->isReadOnly());
    bool plain = false;
    bool forced = false;
    vault->executeWrite([&](sqlite3*) { plain = true; });
    vault->executeWrite([&](sqlite3*) { forced = true; }, true);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(forced);
    // The flag itself is a forced preference write, so it can be cleared again.
    vault->setReadOnly(false);
    EXPECT_FALSE(vault->isReadOnly());
    // It lives in the database and survives a reopen.
    vault->setReadOnly(true);
    vault->close();
    auto again = reload("primary");
    ASSERT_EQ(again->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(again->isReadOnly());
}

TEST_F(VaultAccessTest, ClosedVaultRunsNoCallbacks) {
    auto vault = createVault("primary");
    vault->close();
    bool ran = false;
    vault->executeRead([&](sqlite3*) { ran = true; });
    vault->executeWrite([&](sqlite3*) { ran = true; }, true);
    EXPECT_FALSE(ran);
}

TEST_F(VaultAccessTest, ChangeMaskCombinesAndPersists) {
    auto vault = createVault("primary");
    EXPECT_EQ(vault->getDirtyMask(), 0u) << "a new vault counts as changed";
    vault->setDirty(1, false);
    vault->setDirty(0x20, false);
    vault->setDirty(0x8, false);
    EXPECT_EQ(vault->getDirtyMask(), 0x29u);
    vault->setDirty(1, false);
    EXPECT_EQ(vault->getDirtyMask(), 1u);
    vault->setDirty(0x80800, false);
    vault->close();
    vault->setDirty(0x4, false); // ignored while closed
    auto again = reload("primary");
    ASSERT_EQ(again->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(again->getDirtyMask(), 0x80801u);
}

TEST_F(VaultAccessTest, RecordedChangeRewritesWhoAndWhen) {
    auto vault = createVault("primary");
    vault->setLastModified(5, "elsewhere");
    vault->setDirty(0x2, true);
    EXPECT_GT(vault->getLastModifiedTime(), 5u);
    EXPECT_EQ(vault->getLastModifiedByUser(), "local");
}

TEST_F(VaultAccessTest, ConcurrentSetDirtyKeepsEveryBit) {
    auto vault = createVault("primary");
    vault->setDirty(1, false);
    std::vector<std::thread> threads;
    for (int bit = 1; bit <= 8; ++bit)
        threads.emplace_back([&, bit] { vault->setDirty(1ull << bit, false); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(vault->getDirtyMask(), 0x1FFu);
}

TEST_F(VaultAccessTest, WritesExcludeReads) {
    auto vault = createVault("primary");
    std::atomic<bool> writing{false};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                vault->executeWrite(
                    [&](sqlite3*) {
                        writing = true;
                        std::this_thread::yield();
                        writing = false;
                    },
                    true);
                vault->executeRead([&](sqlite3*) {
                    if (writing)
                        overlapped = true;
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}

TEST_F(VaultAccessTest, PermissionsComeFromTheSharingRecord) {
    auto vault = createVault("primary");
    EXPECT_TRUE(vault->permissionsJson().empty());
    EXPECT_FALSE(vault->isAutofillOnly());
    SharedVaultMeta meta;
    meta.setPermissionScope(3);
    ASSERT_TRUE(vault->vaultShareInfoDB()->addOrUpdateVaultShareInfo("hub", "primary", "local", meta));
    EXPECT_TRUE(vault->isAutofillOnly());
    EXPECT_EQ(vault->permissionsJson()["is_readonly"], true);
}

TEST_F(VaultAccessTest, SecureSettingsPasswordRoundTrips) {
    auto vault = createVault("primary");
    EXPECT_STREQ(vault->secureSettingsPassword()->c_str(), "");
    ASSERT_TRUE(vault->setSecureSettingsPassword(*pw("s3cret")));
    EXPECT_STREQ(vault->secureSettingsPassword()->c_str(), "s3cret");
}

// ---------------------------------------------------------------------------
// tables and repairs

TEST_F(VaultAccessTest, EachKindGetsItsTables) {
    const char* const sharedTables[] = {"team_shared_vaults", "team_secondary_vaults", "vault_sharing"};
    struct Case {
        const char* uuid;
        const char* team;
        bool shared;
        bool logs;
    } cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "local", false, false},
        {"primary", "local", true, false},
        {"team-primary", "acme", true, true},
    };
    for (const Case& c : cases) {
        auto vault = createVault(c.uuid, "pw", c.team);
        auto has = [&](const std::string& table) {
            bool exists = false;
            vault->executeRead([&](sqlite3* db) { exists = SqlStatement::tableExists(db, table); });
            return exists;
        };
        for (const char* table : {"Identity", "vault_info", "shared_vault_info", "preferences", "share_info",
                                  "identical_passwords", "folder", "folder_items", "attachment",
                                  "custom_icon", "category", "template", "password_history"})
            EXPECT_TRUE(has(table)) << c.uuid << " " << table;
        for (const char* table : sharedTables)
            EXPECT_EQ(has(table), c.shared) << c.uuid << " " << table;
        EXPECT_EQ(has("logs"), c.logs) << c.uuid;
    }
}

TEST_F(VaultAccessTest, RepairsRunOncePerDatabase) {
    auto vault = createVault("primary");
    // The one-time stages run when a database is opened.
    ensureItemTable(*vault);
    vault->close();
    auto opened = reload("primary");
    ASSERT_EQ(opened->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    VaultSettings* settings = opened->vaultSettings();
    EXPECT_EQ(settings->getIntForKey("tags_version_info_key", "primary"), 3);
    EXPECT_EQ(settings->getIntForKey("fix-deleted-psk", "primary"), 1);

    // A deleted shared password with a value left behind is cleaned by the
    // repair only while its flag is unset.
    ASSERT_TRUE(exec(
        *opened, "INSERT INTO share_info(uuid,title,value,updated_at,deleted) VALUES('a','t','left',1,1)"));
    opened->close();
    ASSERT_EQ(opened->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(queryText(*opened, "SELECT value FROM share_info WHERE uuid='a'"), "left");

    ASSERT_TRUE(opened->vaultSettings()->removeValueForKey("fix-deleted-psk", "primary"));
    opened->close();
    ASSERT_EQ(opened->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(queryText(*opened, "SELECT value FROM share_info WHERE uuid='a'"), "");
}

TEST_F(VaultAccessTest, FolderStageOneEndsAtThree) {
    auto vault = createVault("primary");
    ensureItemTable(*vault);
    ASSERT_TRUE(vault->vaultSettings()->setIntForKey("tags_version_info_key", 1, "primary"));
    vault->close();
    ASSERT_EQ(vault->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(vault->vaultSettings()->getIntForKey("tags_version_info_key", "primary"), 3);
}

TEST_F(VaultAccessTest, DeleteAllEmptiesTheSideTables) {
    auto vault = createVault("primary");
    ASSERT_TRUE(exec(*vault, "INSERT INTO folder(uuid,title,deleted,parent_uuid) VALUES('f','F',0,'')"));
    ASSERT_TRUE(exec(*vault, "INSERT INTO custom_icon(uuid,deleted,type) VALUES('i',0,0)"));
    EXPECT_TRUE(vault->deleteAll());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM folder"), 0);
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM custom_icon"), 0);
    // The vault's own unlock data stay.
    EXPECT_TRUE(vault->storedMasterPassword());
}
