#include "hub/LockedVaultsManager.h"
#include "hub/UserKeys.h"
#include "hub/VaultPasswordRecovery.h"
#include "support/VaultFixture.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace Ovelin;
using OvelinTest::VaultFixture;

constexpr const char* kHub = "https://hub.example.test/";
constexpr const char* kOtherHub = "https://other-hub.example.test/";

const char* const kBusinessTables[] = {"team_locked_vaults", "user_keys", "vp_upload_status"};

class BusinessTablesTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        primary = createVault("team-primary", "pw", "acme");
        ASSERT_TRUE(primary && primary->isOpen());
        ASSERT_TRUE(primary->lockedVaultsManager() && primary->userKeys() &&
                    primary->vaultPasswordRecovery());
    }

    LockedVaultsManager& locked() { return *primary->lockedVaultsManager(); }
    VaultPasswordRecovery& recovery() { return *primary->vaultPasswordRecovery(); }
    UserKeys& keys() { return *primary->userKeys(); }

    std::int64_t count(const std::string& sql) { return queryInt(*primary, sql); }
    static std::int64_t tableCount(Vault& vault, const std::string& table) {
        return queryInt(vault,
                        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + table + "'");
    }
    std::string text(const std::string& sql) { return queryText(*primary, sql); }

    std::shared_ptr<Vault> primary;
};

TEST_F(BusinessTablesTest, OnlyTheBusinessPrimaryVaultGetsTheTables) {
    const struct {
        const char* uuid;
        const char* team;
        bool expected;
    } cases[] = {
        {"primary", "local", false},
        {"5d1c2e4f-0000-4000-8000-000000000001", "local", false},
        {"5d1c2e4f-0000-4000-8000-000000000002", "acme", false},
    };
    for (const auto& c : cases) {
        auto vault = createVault(c.uuid, "pw", c.team);
        ASSERT_TRUE(vault);
        for (const char* table : kBusinessTables)
            EXPECT_EQ(tableCount(*vault, table), 0) << c.uuid << " " << table;
        EXPECT_FALSE(vault->lockedVaultsManager() || vault->userKeys() || vault->vaultPasswordRecovery());
    }
    for (const char* table : kBusinessTables)
        EXPECT_EQ(tableCount(*primary, table), 1) << table;
}

TEST_F(BusinessTablesTest, TablesOutliveDeleteAllAndComeBackWhenDroppedAndReopened) {
    ASSERT_TRUE(recovery().addVpUploadStatus(kHub, "v1"));
    ASSERT_TRUE(locked().addLockedVault({"v1", {{"name", "Shared"}}, LockedVault::Status::Locked}));
    ASSERT_TRUE(keys().addUserKeyValue(kHub, "public_key", "PUB"));

    // Resetting a team's items leaves its account tables alone.
    EXPECT_TRUE(primary->deleteAll());
    EXPECT_TRUE(recovery().getVaultsRecoveryStatus(kHub).count("v1"));
    EXPECT_TRUE(locked().getLockedVault("v1"));
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "public_key"), "PUB");

    for (const char* table : kBusinessTables)
        ASSERT_TRUE(exec(*primary, std::string("DROP TABLE ") + table));
    ASSERT_TRUE(primary->close());
    auto reopened = reload("team-primary", "acme");
    ASSERT_EQ(reopened->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::Opened);
    for (const char* table : kBusinessTables)
        EXPECT_EQ(tableCount(*reopened, table), 1) << table;
    EXPECT_TRUE(reopened->userKeys()->addUserKeyValue(kHub, "public_key", "PUB2"));
    EXPECT_EQ(reopened->userKeys()->fetchUserKeyValue(kHub, "public_key"), "PUB2");
}

TEST_F(BusinessTablesTest, EnsureOperationsAddAMissingTableAndKeepNoManager) {
    auto secondary = createVault("5d1c2e4f-0000-4000-8000-000000000003", "pw", "acme");
    ASSERT_TRUE(secondary);
    secondary->ensureLockedVaultsTable();
    secondary->ensureUserKeysTable();
    secondary->ensureRecoveryUploadTable();
    for (const char* table : kBusinessTables)
        EXPECT_EQ(tableCount(*secondary, table), 1) << table;
    EXPECT_FALSE(secondary->lockedVaultsManager() || secondary->userKeys() ||
                 secondary->vaultPasswordRecovery());
}

// ---- team_locked_vaults ------------------------------------------------------

