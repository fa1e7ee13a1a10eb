#include "support/PasskeyVaultFixture.h"

#include "passkeys/KeyInfo.h"
#include "vault/SqlStatement.h"

#include <algorithm>
#include <map>

using namespace Ovelin;
using OvelinTest::PasskeyVaultFixture;

namespace {

std::string publicDer(const PassKey& passkey) {
    const auto der = passkey.keyPair->toDer();
    return std::string(der.begin(), der.end());
}

std::string bytesOf(const std::unique_ptr<SecureMemory::ByteArray>& bytes) {
    return bytes ? bytes->toString() : std::string("<null>");
}

} // namespace

class PasskeyManagerTest : public PasskeyVaultFixture {
protected:
    void SetUp() override {
        PasskeyVaultFixture::SetUp();
        addItem(*vault, A);
        addItem(*vault, B);
    }

    std::int64_t rowInt(const std::string& column, const std::string& uuid) {
        return queryInt(*vault, "SELECT " + column + " FROM passkeys WHERE uuid='" + uuid + "'");
    }

    const std::string A = uid(1);
    const std::string B = uid(2);
};

TEST_F(PasskeyManagerTest, StoresSealedPasskeyAndReadsItBackWhole) {
    PasskeyField record = field("pk-1", A, "example.com", "user-1", 1000, true);
    record.passkey->associatedDomains = {"a.example", "b.example"};
    record.passkey->signCounter = 7;
    const std::string credentialId = record.passkey->credentialIdText();
    ASSERT_TRUE(passkeys().addPasskey(record));

    // Nothing secret is in the clear in the table.
    for (const char* column : {"private_key", "hmac_secret_with_uv", "hmac_secret_without_uv"}) {
        const std::string stored = queryText(*vault, std::string("SELECT ") + column + " FROM passkeys");
        EXPECT_FALSE(stored.empty()) << column;
        EXPECT_EQ(stored.find("PRIVATE KEY"), std::string::npos) << column;
    }
    EXPECT_EQ(queryText(*vault, "SELECT credential_id FROM passkeys"), credentialId);
    EXPECT_EQ(queryText(*vault, "SELECT associated_domains FROM passkeys"), "'a.example','b.example'");

    auto byUuid = passkeys().getPasskey("pk-1");
    auto byCredential = passkeys().getPasskeyWithCredId(credentialId);
    for (const PassKey* read : {byUuid.get(), byCredential.get()}) {
        ASSERT_TRUE(read);
        EXPECT_EQ(read->credentialIdText(), credentialId);
        EXPECT_EQ(read->relyingPartyId, "example.com");
        EXPECT_EQ(read->userHandle, "user-1");
        EXPECT_EQ(read->userDisplayName, "Ann Example");
        EXPECT_EQ(read->signCounter, 7);
        EXPECT_EQ(read->keyAlgorithm, -7);
        EXPECT_EQ(read->type, "public-key");
        ASSERT_TRUE(read->keyPair);
        EXPECT_EQ(publicDer(*read), publicDer(*record.passkey));
        EXPECT_EQ(bytesOf(read->hmacSecretWithUv), bytesOf(record.passkey->hmacSecretWithUv));
        EXPECT_EQ(bytesOf(read->hmacSecretWithoutUv), bytesOf(record.passkey->hmacSecretWithoutUv));
        EXPECT_EQ(read->associatedDomains, (std::vector<std::string>{"'a.example'", "'b.example'"}));
    }

    auto whole = passkeys().getPasskeyFields("pk-1");
    ASSERT_TRUE(whole && whole->passkey);
    EXPECT_EQ(whole->item_uuid, A);
    EXPECT_EQ(whole->label, "Passkey");
    EXPECT_EQ(whole->created_platform, "linux");
    EXPECT_EQ(whole->created_device, "desk");
    EXPECT_EQ(whole->created_app_version, "1.0");
    EXPECT_EQ(whole->last_used_device, "laptop");
    EXPECT_EQ(whole->last_used_time, 1005);
    EXPECT_EQ(whole->created_at, 1000);
    EXPECT_EQ(whole->updated_at, 1010);
    EXPECT_EQ(whole->extra1 + whole->extra2 + whole->extra3, "x1x2x3");
    EXPECT_EQ(publicDer(*whole->passkey), publicDer(*record.passkey));
    EXPECT_EQ(bytesOf(whole->passkey->hmacSecretWithUv), bytesOf(record.passkey->hmacSecretWithUv));

    EXPECT_EQ(passkeys().getPasskeyItemUUID(credentialId), std::make_pair(std::string("pk-1"), A));
    EXPECT_EQ(passkeys().getPasskeyItemUUID("unknown"), std::make_pair(std::string(), std::string()));
}

