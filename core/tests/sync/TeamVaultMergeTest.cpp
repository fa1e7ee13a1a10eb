// The tables only a business team's primary vault merges: its registry of
// team vaults, locked vaults, user keys, recovery upload states, sharing
// records and logs.
#include "support/SyncFixture.h"

#include "sync/Synchronizer.h"
#include "vault/Vault.h"

using namespace Ovelin;
using OvelinTest::SyncFixture;

namespace {

const char* const kUserKeys =
    "CREATE TABLE IF NOT EXISTS user_keys( server_id TEXT NOT NULL,key TEXT NOT NULL, value BLOB, updated_at "
    "INTEGER DEFAULT (strftime('%s','now')), deleted INTEGER DEFAULT 0, PRIMARY KEY(server_id,key ) ON "
    "CONFLICT "
    "REPLACE);";
const char* const kUploadStatus =
    "CREATE TABLE IF NOT EXISTS vp_upload_status( server_id TEXT NOT NULL,vault_uuid TEXT NOT NULL, "
    "public_key_hash TEXT NOT NULL, upload_status INTEGER DEFAULT 0, updated_at INTEGER DEFAULT "
    "(strftime('%s','now')), deleted INTEGER DEFAULT 0,  PRIMARY KEY(server_id,vault_uuid ) ON CONFLICT "
    "REPLACE);";
const char* const kLocked = "CREATE TABLE IF NOT EXISTS team_locked_vaults(vault_uuid TEXT UNIQUE NOT NULL, "
                            "meta_info TEXT NOT NULL DEFAULT '{}', status INTEGER DEFAULT 0, deleted INTEGER "
                            "DEFAULT 0, updated_at INTEGER DEFAULT 0);";

} // namespace

class TeamVaultMergeTest : public SyncFixture {
protected:
    // A registry row whose master password and derived key are sealed for
    // the holding vault.
    static std::string registryRow(Vault& vault, const char* table, const std::string& uuid,
                                   const std::string& password, const std::string& meta, int updated) {
        const std::string id = vault.getIdentityUuid();
        return std::string("INSERT INTO ") + table +
               "(vault_uuid,team_id,master_password,key_file,derived_key,meta_info,sync_url,deleted,updated_"
               "at) "
               "VALUES('" +
               uuid + "','T1',x'" + sealForVault(vault, password, id) + "',x'',x'" +
               sealForVault(vault, "dk-" + password, id) + "','" + meta + "','https://sync'," + "0," +
               std::to_string(updated) + ")";
    }
    static std::string opened(Vault& vault, const std::string& sql) {
        return openForVault(vault, queryText(vault, sql), vault.getIdentityUuid());
    }
};