TEST_F(BusinessTablesTest, LockedVaultIsReplacedRetiredAndRevived) {
    ASSERT_TRUE(locked().addLockedVault({"v1", {{"name", "First"}}, LockedVault::Status::Locked}));
    ASSERT_TRUE(locked().addLockedVault({"v1", {{"name", "Second"}}, LockedVault::Status::Locked}));
    EXPECT_EQ(count("SELECT count(*) FROM team_locked_vaults"), 1);
    auto found = locked().getLockedVault("v1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->metaInfo, (nlohmann::json{{"name", "Second"}}));
    EXPECT_EQ(found->status, LockedVault::Status::Locked);
    ASSERT_EQ(locked().getAllLockedVaults().size(), 1u);

    EXPECT_TRUE(locked().removeLockedVault("v1", LockedVault::Status::Unlocked));
    EXPECT_FALSE(locked().getLockedVault("v1"));
    EXPECT_TRUE(locked().getAllLockedVaults().empty());
    EXPECT_EQ(text("SELECT meta_info || '|' || status || '|' || deleted FROM team_locked_vaults "
                   "WHERE vault_uuid='v1'"),
              "{}|1|1");

    // A retired row is replaced by a new placeholder, live again.
    ASSERT_TRUE(locked().addLockedVault({"v1", {{"name", "Third"}}, LockedVault::Status::Locked}));
    EXPECT_EQ(count("SELECT deleted FROM team_locked_vaults WHERE vault_uuid='v1'"), 0);
    EXPECT_EQ(locked().getAllLockedVaults().front().metaInfo["name"], "Third");
}

TEST_F(BusinessTablesTest, LockedVaultListsShowOnlyLivePlaceholders) {
    ASSERT_TRUE(locked().addLockedVault({"locked", {{"n", 1}}, LockedVault::Status::Locked}));
    ASSERT_TRUE(locked().addLockedVault({"back", {{"n", 2}}, LockedVault::Status::Unlocked}));
    ASSERT_TRUE(exec(*primary, "INSERT INTO team_locked_vaults VALUES('blank', '', 0, 0, 5)"));

    // A live row whose status is not Locked is found by uuid but not listed.
    ASSERT_TRUE(locked().getLockedVault("back"));
    EXPECT_EQ(locked().getLockedVault("back")->status, LockedVault::Status::Unlocked);
    std::set<std::string> listed;
    for (const auto& info : locked().getAllLockedVaults())
        listed.insert(info.vaultUuid);
    EXPECT_EQ(listed, (std::set<std::string>{"locked", "blank"}));
    EXPECT_EQ(locked().getLockedVault("blank")->metaInfo, nlohmann::json::object());

    // Retiring an unknown uuid succeeds and changes nothing.
    EXPECT_TRUE(locked().removeLockedVault("unknown", LockedVault::Status::Removed));
    EXPECT_EQ(count("SELECT count(*) FROM team_locked_vaults"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM team_locked_vaults WHERE deleted=1"), 0);

    ASSERT_TRUE(
        exec(*primary, "UPDATE team_locked_vaults SET meta_info='{broken' WHERE vault_uuid='locked'"));
    EXPECT_THROW(locked().getLockedVault("locked"), nlohmann::json::parse_error);
}

TEST_F(BusinessTablesTest, ReadOnlyPrimaryVaultWritesNoLockedVault) {
    primary->setReadOnly(true);
    EXPECT_TRUE(locked().addLockedVault({"v1", {{"name", "x"}}, LockedVault::Status::Locked}));
    EXPECT_EQ(count("SELECT count(*) FROM team_locked_vaults"), 0);
    EXPECT_FALSE(locked().removeLockedVault("v1", LockedVault::Status::Removed));
}

// ---- vp_upload_status ----------------------------------------------------------

TEST_F(BusinessTablesTest, RecoveryStatusFollowsAddUpdateRemoveAndReAdd) {
    ASSERT_TRUE(recovery().addVpUploadStatus(kHub, "v1"));
    ASSERT_TRUE(recovery().addVpUploadStatus(kHub, "v1"));
    EXPECT_EQ(count("SELECT count(*) FROM vp_upload_status"), 1);
    auto statuses = recovery().getVaultsRecoveryStatus(kHub);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses["v1"].uploaded);
    EXPECT_EQ(statuses["v1"].publicKeyHash, "");
    EXPECT_GT(statuses["v1"].updatedAt, 0);

    ASSERT_TRUE(recovery().updateVpUploadStatus(kHub, "v1", "hash-1", true));
    EXPECT_TRUE(recovery().getVpUploadStatusForVault(kHub, "v1"));
    EXPECT_EQ(recovery().getVaultsRecoveryStatus(kHub)["v1"].publicKeyHash, "hash-1");

    ASSERT_TRUE(recovery().removeVpUploadStatus(kHub, "v1"));
    EXPECT_TRUE(recovery().getVaultsRecoveryStatus(kHub).empty());
    EXPECT_FALSE(recovery().getVpUploadStatusForVault(kHub, "v1"));
    EXPECT_EQ(text("SELECT deleted || '|' || upload_status || '|' || public_key_hash FROM vp_upload_status"),
              "1|0|hash-1");

    // Adding again revives the row as it was left: not uploaded, old hash.
    ASSERT_TRUE(recovery().addVpUploadStatus(kHub, "v1"));
    statuses = recovery().getVaultsRecoveryStatus(kHub);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses["v1"].uploaded);
    EXPECT_EQ(statuses["v1"].publicKeyHash, "hash-1");
}

TEST_F(BusinessTablesTest, RecoveryRowsOfAnotherHubAreNeitherReadNorChanged) {
    ASSERT_TRUE(recovery().addVpUploadStatus(kOtherHub, "v1"));
    ASSERT_TRUE(recovery().updateVpUploadStatus(kOtherHub, "v1", "other", true));
    EXPECT_TRUE(recovery().getVaultsRecoveryStatus(kHub).empty());
    EXPECT_FALSE(recovery().getVpUploadStatusForVault(kHub, "v1"));

    // Updating a vault without a row of this hub succeeds and creates nothing.
    EXPECT_TRUE(recovery().updateVpUploadStatus(kHub, "v1", "mine", false));
    EXPECT_TRUE(recovery().removeVpUploadStatus(kHub, "v1"));
    EXPECT_EQ(count("SELECT count(*) FROM vp_upload_status"), 1);
    EXPECT_TRUE(recovery().getVpUploadStatusForVault(kOtherHub, "v1"));

    // Any non-zero status written elsewhere reads as uploaded.
    ASSERT_TRUE(exec(*primary, "UPDATE vp_upload_status SET upload_status=2"));
    EXPECT_TRUE(recovery().getVaultsRecoveryStatus(kOtherHub)["v1"].uploaded);

    EXPECT_TRUE(recovery().createTable());
    EXPECT_EQ(count("SELECT count(*) FROM vp_upload_status"), 1);
}

// ---- user_keys -----------------------------------------------------------------

TEST_F(BusinessTablesTest, UserKeyIsStoredSealedAndReplacedInPlace) {
    ASSERT_TRUE(keys().addUserKeyValue(kHub, "private_key", "first secret"));
    ASSERT_TRUE(keys().addUserKeyValue(kHub, "private_key", "second secret"));
    ASSERT_TRUE(keys().addUserKeyValue(kOtherHub, "private_key", "other hub"));
    EXPECT_EQ(count("SELECT count(*) FROM user_keys"), 2);
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "private_key"), "second secret");
    EXPECT_EQ(keys().fetchUserKeyValue(kOtherHub, "private_key"), "other hub");
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "public_key"), "");
    // The database holds only the sealed form.
    EXPECT_EQ(count("SELECT count(*) FROM user_keys WHERE instr(value, CAST('secret' AS BLOB)) > 0"), 0);
}

TEST_F(BusinessTablesTest, UserKeyReadsEmptyWhenDeletedForeignOrClosed) {
    ASSERT_TRUE(keys().addUserKeyValue(kHub, "private_key", "secret"));
    ASSERT_TRUE(keys().addUserKeyValue(kHub, "public_key", "public"));
    ASSERT_TRUE(exec(*primary, "UPDATE user_keys SET deleted=1 WHERE key='private_key'"));
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "private_key"), "");

    // Sealed under another vault's identity: not readable here, and no error.
    ASSERT_TRUE(exec(*primary, "UPDATE user_keys SET value=X'00112233445566778899AABBCCDDEEFF0011' "
                               "WHERE key='public_key'"));
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "public_key"), "");

    primary->close();
    EXPECT_EQ(keys().fetchUserKeyValue(kHub, "public_key"), "");
}

TEST_F(BusinessTablesTest, ReadOnlyVaultStoresNoUserKey) {
    primary->setReadOnly(true);
    EXPECT_TRUE(keys().createTable());
    EXPECT_TRUE(keys().addUserKeyValue(kHub, "private_key", "secret"));
    EXPECT_EQ(count("SELECT count(*) FROM user_keys"), 0);
}

} // namespace