TEST_F(PasskeyManagerTest, SecretsAreStoredOnlyAsAPair) {
    struct Case {
        const char* name;
        bool withUv;
        bool withoutUv;
    };
    const Case cases[] = {{"both", true, true},
                          {"only-with-uv", true, false},
                          {"only-without-uv", false, true},
                          {"none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasskeyField record = field(c.name, A, "example.com", c.name, 1000, true);
        if (!c.withUv)
            record.passkey->hmacSecretWithUv.reset();
        if (!c.withoutUv)
            record.passkey->hmacSecretWithoutUv.reset();
        ASSERT_TRUE(passkeys().addPasskey(record));
        const bool pair = c.withUv && c.withoutUv;
        const std::string where = std::string(" FROM passkeys WHERE uuid='") + c.name + "'";
        EXPECT_EQ(queryInt(*vault, "SELECT hmac_secret_with_uv IS NULL" + where), pair ? 0 : 1);
        EXPECT_EQ(queryInt(*vault, "SELECT hmac_secret_without_uv IS NULL" + where), pair ? 0 : 1);
        auto read = passkeys().getPasskey(c.name);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->hmacSecretWithUv != nullptr, pair);
        EXPECT_EQ(read->hmacSecretWithoutUv != nullptr, pair);
        ASSERT_TRUE(read->keyPair) << "the key is stored whatever the secrets";
    }
}

TEST_F(PasskeyManagerTest, RefusedWritesLeaveTheTableAsItWas) {
    // No item, so no key to seal with.
    EXPECT_FALSE(passkeys().addPasskey(field("orphan", uid(99))));
    // No private key to store.
    PasskeyField keyless = field("keyless", A);
    keyless.passkey->keyPair.reset();
    EXPECT_FALSE(passkeys().addPasskey(keyless));
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 0);

    // The record's own deleted flag is not written: a stored passkey is live.
    PasskeyField flagged = field("pk-1", A);
    flagged.deleted = true;
    ASSERT_TRUE(passkeys().addPasskey(flagged));
    EXPECT_EQ(rowInt("deleted", "pk-1"), 0);
    EXPECT_EQ(rowInt("trashed", "pk-1"), 0);

    // The uuid is unique.
    EXPECT_FALSE(passkeys().addPasskey(field("pk-1", B)));
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 1);

    // A read-only vault takes no writes, and the changes say so.
    vault->setReadOnly(true);
    EXPECT_FALSE(passkeys().addPasskey(field("pk-2", A)));
    EXPECT_FALSE(passkeys().updatePasskeyLabel("Work", "pk-1"));
    EXPECT_FALSE(passkeys().trashPasskey("pk-1"));
    EXPECT_FALSE(passkeys().deletePassKey("pk-1"));
    EXPECT_FALSE(passkeys().deletePasskeyFieldsForItems({A}));
    EXPECT_FALSE(passkeys().deleteAllPasskeys());
    vault->setReadOnly(false);
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 1);
    EXPECT_EQ(queryText(*vault, "SELECT label FROM passkeys"), "Passkey");
    EXPECT_EQ(rowInt("deleted", "pk-1") + rowInt("trashed", "pk-1"), 0);
}

TEST_F(PasskeyManagerTest, SavesANewCredentialWithItsCreationDetails) {
    auto passkey = PassKey::create("shop.example", "Shop", "u-9", "Bo");
    passkey->generateHmacSecrets();
    KeyInfo info;
    info.uuid = "pk-new";
    info.label = "Work key";
    info.createdPlatform = "linux";
    info.createdDevice = "desk";
    info.createdAppVersion = "2.1";
    ASSERT_TRUE(passkeys().savePasskey(*passkey, info, B));

    auto whole = passkeys().getPasskeyFields("pk-new");
    ASSERT_TRUE(whole && whole->passkey);
    EXPECT_EQ(whole->item_uuid, B);
    EXPECT_EQ(whole->label, "Work key");
    EXPECT_EQ(whole->created_platform, "linux");
    EXPECT_EQ(whole->created_device, "desk");
    EXPECT_EQ(whole->last_used_device, "desk");
    EXPECT_EQ(whole->created_app_version, "2.1");
    EXPECT_GT(whole->created_at, 1600000000);
    EXPECT_EQ(whole->extra1 + whole->extra2 + whole->extra3, "");
    EXPECT_EQ(publicDer(*whole->passkey), publicDer(*passkey));
    EXPECT_EQ(bytesOf(whole->passkey->hmacSecretWithoutUv), bytesOf(passkey->hmacSecretWithoutUv));

    EXPECT_FALSE(passkeys().savePasskey(*passkey, info, uid(99))) << "no item, no key";
}

