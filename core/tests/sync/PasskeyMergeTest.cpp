// Passkeys merge by their update time, the use counter travels to the side
// with the lower count, and the secrets are sealed again for the receiving
// vault's copy of the item key.
#include "support/SyncFixture.h"

#include "items/ItemSql.h"
#include "security/Crypto.h"
#include "sync/Synchronizer.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <sqlite3.h>

using namespace Ovelin;
using OvelinTest::SyncFixture;

namespace {

const char* const kPasskeys =
    "CREATE TABLE IF NOT EXISTS passkeys(uuid TEXT NOT NULL UNIQUE , item_uuid TEXT NOT NULL, label TEXT "
    "DEFAULT "
    "'',credential_id TEXT NOT NULL,relying_party_id TEXT NOT NULL,relying_party_name TEXT,user_handle TEXT "
    "NOT "
    "NULL,user_display_name TEXT,private_key BLOB NOT NULL,key_algorithm INTEGER NOT NULL,type TEXT,counter "
    "INTEGER DEFAULT 0,associated_domains TEXT DEFAULT '',created_platform TEXT NOT NULL,created_device TEXT "
    "NOT "
    "NULL ,created_app_version TEXT DEFAULT '',last_used_device TEXT DEFAULT '',last_used_time INTEGER "
    "DEFAULT "
    "(strftime('%s','now')),created_at INTEGER DEFAULT (strftime('%s','now')),updated_at INTEGER DEFAULT "
    "(strftime('%s','now')),trashed INTEGER DEFAULT 0,deleted INTEGER DEFAULT 0,extra1 TEXT DEFAULT "
    "'',extra2 TEXT "
    "DEFAULT '',extra3 TEXT DEFAULT '', hmac_secret_with_uv BLOB DEFAULT NULL, hmac_secret_without_uv BLOB "
    "DEFAULT NULL, PRIMARY KEY(uuid,credential_id));";

} // namespace

class PasskeyMergeTest : public SyncFixture {
protected:
    static std::unique_ptr<SecureMemory::ByteArray> itemKey(Vault& vault, const std::string& item) {
        std::unique_ptr<SecureMemory::ByteArray> key;
        vault.executeRead([&](sqlite3* db) {
            SqlStatement select(db, "select key from item where uuid=?");
            select.bind(1, item);
            if (select.step())
                key = std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0));
        });
        return key;
    }
    static std::string seal(Vault& vault, const std::string& item, const std::string& plain) {
        auto key = itemKey(vault, item);
        auto sealed = Crypto::encrypt(plain.data(), plain.size(), key->data,
                                      static_cast<std::uint64_t>(key->length), item.c_str());
        return hex(sealed->toString());
    }
    static std::string open(Vault& vault, const std::string& item, const std::string& column) {
        auto key = itemKey(vault, item);
        std::string text = "<none>";
        vault.executeRead([&](sqlite3* db) {
            SqlStatement select(db, "SELECT " + column + " FROM passkeys");
            if (!select.step() || select.blobLength(0) <= 0)
                return;
            auto plain =
                Crypto::decrypt(select.blobData(0), static_cast<std::uint64_t>(select.blobLength(0)),
                                key->data, static_cast<std::uint64_t>(key->length), item.c_str(), false);
            text = plain && plain->length > 0 ? plain->toString() : "<does not open>";
        });
        return text;
    }
    static std::string row(Vault& vault, const std::string& item, int updated, int counter,
                           const std::string& device) {
        return "INSERT INTO "
               "passkeys(uuid,item_uuid,label,credential_id,relying_party_id,user_handle,private_key,"
               "key_algorithm,counter,created_platform,created_device,last_used_device,last_used_time,"
               "updated_at,"
               "hmac_secret_with_uv) VALUES('PK','" +
               item + "','Passkey','cred','example.com','user',x'" + seal(vault, item, "private-key") +
               "',-7," + std::to_string(counter) + ",'linux','dev','" + device + "'," +
               std::to_string(100 + counter) + "," + std::to_string(updated) + ",x'" +
               seal(vault, item, "prf") + "')";
    }
};

TEST_F(PasskeyMergeTest, NewerRowWinsAndTheHigherCounterTravels) {
    struct Case {
        const char* what;
        int firstUpdated, firstCounter; // 0: no passkey on that side
        int secondUpdated, secondCounter;
        int code;
        std::string first; // "counter/last_used_device/label-source" afterwards
        std::string second;
    };
    const Case cases[] = {
        {"only in the second vault", 0, 0, 10, 4, 5, "4/second", "4/second"},
        {"equal times, first counter lower", 10, 3, 10, 5, 5, "5/second", "5/second"},
        {"first newer with the lower counter", 20, 2, 10, 7, 9, "7/second", "7/second"},
        {"second newer with the lower counter", 10, 7, 20, 2, 5, "7/first", "2/second"},
        {"equal rows", 10, 3, 10, 3, 1, "3/first", "3/second"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "pk" + std::to_string(n++);
        const std::string X = uid(1);
        auto a = createVault(name + "a");
        addLogin(*a, X, "Site", "pw");
        exec(*a, kPasskeys);
        auto b = copyVault(*a, name + "b");
        if (c.firstUpdated)
            exec(*a, row(*a, X, c.firstUpdated, c.firstCounter, "first"));
        exec(*b, row(*b, X, c.secondUpdated, c.secondCounter, "second"));
        const nlohmann::json result = merge(a, b, folder(name + "a"));
        EXPECT_EQ(result["real_sync_result"], c.code) << result.dump();
        const std::string sql = "SELECT counter||'/'||last_used_device FROM passkeys";
        EXPECT_EQ(queryText(*a, sql), c.first);
        EXPECT_EQ(queryText(*b, sql), c.second);
        for (Vault* vault : {a.get(), b.get()}) {
            EXPECT_EQ(open(*vault, X, "private_key"), "private-key");
            EXPECT_EQ(open(*vault, X, "hmac_secret_with_uv"), "prf");
            EXPECT_EQ(queryText(*vault, "SELECT typeof(hmac_secret_without_uv) FROM passkeys"), "null");
        }
    }
}

// A passkey whose private key does not open with its item's key is never
// written over the other vault's copy.
TEST_F(PasskeyMergeTest, APasskeyWhoseSecretDoesNotOpenIsNotCopied) {
    const std::string X = uid(1);
    auto a = createVault("a");
    addLogin(*a, X, "Site", "pw");
    exec(*a, kPasskeys);
    auto b = copyVault(*a, "b");
    exec(*a, row(*a, X, 10, 1, "first"));
    exec(*b, row(*b, X, 20, 2, "second"));
    exec(*b, "UPDATE passkeys SET private_key=x'00112233445566778899aabbccddeeff00'");
    merge(a, b, folder("a"));
    EXPECT_EQ(open(*a, X, "private_key"), "private-key");
    EXPECT_EQ(queryText(*a, "SELECT counter||'/'||last_used_device FROM passkeys"), "1/first");
}
