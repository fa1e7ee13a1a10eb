// The vault_sharing table of a real primary vault: rows keyed by hub server
// and vault, soft deletion that the synchroniser can carry, the permission
// scope coding and the lookups by server.

#include "support/ShareFixture.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "vault/Vault.h"
#include "vault/VaultShareInfoDB.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Ovelin {
namespace {

using testing::ShareFixture;

class VaultSharingTableTest : public ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        primary = h.core().teamManager().getPrimaryVault("local");
        ASSERT_TRUE(primary && primary->vaultShareInfoDB());
    }

    VaultShareInfoDB& table() { return *primary->vaultShareInfoDB(); }

    static SharedVaultMeta meta(const std::string& group, int scope, const std::string& hash = "h",
                                std::uint64_t changed = 100) {
        SharedVaultMeta m;
        m.vaultGroupId = group;
        m.setPermissionScope(scope);
        m.isShared = true;
        m.keyData.secretKeyHash = hash;
        m.keyData.secretLastChangedTime = changed;
        return m;
    }

    // (deleted, permission_scope, secret_key_hash) of every row of the vault, by server.
    std::vector<std::tuple<std::string, int, int, std::string>> rows(const std::string& vaultUuid) {
        std::vector<std::tuple<std::string, int, int, std::string>> out;
        primary->executeRead([&](sqlite3* db) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(
                db,
                "SELECT server_id, deleted, permission_scope, secret_key_hash FROM vault_sharing "
                "WHERE vault_uuid=? ORDER BY server_id",
                -1, &statement, nullptr);
            sqlite3_bind_text(statement, 1, vaultUuid.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                 sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2),
                                 reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
            sqlite3_finalize(statement);
        });
        return out;
    }

    void setRawScope(const std::string& vaultUuid, int scope) {
        primary->executeWrite([&](sqlite3* db) {
            const std::string sql = "UPDATE vault_sharing SET permission_scope=" + std::to_string(scope) +
                                    " WHERE vault_uuid='" + vaultUuid + "'";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        });
    }

    std::shared_ptr<Vault> primary;
};

TEST_F(VaultSharingTableTest, OneRowPerServerAndVaultComesBackAfterSoftDeletion) {
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-a", "v1", "acme", meta("g1", 1)));
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-a", "v1", "acme", meta("g2", 2, "h2")));
    EXPECT_EQ(rows("v1"),
              (std::vector<std::tuple<std::string, int, int, std::string>>{{"hub-a", 0, 2, "h2"}}));
    EXPECT_EQ(table().getVaultGroupId("hub-a", "v1"), "g2");

    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-b", "v1", "other-team", meta("g3", 0)));
    ASSERT_TRUE(table().removeSharedInfoForVault("v1"));
    // Every server's and team's row is marked, none is dropped.
    EXPECT_EQ(rows("v1"), (std::vector<std::tuple<std::string, int, int, std::string>>{
                              {"hub-a", 1, 2, "h2"}, {"hub-b", 1, 0, "h"}}));
    EXPECT_FALSE(table().isSharedInfoExistsForVault("v1"));
    const SharedVaultMeta gone = table().getSharedInfoForVault("v1");
    EXPECT_TRUE(gone.vaultGroupId.empty());
    EXPECT_FALSE(gone.isShared || gone.readOnly || gone.manager);
    EXPECT_EQ(table().getSharingServerId("v1"), "");
    EXPECT_EQ(table().getVaultGroupId("hub-a", "v1"), "");
    EXPECT_EQ(table().getAllVaultsSharedInfo().count("v1"), 1u);
    EXPECT_TRUE(table().getAllVaultsSharedInfoWithServerId("hub-a").empty());

    // The key data follows a soft-deleted row without reviving it.
    VaultSecretKeyData key;
    key.secretKeyHash = "rotated";
    key.secretLastChangedTime = 1234567890123;
    ASSERT_TRUE(table().updateVaultKeyData("hub-a", "v1", "acme", key));
    EXPECT_EQ(rows("v1")[0], std::make_tuple(std::string("hub-a"), 1, 2, std::string("rotated")));
    EXPECT_EQ(table().getAllVaultsSharedInfoWithInactiveServerId("nobody").count("v1"), 0u);
    EXPECT_TRUE(table().updateVaultKeyData("never-shared", "acme", key));
    EXPECT_TRUE(rows("never-shared").empty());

    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-a", "v1", "acme", meta("g4", 1)));
    EXPECT_TRUE(table().isSharedInfoExistsForVault("v1"));
    EXPECT_EQ(table().getSharingServerId("v1"), "hub-a");
    EXPECT_TRUE(table().getSharedInfoForVault("v1").manager);
}