TEST_F(TeamVaultMergeTest, RegistryKeysAndStatusesCrossWithTheirSecretsResealed) {
    auto a = createVault("a", "team-primary", "T1");
    auto b = createVault("b", "team-primary", "T1");
    ASSERT_EQ(a->getKind(), VaultKind::TeamPrimary);
    for (Vault* vault : {a.get(), b.get()})
        exec(*vault, kUploadStatus);
    exec(*b, kUserKeys);
    exec(*b, kLocked);

    exec(*b, registryRow(*b, "team_secondary_vaults", "V1", "mp-v1", "", 10));
    exec(*a, registryRow(*a, "team_secondary_vaults", "V3", "mp-a", "{\"n\":\"A\"}", 30));
    exec(*b, registryRow(*b, "team_secondary_vaults", "V3", "mp-b", "{\"n\":\"B\"}", 20));
    exec(*b, "INSERT INTO team_locked_vaults VALUES('L1','{\"x\":1}',2,0,10)");
    const std::string id = b->getIdentityUuid();
    exec(*b, "INSERT INTO user_keys VALUES('S1','private_key',x'" + sealForVault(*b, "priv", id) + "',10,0)");
    exec(*b, "INSERT INTO user_keys VALUES('S1','gone',x'" + sealForVault(*b, "old", id) + "',11,1)");
    exec(*a, "INSERT INTO vp_upload_status VALUES('S1','V1','old',0,5,0)");
    exec(*b, "INSERT INTO vp_upload_status VALUES('S1','V1','hash',1,10,0)");
    exec(*b, "INSERT INTO vp_upload_status VALUES('S1','V9','h9',0,3,1)");
    exec(*a, "INSERT INTO vp_upload_status VALUES('S2','V2','mine',0,7,0)");
    exec(*b, "INSERT INTO vp_upload_status VALUES('S2','V2','theirs',1,7,0)");
    // Sharing records carry no secret; a time past 2^31 crosses unchanged.
    const bool byServer =
        queryInt(*b, "SELECT count(*) FROM pragma_table_info('vault_sharing') WHERE name='server_id'") == 1;
    exec(*b, byServer
                 ? "INSERT INTO vault_sharing(server_id,vault_uuid,team_id,vault_group_id,permission_scope,"
                   "is_shared,secret_key_hash,secret_last_changed_time,deleted,updated_at,extra) VALUES("
                   "'S1','V1','T1','G',2,1,'hash',3000000000,0,10,'local only')"
                 : "INSERT INTO vault_sharing(vault_uuid,vault_group_id,permission_scope,is_shared,"
                   "secret_key_hash,secret_last_changed_time,deleted,updated_at) VALUES("
                   "'V1','G',2,1,'hash',3000000000,0,10)");
    exec(*a, "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
             "VALUES('LA','T1','V1','e','',1)");
    exec(*a, "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
             "VALUES('LS','T1','V1','e','a',2)");
    exec(*b, "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
             "VALUES('LS','T1','V1','e','b',2)");
    exec(*b, "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
             "VALUES('LB','T1','V1','e','',3)");

    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_EQ(result["real_sync_result"].get<int>() & Synchronizer::kFailed, 0) << result.dump();

    // The registry: one-side rows cross, the newer row wins, credentials open
    // with the receiving vault's identity, an empty meta becomes {}.
    EXPECT_EQ(
        opened(*a, "SELECT lower(hex(master_password)) FROM team_secondary_vaults WHERE vault_uuid='V1'"),
        "mp-v1");
    EXPECT_EQ(opened(*a, "SELECT lower(hex(derived_key)) FROM team_secondary_vaults WHERE vault_uuid='V1'"),
              "dk-mp-v1");
    EXPECT_EQ(queryText(*a, "SELECT typeof(key_file)||length(key_file)||meta_info FROM team_secondary_vaults "
                            "WHERE vault_uuid='V1'"),
              "blob0{}");
    EXPECT_EQ(
        opened(*b, "SELECT lower(hex(master_password)) FROM team_secondary_vaults WHERE vault_uuid='V3'"),
        "mp-a");
    EXPECT_EQ(queryText(*b, "SELECT meta_info FROM team_secondary_vaults WHERE vault_uuid='V3'"),
              "{\"n\":\"A\"}");
    // The locked-vault table is made where it was missing.
    EXPECT_EQ(queryText(*a, "SELECT meta_info||status FROM team_locked_vaults WHERE vault_uuid='L1'"),
              "{\"x\":1}2");
    // User keys: the value opens with the receiving identity; a deleted key arrives without one.
    EXPECT_EQ(opened(*a, "SELECT lower(hex(value)) FROM user_keys WHERE key='private_key'"), "priv");
    EXPECT_EQ(queryText(*a, "SELECT value FROM user_keys WHERE key='gone'"), "<null>");
    // Upload states: the newer one replaces the older in place.
    EXPECT_EQ(queryText(*a, "SELECT public_key_hash||upload_status||updated_at FROM vp_upload_status WHERE "
                            "vault_uuid='V1'"),
              "hash110");
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM vp_upload_status"), 3);
    // Equal times: each side keeps its own row.
    EXPECT_EQ(queryText(*a, "SELECT public_key_hash FROM vp_upload_status WHERE vault_uuid='V2'"), "mine");
    EXPECT_EQ(queryText(*b, "SELECT public_key_hash FROM vp_upload_status WHERE vault_uuid='V2'"), "theirs");
    EXPECT_EQ(queryText(*a, "SELECT vault_group_id||permission_scope||is_shared||secret_key_hash||"
                            "secret_last_changed_time FROM vault_sharing WHERE vault_uuid='V1'"),
              "G21hash3000000000");
    if (byServer)
        EXPECT_EQ(queryText(*a, "SELECT extra FROM vault_sharing WHERE vault_uuid='V1'"), "");
    // Logs are united by uuid; a row both have is left alone.
    for (Vault* vault : {a.get(), b.get()})
        EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM logs"), 3);
    EXPECT_EQ(queryText(*a, "SELECT event_data FROM logs WHERE uuid='LS'"), "a");
    EXPECT_EQ(queryText(*b, "SELECT event_data FROM logs WHERE uuid='LS'"), "b");

    const nlohmann::json again = merge(a, b, folder("a"));
    EXPECT_EQ(again["real_sync_result"], 1) << again.dump();
}