TEST_F(PasskeyManagerTest, ListsAnItemsLivePasskeysNewestFirst) {
    ASSERT_TRUE(passkeys().addPasskey(field("old", A, "a.example", "u1", 100)));
    ASSERT_TRUE(passkeys().addPasskey(field("new", A, "a.example", "u2", 300)));
    ASSERT_TRUE(passkeys().addPasskey(field("mid", A, "a.example", "u3", 200)));
    ASSERT_TRUE(passkeys().addPasskey(field("gone", A, "a.example", "u4", 400)));
    ASSERT_TRUE(passkeys().addPasskey(field("binned", A, "a.example", "u5", 500)));
    ASSERT_TRUE(passkeys().addPasskey(field("other", B, "b.example", "u6", 600)));
    ASSERT_TRUE(passkeys().deletePassKey("gone"));
    ASSERT_TRUE(passkeys().trashPasskey("binned"));

    std::vector<std::string> order;
    for (const auto& meta : passkeys().getPasskeysMetaForItem(A))
        order.push_back(meta.uuid);
    EXPECT_EQ(order, (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(passkeys().getPasskeyCountForItem(A), 3);
    EXPECT_EQ(passkeys().getPasskeyFieldsForItem(A).size(), 3u);
    EXPECT_EQ(passkeys().getPasskeyCountForItem(uid(99)), 0);

    const PasskeyMeta meta = passkeys().getPasskeyMeta("mid");
    EXPECT_EQ(meta.label, "Passkey");
    EXPECT_EQ(meta.relying_party_id, "a.example");
    EXPECT_EQ(meta.relying_party_name, "Example");
    EXPECT_EQ(meta.user_handle, "u3");
    EXPECT_EQ(meta.user_display_name, "Ann Example");
    EXPECT_EQ(meta.created_platform + meta.created_device + meta.created_app_version, "linuxdesk1.0");
    EXPECT_EQ(meta.created_at, 200);

    for (const char* hidden : {"gone", "binned", "unknown"}) {
        const PasskeyMeta none = passkeys().getPasskeyMeta(hidden);
        EXPECT_TRUE(none.uuid.empty() && none.label.empty() && none.relying_party_id.empty()) << hidden;
        EXPECT_EQ(none.counter, 0);
        EXPECT_EQ(none.created_at, 0);
    }
}

TEST_F(PasskeyManagerTest, RelabelTrashAndDeleteKeepTheRow) {
    PasskeyField record = field("pk-1", A);
    const std::string credentialId = record.passkey->credentialIdText();
    ASSERT_TRUE(passkeys().addPasskey(record));
    ASSERT_TRUE(passkeys().addPasskey(field("pk-2", A)));

    // Relabelling to the same text still counts as a change.
    ASSERT_TRUE(exec(*vault, "UPDATE passkeys SET updated_at = 5"));
    ASSERT_TRUE(passkeys().updatePasskeyLabel("Passkey", "pk-1"));
    EXPECT_GT(rowInt("updated_at", "pk-1"), 5);
    ASSERT_TRUE(passkeys().updatePasskeyLabel("Work", "pk-1"));
    EXPECT_EQ(passkeys().getPasskeyMeta("pk-1").label, "Work");

    ASSERT_TRUE(passkeys().deletePassKey("pk-1"));
    EXPECT_FALSE(passkeys().getPasskey("pk-1"));
    EXPECT_FALSE(passkeys().getPasskeyFields("pk-1"));
    EXPECT_TRUE(passkeys().getPasskeyMeta("pk-1").uuid.empty());
    EXPECT_FALSE(passkeys().getPasskeyWithCredId(credentialId));
    EXPECT_EQ(passkeys().getPasskeyItemUUID(credentialId), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(rowInt("deleted", "pk-1"), 1);
    EXPECT_EQ(rowInt("length(private_key)", "pk-1"), 0) << "the key is gone, the row stays";
    EXPECT_GT(rowInt("updated_at", "pk-1"), 5);

    ASSERT_TRUE(passkeys().trashPasskey("pk-2"));
    EXPECT_FALSE(passkeys().getPasskey("pk-2"));
    EXPECT_EQ(rowInt("trashed", "pk-2"), 1);
    EXPECT_GT(rowInt("length(private_key)", "pk-2"), 0) << "a trashed passkey keeps its key";
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 2);
}

TEST_F(PasskeyManagerTest, DeletesThePasskeysOfListedItemsOnly) {
    ASSERT_TRUE(passkeys().addPasskey(field("a1", A)));
    ASSERT_TRUE(passkeys().addPasskey(field("a2", A)));
    ASSERT_TRUE(passkeys().addPasskey(field("b1", B)));

    EXPECT_TRUE(passkeys().deletePasskeyFieldsForItems({}));
    // Texts that look like SQL are compared as values.
    EXPECT_TRUE(passkeys().deletePasskeyFieldsForItems({"x' OR '1'='1", "') OR 1=1 --"}));
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys WHERE deleted = 1"), 0);

    // A long list is split into several statements; every listed item's
    // passkeys end deleted.
    std::vector<std::string> many;
    for (int i = 100; i < 1300; ++i)
        many.push_back(uid(i));
    many.push_back(A);
    EXPECT_TRUE(passkeys().deletePasskeyFieldsForItems(many));
    EXPECT_EQ(passkeys().getPasskeyCountForItem(A), 0);
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys WHERE item_uuid='" + A +
                                   "' AND deleted = 1 AND length(private_key) = 0"),
              2);
    EXPECT_EQ(passkeys().getPasskeyCountForItem(B), 1);
}