TEST_F(VaultSharingTableTest, PermissionScopeCodesTheThreeFlags) {
    struct Case {
        bool readOnly, autofillOnly, manager;
        int stored;
    };
    // Autofill-only means nothing without read-only; manager nothing with it.
    const std::vector<Case> writes = {
        {false, false, false, 0}, {false, false, true, 1}, {true, false, false, 2}, {true, true, false, 3},
        {true, true, true, 3},    {false, true, false, 0}, {true, false, true, 2}};
    for (const auto& c : writes) {
        SharedVaultMeta m = meta("g", 0);
        m.readOnly = c.readOnly;
        m.autofillOnly = c.autofillOnly;
        m.manager = c.manager;
        ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub", "v", "acme", m));
        EXPECT_EQ(std::get<2>(rows("v").at(0)), c.stored) << c.readOnly << c.autofillOnly << c.manager;
    }

    struct Read {
        int stored;
        bool readOnly, autofillOnly, manager;
    };
    const std::vector<Read> reads = {{0, false, false, false}, {1, false, false, true},
                                     {2, true, false, false},  {3, true, true, false},
                                     {4, false, false, false}, {-1, false, false, false}};
    for (const auto& r : reads) {
        setRawScope("v", r.stored);
        const SharedVaultMeta m = table().getSharedInfoForVault("v");
        EXPECT_EQ(std::make_tuple(m.readOnly, m.autofillOnly, m.manager),
                  std::make_tuple(r.readOnly, r.autofillOnly, r.manager))
            << r.stored;
        EXPECT_EQ(table().isSharedReadOnly("v"), r.stored == 2 || r.stored == 3) << r.stored;
    }
    EXPECT_FALSE(table().isSharedReadOnly("no-row"));
}

TEST_F(VaultSharingTableTest, LookupsByServerSeparateCurrentFromFormerHubs) {
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-now", "v1", "acme", meta("g1", 1)));
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-old", "v2", "acme", meta("g2", 2)));
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-old", "v3", "acme", meta("g3", 3)));
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-older", "v4", "acme", meta("g4", 0)));
    ASSERT_TRUE(table().removeSharedInfoForVault("v3"));

    const SharedVaultMetaMap current = table().getAllVaultsSharedInfoWithServerId("hub-now");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current.at("v1").vaultGroupId, "g1");
    EXPECT_TRUE(current.at("v1").manager);

    const SharedVaultMetaMap former = table().getAllVaultsSharedInfoWithInactiveServerId("hub-now");
    ASSERT_EQ(former.size(), 2u);
    EXPECT_TRUE(former.at("v2").readOnly);
    EXPECT_EQ(former.count("v4"), 1u);

    // One vault under two hubs is one entry, taken from a single row.
    ASSERT_TRUE(table().addOrUpdateVaultShareInfo("hub-old", "v1", "acme", meta("g9", 2, "h9", 9)));
    const SharedVaultMetaMap all = table().getAllVaultsSharedInfo();
    EXPECT_EQ(all.size(), 4u);
    const SharedVaultMeta& v1 = all.at("v1");
    const bool fromNow = v1.vaultGroupId == "g1" && v1.manager && v1.keyData.secretKeyHash == "h";
    const bool fromOld = v1.vaultGroupId == "g9" && v1.readOnly && v1.keyData.secretKeyHash == "h9" &&
                         v1.keyData.secretLastChangedTime == 9;
    EXPECT_TRUE(fromNow || fromOld);
}

} // namespace
} // namespace Ovelin