// The registry tables need both identities: a vault without one fails those
// two steps and only those.
TEST_F(TeamVaultMergeTest, AVaultWithoutIdentityFailsTheCredentialTablesOnly) {
    auto a = createVault("a", "team-primary", "T1");
    auto b = createVault("b", "team-primary", "T1");
    exec(*b, kLocked);
    exec(*b, "INSERT INTO team_locked_vaults VALUES('L1','',0,0,10)");
    exec(*b, "INSERT INTO category(uuid,title,icon,updated_at,deleted,extra) VALUES('C9','c','i',5,0,'')");
    exec(*b, "DELETE FROM identity");
    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_NE(result["real_sync_result"].get<int>() & Synchronizer::kFailed, 0);
    EXPECT_EQ(queryText(*a, "SELECT meta_info FROM team_locked_vaults WHERE vault_uuid='L1'"), "{}");
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM category WHERE uuid='C9'"), 1);
}

// Which tables a merge touches depends on the first vault's kind.
TEST_F(TeamVaultMergeTest, VaultKindDecidesTheTablesMerged) {
    struct Case {
        const char* uuid;
        const char* team;
        bool history;
        bool logs;
    };
    const Case cases[] = {{"primary", "local", true, false},
                          {"6a1d2c3e-4f50-4a61-8b72-000000000099", "local", false, false},
                          {"team-primary", "T1", true, true},
                          {"6a1d2c3e-4f50-4a61-8b72-000000000098", "T1", false, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        const std::string name = "kind" + std::to_string(n++);
        auto a = createVault(name + "a", c.uuid, c.team);
        auto b = createVault(name + "b", c.uuid, c.team);
        exec(*b, "INSERT INTO password_history(uuid,password,created_at,domain,deleted,extra,updated_at) "
                 "VALUES('" +
                     uid(30) + "',x'" + sealForVault(*b, "pw", uid(30)) + "',1,'d',0,'',5)");
        exec(*b,
             "CREATE TABLE IF NOT EXISTS logs(uuid TEXT NOT NULL , team_id TEXT NOT NULL DEFAULT 'local', "
             "vault_uuid TEXT NOT NULL, event TEXT, event_data TEXT,event_time INTEGER);");
        exec(*b, "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
                 "VALUES('L','T1','v','e','',1)");
        merge(a, b, folder(name + "a"));
        EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM password_history"), c.history ? 1 : 0);
        EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM sqlite_master WHERE name='logs'") == 1 &&
                      queryInt(*a, "SELECT count(*) FROM logs") == 1,
                  c.logs);
    }
}

// A keyed table whose write into the first vault fails reports the failure
// and does not write the second vault either; the other tables still merge.
TEST_F(TeamVaultMergeTest, AFailedKeyedWriteFailsTheTableAndStopsTheOtherSide) {
    auto a = createVault("a", "team-primary", "T1");
    auto b = createVault("b", "team-primary", "T1");
    for (Vault* vault : {a.get(), b.get()})
        exec(*vault, kUploadStatus);
    exec(*a, "INSERT INTO vp_upload_status VALUES('S1','VA','a',0,5,0)");
    exec(*a,
         "CREATE TRIGGER refuse BEFORE INSERT ON vp_upload_status BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec(*b, "INSERT INTO vp_upload_status VALUES('S1','VB','b',0,5,0)");
    exec(*b, "INSERT INTO category(uuid,title,icon,updated_at,deleted,extra) VALUES('C9','c','i',5,0,'')");

    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_NE(result["real_sync_result"].get<int>() & Synchronizer::kFailed, 0);
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM vp_upload_status WHERE vault_uuid='VB'"), 0);
    EXPECT_EQ(queryInt(*b, "SELECT count(*) FROM vp_upload_status WHERE vault_uuid='VA'"), 0);
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM category WHERE uuid='C9'"), 1);
}

// A user key whose newer copy does not open is not written over the other
// vault's good copy.
TEST_F(TeamVaultMergeTest, AUserKeyThatDoesNotOpenKeepsTheOtherCopy) {
    auto a = createVault("a", "team-primary", "T1");
    auto b = createVault("b", "team-primary", "T1");
    for (Vault* vault : {a.get(), b.get()})
        exec(*vault, kUserKeys);
    exec(*a, "INSERT INTO user_keys VALUES('S1','private_key',x'" +
                 sealForVault(*a, "good", a->getIdentityUuid()) + "',10,0)");
    exec(*b, "INSERT INTO user_keys VALUES('S1','private_key',x'00112233445566778899aabbccddeeff0011',20,0)");
    merge(a, b, folder("a"));
    EXPECT_EQ(opened(*a, "SELECT lower(hex(value)) FROM user_keys WHERE key='private_key'"), "good");
    EXPECT_EQ(queryInt(*a, "SELECT updated_at FROM user_keys"), 10);
}