TEST_F(PasskeyManagerTest, LookupsFollowTheStateOfTheItem) {
    const std::string archived = uid(3), trashed = uid(4), deleted = uid(5);
    for (const auto& uuid : {archived, trashed, deleted})
        addItem(*vault, uuid);
    struct Stored {
        std::string uuid;
        std::string item;
        std::string relyingParty;
        std::string associated;
    };
    const Stored stored[] = {
        {"live", A, "login.example.com", ""},  {"assoc", B, "other.net", "shop.example.com"},
        {"arch", archived, "example.com", ""}, {"trash", trashed, "example.com", ""},
        {"del", deleted, "example.com", ""},   {"second", A, "www.example.com", ""},
        {"binned", B, "example.com", ""}};
    std::map<std::string, std::string> credentialIds;
    for (const auto& s : stored) {
        PasskeyField record = field(s.uuid, s.item, s.relyingParty);
        if (!s.associated.empty())
            record.passkey->associatedDomains = {s.associated};
        credentialIds[s.uuid] = record.passkey->credentialIdText();
        ASSERT_TRUE(passkeys().addPasskey(record));
    }
    ASSERT_TRUE(passkeys().trashPasskey("binned"));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET archived = 1 WHERE uuid='" + archived + "'"));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET trashed = 1 WHERE uuid='" + trashed + "'"));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET deleted = 1 WHERE uuid='" + deleted + "'"));

    // Signing in needs an active item; locating a credential accepts an archived one.
    EXPECT_TRUE(passkeys().getPasskeyWithCredId(credentialIds["live"]));
    EXPECT_FALSE(passkeys().getPasskeyWithCredId(credentialIds["arch"]));
    EXPECT_EQ(passkeys().getPasskeyItemUUID(credentialIds["arch"]).second, archived);
    for (const char* hidden : {"trash", "del", "binned"}) {
        EXPECT_FALSE(passkeys().getPasskeyWithCredId(credentialIds[hidden])) << hidden;
        EXPECT_TRUE(passkeys().getPasskeyItemUUID(credentialIds[hidden]).first.empty()) << hidden;
    }
    // By uuid only the passkey row counts.
    EXPECT_TRUE(passkeys().getPasskey("trash"));

    struct DomainCase {
        const char* domain;
        std::vector<std::string> items;
    };
    const DomainCase cases[] = {
        {"example.com", {A, B}}, {"EXAMPLE.com", {A, B}}, {"shop.example", {B}}, {"login", {A}}, {"", {A, B}},
        {"nowhere.org", {}}};
    for (const auto& c : cases) {
        auto found = passkeys().getPasskeyItemUUIDsForDomain(c.domain);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.items) << "domain '" << c.domain << "'";
    }
}

