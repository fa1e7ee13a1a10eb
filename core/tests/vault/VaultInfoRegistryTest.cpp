#include "support/VaultFixture.h"

#include "vault/VaultInfoStore.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

class VaultInfoRegistryTest : public VaultFixture {
protected:
    static constexpr const char* kOther = "0f8fad5b-d9cb-469f-a165-70867728950e";
};

TEST_F(VaultInfoRegistryTest, PrimaryRegistryKeepsOtherVaults) {
    auto vault = createVault("primary");
    VaultInfoManager& info = vault->vaultInfoStore()->vaultInfo();
    ASSERT_TRUE(info.addOrUpdateVaultInfo(kOther, pw("mp-1"), bytes("derived"), nullptr));
    ASSERT_TRUE(info.addOrUpdateVaultInfo(kOther, pw("mp-2"), bytes("derived-2"), bytes("kf")));
    EXPECT_EQ(
        queryInt(*vault, std::string("SELECT count(*) FROM vault_info WHERE vault_uuid='") + kOther + "'"),
        1);
    EXPECT_STREQ(info.getMPForVault(kOther)->c_str(), "mp-2");
    EXPECT_EQ(info.getKeyFileForVault(kOther)->toString(), "kf");
    EXPECT_EQ(info.getSecondaryVaultUUIDs(), std::vector<std::string>{kOther});

    ASSERT_TRUE(info.removeDerivedKeyForVault(kOther));
    EXPECT_EQ(info.getDerivedKeyForVault(kOther)->length, 0) << "no live row: an empty value";
    EXPECT_STREQ(info.getMPForVault(kOther)->c_str(), "mp-2")
        << "vault_info still finds a removed row's password";
    EXPECT_TRUE(info.getSecondaryVaultUUIDs().empty());

    EXPECT_FALSE(info.removeDerivedKeyForVault("primary"));
    EXPECT_FALSE(info.removeDerivedKeyForVault(""));
    EXPECT_FALSE(info.addOrUpdateVaultInfo("", pw("x"), bytes("k"), nullptr));
    ASSERT_TRUE(info.clearKeysForOtherVaults());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM vault_info"), 1);
}

TEST_F(VaultInfoRegistryTest, SecondaryRegistryAcceptsOnlyItselfAndSync) {
    auto vault = createVault(kOther);
    VaultInfoManager& info = vault->vaultInfoStore()->vaultInfo();
    EXPECT_FALSE(info.addOrUpdateVaultInfo("primary", pw("x"), bytes("k"), nullptr));
    EXPECT_TRUE(info.addOrUpdateVaultInfo("sync", pw("x"), bytes("k"), nullptr));
    EXPECT_FALSE(info.removeDerivedKeyForVault(kOther));
    EXPECT_TRUE(info.removeDerivedKeyForVault("sync"));
    EXPECT_FALSE(info.clearKeysForOtherVaults());
    EXPECT_TRUE(info.getSecondaryVaultUUIDs().empty());
}

TEST_F(VaultInfoRegistryTest, AbsentKeyFileIsNullButUnknownVaultIsEmpty) {
    auto vault = createVault("primary");
    VaultInfoManager& info = vault->vaultInfoStore()->vaultInfo();
    ASSERT_TRUE(info.addOrUpdateVaultInfo(kOther, pw("mp"), bytes("k"), nullptr));
    EXPECT_EQ(info.getKeyFileForVault(kOther), nullptr);
    auto unknown = info.getKeyFileForVault("ffffffff-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->length, 0);
}

TEST_F(VaultInfoRegistryTest, WritesReachReadOnlyVaultsButRemovalsDoNot) {
    auto vault = createVault("primary");
    VaultInfoManager& info = vault->vaultInfoStore()->vaultInfo();
    vault->setReadOnly(true);
    EXPECT_TRUE(info.addOrUpdateVaultInfo(kOther, pw("mp"), bytes("k"), nullptr));
    EXPECT_FALSE(info.removeDerivedKeyForVault(kOther));
    EXPECT_FALSE(info.clearKeysForOtherVaults());
}

TEST_F(VaultInfoRegistryTest, OlderTableGainsItsColumns) {
    auto vault = createVault("primary");
    ASSERT_TRUE(exec(*vault, "DROP TABLE vault_info"));
    ASSERT_TRUE(exec(*vault,
                     "CREATE TABLE vault_info(ID INTEGER PRIMARY KEY AUTOINCREMENT,vault_uuid TEXT UNIQUE "
                     "NOT NULL,mp BLOB,keyfile BLOB,key BLOB,UNIQUE(vault_uuid) ON CONFLICT REPLACE)"));
    ASSERT_TRUE(exec(*vault, "INSERT INTO vault_info(vault_uuid) VALUES('old')"));
    ASSERT_TRUE(vault->vaultInfoStore()->vaultInfo().createVaultsTable());
    EXPECT_EQ(queryInt(*vault, "SELECT deleted + updated_at FROM vault_info WHERE vault_uuid='old'"), 0);
}

TEST_F(VaultInfoRegistryTest, RegistryMovedToAnotherIdentityReadsNothing) {
    auto first = createVault("primary");
    ASSERT_TRUE(
        first->vaultInfoStore()->vaultInfo().addOrUpdateVaultInfo(kOther, pw("mp"), bytes("k"), nullptr));
    const std::string sealed =
        queryText(*first, std::string("SELECT hex(mp) FROM vault_info WHERE vault_uuid='") + kOther + "'");
    auto second = createVault(kOther);
    ASSERT_TRUE(
        exec(*second, "INSERT INTO vault_info(vault_uuid,mp,keyfile,key,deleted,updated_at) VALUES('sync', "
                      "x'" +
                          sealed + "', x'', x'', 0, 0)"));
    EXPECT_EQ(second->vaultInfoStore()->vaultInfo().getMPForVault("sync"), nullptr);
}

TEST_F(VaultInfoRegistryTest, SharedRegistryFindsOnlyLiveRows) {
    auto vault = createVault("primary");
    SharedVaultInfoManager& shared = vault->vaultInfoStore()->sharedVaultInfo();
    ASSERT_TRUE(
        shared.addOrUpdateVaultInfo(kOther, pw("mp"), bytes("k"), bytes("kf"), PermissionScope::ReadOnly));
    EXPECT_EQ(queryInt(*vault, "SELECT permission_scope FROM shared_vault_info"), 2);
    ASSERT_TRUE(shared.removeDerivedKeyForVault(kOther));
    EXPECT_EQ(shared.getMPForVault(kOther), nullptr);
    EXPECT_EQ(shared.getKeyFileForVault(kOther)->length, 0);
    EXPECT_EQ(shared.getDerivedKeyForVault(kOther)->length, 0);
}
