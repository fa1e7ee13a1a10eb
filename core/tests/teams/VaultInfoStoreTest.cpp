// The primary vault's store of other vaults' unlock data: which of its two
// tables answers for a vault.

#include "support/CommandHarness.h"

#include "commands/TeamManager.h"
#include "utils/DateUtils.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Ovelin {
namespace {

using testing::CommandHarness;

std::unique_ptr<secure_string> secret(const char* text) {
    return SecureMemory::makeSecureString(text);
}

std::unique_ptr<SecureMemory::ByteArray> key(const std::string& text) {
    return std::make_unique<SecureMemory::ByteArray>(text.data(), static_cast<std::int32_t>(text.size()), true);
}

std::string password(const std::unique_ptr<secure_string>& value) {
    return value ? std::string(value->c_str()) : std::string("<null>");
}

class VaultInfoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        primary = h.core().teamManager().getPrimaryVault("local");
        ASSERT_TRUE(primary && primary->vaultInfoStore() && primary->sharedVaults());
        store = primary->vaultInfoStore();
        // A vault shared with the team through the hub.
        SecondaryVault::Info record;
        record.vault_uuid = sharedUuid;
        record.team_id = "local";
        record.isShared = true;
        ASSERT_TRUE(primary->sharedVaults()->saveVaultRecord(record));
    }

    bool put(const std::string& uuid, const char* mp, bool forceShared) {
        PermissionScope scope = PermissionScope::Full;
        return store->addOrUpdateVaultInfo(uuid, secret(mp), key(std::string("key-") + mp), nullptr, scope,
                                           forceShared);
    }

    CommandHarness h;
    std::shared_ptr<Vault> primary;
    VaultInfoStore* store = nullptr;
    const std::string sharedUuid = generateUuid();
    const std::string ownUuid = generateUuid();
};

TEST_F(VaultInfoStoreTest, SharedVaultsAndForcedCallsGoToTheSharedTable) {
    ASSERT_TRUE(store->isSharedVault(sharedUuid));
    EXPECT_FALSE(store->isSharedVault(ownUuid));
    EXPECT_FALSE(store->isSharedVault("sync"));

    ASSERT_TRUE(put(sharedUuid, "shared-mp", false));
    ASSERT_TRUE(put(ownUuid, "own-mp", false));
    ASSERT_TRUE(put("sync", "sync-own", false));
    ASSERT_TRUE(put("sync", "sync-shared", true));

    EXPECT_EQ(password(store->getMPForVault(sharedUuid, false)), "shared-mp");
    EXPECT_EQ(password(store->getMPForVault(sharedUuid, true)), "shared-mp");
    EXPECT_EQ(store->getMPForVault(ownUuid, true), nullptr);
    EXPECT_EQ(password(store->getMPForVault(ownUuid, false)), "own-mp");
    EXPECT_EQ(password(store->getMPForVault("sync", false)), "sync-own");
    EXPECT_EQ(password(store->getMPForVault("sync", true)), "sync-shared");
    EXPECT_EQ(store->getDerivedKeyForVault(sharedUuid, false)->toString(), "key-shared-mp");

    // Nothing is written without a password or a key.
    PermissionScope scope = PermissionScope::Full;
    EXPECT_FALSE(store->addOrUpdateVaultInfo(ownUuid, nullptr, key("k"), nullptr, scope, false));
    EXPECT_FALSE(store->addOrUpdateVaultInfo(ownUuid, secret("x"), nullptr, nullptr, scope, false));
    EXPECT_EQ(password(store->getMPForVault(ownUuid, false)), "own-mp");
}

TEST_F(VaultInfoStoreTest, BothTablesAreListedOnceAndRemovedFromEither) {
    ASSERT_TRUE(put(sharedUuid, "shared-mp", false));
    ASSERT_TRUE(put(sharedUuid, "own-copy", true));
    ASSERT_TRUE(put(ownUuid, "own-mp", false));
    std::vector<std::string> uuids = store->getSecondaryVaultUUIDs();
    EXPECT_EQ(std::count(uuids.begin(), uuids.end(), sharedUuid), 1);
    EXPECT_EQ(std::count(uuids.begin(), uuids.end(), ownUuid), 1);

    auto noKey = [](const std::unique_ptr<SecureMemory::ByteArray>& value) { return !value || !value->hasBytes(); };
    EXPECT_TRUE(store->removeDerivedKeyForVault(sharedUuid));
    EXPECT_TRUE(noKey(store->getDerivedKeyForVault(sharedUuid, true)));
    EXPECT_TRUE(store->removeDerivedKeyForVault(ownUuid));
    EXPECT_TRUE(noKey(store->getDerivedKeyForVault(ownUuid, false)));
}

TEST_F(VaultInfoStoreTest, ClosedPrimaryVaultRoutesEverythingToItsOwnTable) {
    ASSERT_TRUE(primary->close());
    EXPECT_FALSE(store->isSharedVault(sharedUuid));
}

} // namespace
} // namespace Ovelin