TEST_F(PasskeyManagerTest, KeyThatDoesNotOpenLeavesThePasskeyWithoutIt) {
    ASSERT_TRUE(passkeys().addPasskey(field("pk-1", A, "example.com", "u", 1000, true)));
    // Sealed for another item: the additional data no longer matches.
    ASSERT_TRUE(exec(*vault, "UPDATE passkeys SET item_uuid='" + B + "'"));
    auto read = passkeys().getPasskey("pk-1");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->keyPair);
    EXPECT_FALSE(read->hmacSecretWithUv);
    EXPECT_EQ(read->relyingPartyId, "example.com");
    EXPECT_THROW(read->sign({1, 2, 3}), std::exception);
}

TEST_F(PasskeyManagerTest, CreateTableAddsTheSecretColumnsToOlderTables) {
    const std::string olderTable =
        "CREATE TABLE passkeys(uuid TEXT NOT NULL UNIQUE , item_uuid TEXT NOT NULL, label TEXT DEFAULT "
        "'',credential_id TEXT NOT NULL,relying_party_id TEXT NOT NULL,relying_party_name TEXT,user_handle "
        "TEXT "
        "NOT NULL,user_display_name TEXT,private_key BLOB NOT NULL,key_algorithm INTEGER NOT NULL,type "
        "TEXT,counter INTEGER DEFAULT 0,associated_domains TEXT DEFAULT '',created_platform TEXT NOT "
        "NULL,created_device TEXT NOT NULL ,created_app_version TEXT DEFAULT '',last_used_device TEXT "
        "DEFAULT "
        "'',last_used_time INTEGER,created_at INTEGER,updated_at INTEGER,trashed INTEGER DEFAULT 0,deleted "
        "INTEGER DEFAULT 0,extra1 TEXT DEFAULT '',extra2 TEXT DEFAULT '',extra3 TEXT DEFAULT ''";
    struct Case {
        const char* name;
        std::string extraColumns;
    };
    const Case cases[] = {{"neither", ""},
                          {"only-with-uv", ", hmac_secret_with_uv BLOB"},
                          {"only-without-uv", ", hmac_secret_without_uv BLOB"},
                          {"both", ", hmac_secret_with_uv BLOB, hmac_secret_without_uv BLOB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec(*vault, "DROP TABLE passkeys"));
        ASSERT_TRUE(exec(*vault, olderTable + c.extraColumns + ")"));
        EXPECT_TRUE(passkeys().createTable());
        for (const char* column : {"hmac_secret_with_uv", "hmac_secret_without_uv"})
            EXPECT_EQ(queryInt(*vault, std::string("SELECT COUNT(*) FROM pragma_table_info('passkeys') WHERE "
                                                   "name='") +
                                           column + "'"),
                      1)
                << column;
        ASSERT_TRUE(passkeys().addPasskey(field(std::string("pk-") + c.name, A, "e.com", "u", 1, true)));
        EXPECT_TRUE(passkeys().getPasskey(std::string("pk-") + c.name)->hmacSecretWithUv);
    }
}

TEST_F(PasskeyManagerTest, VaultMakesTheTableOnOpenAndEmptiesItWithItsData) {
    ASSERT_TRUE(passkeys().addPasskey(field("pk-1", A)));
    // A vault file from before passkeys: the table is made when it opens.
    ASSERT_TRUE(exec(*vault, "DROP TABLE passkeys"));
    vault->close();
    vault = reload("primary");
    ASSERT_EQ(vault->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    ASSERT_TRUE(vault->passkeyManager());
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 0);
    ASSERT_TRUE(passkeys().addPasskey(field("pk-2", A)));
    ASSERT_TRUE(passkeys().addPasskey(field("pk-3", B)));

    vault->deleteAll();
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 0);
}

TEST_F(PasskeyManagerTest, EmptyingTheTrashDeletesThePasskeysOfTrashedItems) {
    ASSERT_TRUE(passkeys().addPasskey(field("in-trash", A)));
    ASSERT_TRUE(passkeys().addPasskey(field("kept", B)));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET trashed = 1 WHERE uuid='" + A + "'"));

    vault->setDirty(1, false);
    ASSERT_TRUE(vault->emptyTrash());
    EXPECT_EQ(vault->getDirtyMask() & 0x100006u, 0x100006u);
    EXPECT_EQ(rowInt("deleted", "in-trash"), 1);
    EXPECT_EQ(rowInt("length(private_key)", "in-trash"), 0);
    EXPECT_EQ(rowInt("deleted", "kept"), 0);
    EXPECT_TRUE(passkeys().getPasskey("kept"));
}
