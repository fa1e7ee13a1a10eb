#include "support/VaultFixture.h"

#include "vault/SharedVaults.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {
SecondaryVault::Info record(const std::string& uuid, bool shared,
                            const nlohmann::json& meta = {{"vault_name", "V"}}) {
    SecondaryVault::Info info;
    info.vault_uuid = uuid;
    info.team_id = "acme";
    info.meta_info = meta;
    info.isShared = shared;
    info.permission_scope = 2;
    return info;
}
} // namespace

class SharedVaultsTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("team-primary", "pw", "acme");
        registry = vault->sharedVaults();
    }
    std::shared_ptr<Vault> vault;
    SharedVaults* registry = nullptr;
};

TEST_F(SharedVaultsTest, RecordsPickTheirTableAndMerge) {
    ASSERT_TRUE(registry->saveVaultRecord(record("s1", false)));
    ASSERT_TRUE(registry->saveVaultRecord(record("h1", true)));
    EXPECT_TRUE(registry->isTeamSharedVault("h1"));
    EXPECT_FALSE(registry->isTeamSharedVault("s1"));
    EXPECT_EQ(registry->getVaultRecord("h1", true)->permission_scope, 2);
    EXPECT_EQ(registry->getVaultRecord("s1", true)->permission_scope, 1);

    // The same uuid in both tables: the live secondary row wins.
    ASSERT_TRUE(registry->saveVaultRecord(record("s1", true)));
    auto all = registry->getAllVaultRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].isShared);

    // Once removed, the shared row at least as new replaces it at the end.
    ASSERT_TRUE(exec(*vault, "UPDATE team_secondary_vaults SET deleted=1, updated_at=100"));
    ASSERT_TRUE(exec(*vault, "UPDATE team_shared_vaults SET updated_at=100"));
    all = registry->getAllVaultRecords();
    EXPECT_EQ(all.back().vault_uuid, "s1");
    EXPECT_TRUE(all.back().isShared);
    ASSERT_TRUE(exec(*vault, "UPDATE team_shared_vaults SET updated_at=99 WHERE vault_uuid='s1'"));
    EXPECT_FALSE(registry->getAllVaultRecords()[0].isShared);
}

TEST_F(SharedVaultsTest, PasswordsLiveOnlyInTeamPrimaryRows) {
    EXPECT_TRUE(registry->setVaultPasswordInfo("s1", pw("mp"), bytes("dk"), nullptr, false))
        << "no row: nothing stored";
    ASSERT_TRUE(registry->saveVaultRecord(record("s1", false)));
    EXPECT_FALSE(registry->setVaultPasswordInfo("", pw("mp"), bytes("dk"), nullptr, false));
    ASSERT_TRUE(registry->setVaultPasswordInfo("s1", pw("mp"), bytes("dk"), nullptr, false));
    auto info = registry->getVaultPasswordInfo("s1");
    EXPECT_STREQ(info.masterPassword->c_str(), "mp");
    EXPECT_EQ(info.derivedKey->toString(), "dk");
    EXPECT_EQ(info.keyFile, nullptr);

    auto local = createVault("primary");
    ASSERT_TRUE(local->sharedVaults()->saveVaultRecord(record("s2", false)));
    EXPECT_TRUE(local->sharedVaults()->setVaultPasswordInfo("s2", pw("mp"), bytes("dk"), nullptr, false));
    EXPECT_EQ(local->sharedVaults()->getVaultPasswordInfo("s2").masterPassword, nullptr);
}

TEST_F(SharedVaultsTest, MetaEditsAndRemoval) {
    ASSERT_TRUE(
        registry->saveVaultRecord(record("s1", false, {{"vault_name", "V"}, {"folderInfo", {{"id", "f"}}}})));
    ASSERT_TRUE(exec(*vault, "UPDATE team_secondary_vaults SET updated_at=5"));
    EXPECT_EQ(registry->setVaultName("V", "s1"), std::make_pair(true, false));
    EXPECT_EQ(queryInt(*vault, "SELECT updated_at FROM team_secondary_vaults"), 5);
    EXPECT_EQ(registry->setVaultName("W", "s1"), std::make_pair(true, true));
    EXPECT_EQ(registry->setVaultFolderName("name", "s1"), std::make_pair(true, true));
    EXPECT_EQ(registry->getVaultRecord("s1", false)->meta_info["folderInfo"]["ovelin_folder_name"], "name");
    EXPECT_FALSE(registry->setVaultChannelInfo({{"c", 1}}, "s1").second);

    ASSERT_TRUE(registry->setVaultSyncURL("https://x", "s1"));
    ASSERT_TRUE(registry->removeVaultRecord("s1"));
    auto removed = registry->getVaultRecord("s1", false);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->deleted, 1);
    EXPECT_TRUE(removed->meta_info.empty());
    EXPECT_EQ(removed->sync_url, "");
    EXPECT_FALSE(registry->getVaultRecord("s1", true));
    EXPECT_FALSE(registry->setVaultName("X", "s1").second);
    EXPECT_EQ(registry->getRemovedVaultTimes().count("s1"), 1u);
}

TEST_F(SharedVaultsTest, BrokenMetaReadsAsEmptyObject) {
    ASSERT_TRUE(
        exec(*vault,
             "INSERT INTO team_secondary_vaults(vault_uuid,team_id,meta_info) VALUES('b','acme','{oops')"));
    ASSERT_TRUE(exec(
        *vault, "INSERT INTO team_secondary_vaults(vault_uuid,team_id,meta_info) VALUES('e','acme','')"));
    auto all = registry->getAllVaultRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].meta_info.is_object());
    EXPECT_TRUE(all[1].meta_info.is_object());
    EXPECT_TRUE(registry->removeAllVaults());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM team_secondary_vaults WHERE deleted=1"), 2);
}
