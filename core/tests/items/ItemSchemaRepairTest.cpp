#include "support/ItemTestVault.h"

#include "items/ItemManager.h"
#include "security/Crypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using namespace Ovelin;
using namespace Ovelin::Testing;

namespace {

const char* kItemA = "11111111-1111-4111-8111-111111111111";
const char* kItemB = "22222222-2222-4222-8222-222222222222";
const char* kItemDeleted = "33333333-3333-4333-8333-333333333333";
const char* kItemNoKey = "44444444-4444-4444-8444-444444444444";

// Rewrites the item tables of a fresh vault in the shape an early release
// left them: no item.updated_at, no non-compliance columns, plain histories,
// the first folder-link trigger, and no history guard.
class ItemSchemaRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = Crypto::randomBytes(44);
        vault.exec("DROP TABLE item; DROP TABLE itemfield; DELETE FROM versions;");
        vault.exec(
            "CREATE TABLE item(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT NULL,created_at "
            "INTEGER,meta_updated_at INTEGER,field_updated_at INTEGER,title TEXT,subtitle TEXT,note "
            "TEXT,icon "
            "TEXT,favorite INTEGER DEFAULT 0,trashed INTEGER DEFAULT 0,archived INTEGER DEFAULT 0,deleted "
            "INTEGER "
            "DEFAULT 0,auto_submit INTEGER DEFAULT 1,form_data TEXT DEFAULT '',category TEXT,template "
            "TEXT,wearable INTEGER DEFAULT 0,usage_count INTEGER DEFAULT 0,last_used INTEGER,key BLOB,extra "
            "TEXT "
            "DEFAULT '')");
        vault.exec(
            "CREATE TABLE itemfield(ID INTEGER PRIMARY KEY AUTOINCREMENT,item_uuid TEXT,item_field_uid "
            "INTEGER,label TEXT,value TEXT,deleted INTEGER,sensitive INTEGER,historical INTEGER,type "
            "TEXT,form_id "
            "TEXT,updated_at INTEGER,value_updated_at INTEGER,orde INTEGER,wearable INTEGER,history "
            "TEXT,initial "
            "TEXT,hash TEXT,strength INTEGER DEFAULT -1,algo_version INTEGER DEFAULT 0,expiry INTEGER "
            "DEFAULT "
            "0,excluded INTEGER DEFAULT 0,pwned_check_time INTEGER DEFAULT 0,extra TEXT DEFAULT '', "
            "UNIQUE(item_uuid,item_field_uid) ON CONFLICT REPLACE)");
        vault.exec("DROP TRIGGER IF EXISTS tgr_folder_item_update_on_delete_item_v1");
        vault.exec("CREATE TRIGGER tgr_folder_item_update_on_delete_item AFTER UPDATE ON item BEGIN UPDATE "
                   "folder_items "
                   "SET deleted = 1; END");
        addItem(kItemA, 100, 0, true);
        addItem(kItemB, 200, 0, true);
        addItem(kItemDeleted, 300, 1, true);
        addItem(kItemNoKey, 400, 0, false);
    }

    void addItem(const char* uuid, int metaUpdated, int deleted, bool withKey) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(
            vault.db(),
            "insert into item(uuid,created_at,meta_updated_at,field_updated_at,title,deleted,key,"
            "category,template) values(?,?,?,?,?,?,?,'login','login.default')",
            -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 2, metaUpdated);
        sqlite3_bind_int(statement, 3, metaUpdated);
        sqlite3_bind_int(statement, 4, metaUpdated);
        sqlite3_bind_text(statement, 5, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 6, deleted);
        if (withKey)
            sqlite3_bind_blob(statement, 7, key->data, key->length, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    void addField(const char* uuid, int uid, const std::string& history, int deleted = 0, int expiry = 0,
                  int excluded = 0) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(
            vault.db(),
            "insert into itemfield(item_uuid,item_field_uid,label,value,deleted,type,history,expiry,"
            "excluded,orde,updated_at,value_updated_at) values(?,?,'','',?,'password',?,?,?,1,50,50)",
            -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 2, uid);
        sqlite3_bind_int(statement, 3, deleted);
        sqlite3_bind_text(statement, 4, history.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 5, expiry);
        sqlite3_bind_int64(statement, 6, excluded);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    std::string history(const char* uuid, int uid) {
        return vault.scalar(std::string("select history from itemfield where item_uuid='") + uuid +
                            "' and item_field_uid=" + std::to_string(uid));
    }

    std::string open(const std::string& hex, const char* uuid) {
        auto sealed = SecureMemory::ByteArray::fromHex(hex.c_str(), hex.size(), false);
        auto plain = Crypto::decrypt(sealed->data, sealed->length, key->data, key->length, uuid, false);
        return plain && plain->length > 0 ? plain->toString() : "<does not open>";
    }

    ItemTestVault vault;
    std::unique_ptr<SecureMemory::ByteArray> key;
};

TEST_F(ItemSchemaRepairTest, CreateTablesBringsAnOldDatabaseUpToDateOnce) {
    addField(kItemA, 12,
             R"([{"value":"plain-one","updated_at":10},{"value":"kept","updated_at":11,"encrypted":false},)"
             R"({"value":"","updated_at":12}])");
    addField(kItemA, 13, R"([{"value":"bad","updated_at":10}, 42])");
    addField(kItemB, 12, R"({"value":"not-an-array","updated_at":5})");
    addField(kItemNoKey, 12, R"([{"value":"no-key","updated_at":10}])");
    addField(kItemDeleted, 12, R"([{"value":"deleted-field","updated_at":10}])", 1);

    ItemManager manager(&vault.vault());
    EXPECT_TRUE(manager.createTables());

    EXPECT_EQ(vault.scalarInt("select count(*) from pragma_table_info('item') where name='updated_at'"), 1);
    for (const char* uuid : {kItemA, kItemB, kItemDeleted, kItemNoKey})
        EXPECT_EQ(vault.scalarInt(std::string("select updated_at - meta_updated_at from item where uuid='") +
                                  uuid + "'"),
                  0)
            << uuid;
    EXPECT_EQ(vault.scalarInt("select updated_at from item where uuid='" + std::string(kItemDeleted) + "'"),
              300);
    EXPECT_EQ(vault.scalarInt(
                  "select count(*) from pragma_table_info('itemfield') where name like 'non_compliant%'"),
              2);
    EXPECT_EQ(manager.getVersionForKey("itemfield-history"), 2);

    auto encrypted = nlohmann::json::parse(history(kItemA, 12));
    ASSERT_EQ(encrypted.size(), 3u);
    EXPECT_TRUE(encrypted[0]["encrypted"].get<bool>());
    EXPECT_EQ(open(encrypted[0]["value"], kItemA), "plain-one");
    EXPECT_EQ(open(encrypted[1]["value"], kItemA), "kept");
    EXPECT_FALSE(encrypted[2].value("encrypted", false)) << "an empty value cannot be sealed and stays plain";
    // A history holding a number is left for the user to see, as stored.
    EXPECT_EQ(history(kItemA, 13), R"([{"value":"bad","updated_at":10}, 42])");
    EXPECT_EQ(history(kItemB, 12), R"({"value":"not-an-array","updated_at":5})");
    EXPECT_EQ(history(kItemNoKey, 12), R"([{"value":"no-key","updated_at":10}])");
    EXPECT_EQ(history(kItemDeleted, 12), R"([{"value":"deleted-field","updated_at":10}])");

    // The guard stops a second run from touching anything.
    vault.exec(
        std::string(
            "update itemfield set history='[{\"value\":\"later\",\"updated_at\":1}]' where item_uuid='") +
        kItemNoKey + "'");
    vault.exec(std::string("update item set key=x'") + std::string(88, 'a') + "' where uuid='" + kItemNoKey +
               "'");
    ItemManager again(&vault.vault());
    EXPECT_TRUE(again.createTables());
    EXPECT_EQ(history(kItemNoKey, 12), R"([{"value":"later","updated_at":1}])");
}

TEST_F(ItemSchemaRepairTest, DuplicateHistoryEntriesAreMergedAndBadEntriesSkipped) {
    ItemManager manager(&vault.vault());
    ASSERT_TRUE(manager.createTables());
    EXPECT_FALSE(manager.fixDuplicatesInItemfieldHistory()) << "nothing to rewrite yet";
    vault.exec("update versions set verison_value=2");
    addField(
        kItemA, 12,
        R"([{"value":"b","updated_at":20,"encrypted":true},{"value":"a","updated_at":10,"encrypted":true},)"
        R"({"value":"b","updated_at":20,"encrypted":true},{"value":"a","updated_at":30,"encrypted":true}])");
    // One element of the wrong kind must not stop the vault from opening.
    addField(kItemB, 12, R"([{"value":"x","updated_at":"yesterday"},{"value":"y","updated_at":7},"junk"])");
    addField(kItemDeleted, 12, R"([{"value":"d","updated_at":1},{"value":"d","updated_at":1}])", 1);

    EXPECT_TRUE(manager.fixDuplicatesInItemfieldHistory());
    auto merged = nlohmann::json::parse(history(kItemA, 12));
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0]["updated_at"], 10);
    EXPECT_EQ(merged[1]["value"], "b");
    EXPECT_EQ(merged[2]["updated_at"], 30);
    EXPECT_EQ(nlohmann::json::parse(history(kItemB, 12)),
              nlohmann::json::parse(R"([{"value":"y","updated_at":7,"encrypted":false}])"));
    EXPECT_EQ(nlohmann::json::parse(history(kItemDeleted, 12)).size(), 1u);
}

TEST_F(ItemSchemaRepairTest, SyncSwappedExpiryAndExclusionAreSwappedBack) {
    ItemManager manager(&vault.vault());
    ASSERT_TRUE(manager.createTables());
    struct Case {
        int uid;
        int expiry;
        int excluded;
        int wantExpiry;
        int wantExcluded;
    };
    const Case cases[] = {
        {20, 1, 0, 0, 1},           // excluded flag landed in expiry
        {21, 0, 864000, 864000, 0}, // ten-day expiry landed in excluded
        {22, 0, 0, 0, 0},           // nothing to do
        {23, 864000, 1, 864000, 1}, // already right
    };
    for (const auto& c : cases)
        addField(kItemA, c.uid, "", 0, c.expiry, c.excluded);
    EXPECT_TRUE(manager.fixSyncSwappedFields());
    for (const auto& c : cases) {
        const std::string where = std::string(" from itemfield where item_uuid='") + kItemA +
                                  "' and item_field_uid=" + std::to_string(c.uid);
        EXPECT_EQ(vault.scalarInt("select expiry" + where), c.wantExpiry) << c.uid;
        EXPECT_EQ(vault.scalarInt("select excluded" + where), c.wantExcluded) << c.uid;
    }
}

TEST_F(ItemSchemaRepairTest, TheFolderLinkTriggerIsReplaced) {
    ItemManager manager(&vault.vault());
    ASSERT_TRUE(manager.createTables());
    vault.exec(std::string("insert into folder_items(folder_uuid,item_uuid,deleted) values('f','") + kItemA +
               "',0)");
    vault.exec(std::string("insert into folder_items(folder_uuid,item_uuid,deleted) values('f','") + kItemB +
               "',0)");
    EXPECT_TRUE(manager.fixDropBuggedFolderItemsTrigger());
    EXPECT_TRUE(manager.createTriggerForUpdateFolderItemsOnItemDelete());
    EXPECT_EQ(vault.scalarInt(
                  "select count(*) from sqlite_master where name='tgr_folder_item_update_on_delete_item'"),
              0);
    vault.exec(std::string("update item set title='x' where uuid='") + kItemA + "'");
    vault.exec(std::string("update item set deleted=0 where uuid='") + kItemA + "'");
    EXPECT_EQ(vault.scalarInt("select sum(deleted) from folder_items"), 0);
    vault.exec(std::string("update item set deleted=1 where uuid='") + kItemA + "'");
    EXPECT_EQ(
        vault.scalarInt(std::string("select deleted from folder_items where item_uuid='") + kItemA + "'"), 1);
    EXPECT_EQ(
        vault.scalarInt(std::string("select deleted from folder_items where item_uuid='") + kItemB + "'"), 0);
}

TEST_F(ItemSchemaRepairTest, OneTimeDataRepairs) {
    ItemManager manager(&vault.vault());
    ASSERT_TRUE(manager.createTables());
    // Damaged times.
    vault.exec(std::string("update item set created_at=0, field_updated_at=-5 where uuid='") + kItemB + "'");
    addField(kItemB, 12, "");
    addField(kItemB, 13, "");
    vault.exec(std::string("update itemfield set updated_at=0 where item_uuid='") + kItemB +
               "' and item_field_uid=12");
    EXPECT_TRUE(manager.updateInvalidTimeStampItem());
    EXPECT_TRUE(manager.updateInvalidTimeStampItemField());
    EXPECT_EQ(vault.scalarInt(std::string("select created_at from item where uuid='") + kItemB + "'"), 200);
    EXPECT_EQ(vault.scalarInt(std::string("select field_updated_at from item where uuid='") + kItemB + "'"),
              200);
    EXPECT_EQ(vault.scalarInt(std::string("select count(*) from itemfield where item_uuid='") + kItemB +
                              "' and updated_at=200 and value_updated_at=200"),
              2);

    // Live fields under a deleted item.
    addField(kItemDeleted, 12, "[]");
    addField(kItemA, 14, "[]");
    EXPECT_TRUE(manager.fixItemfieldsForDeletedItems());
    EXPECT_EQ(
        vault.scalarInt(std::string("select deleted from itemfield where item_uuid='") + kItemDeleted + "'"),
        1);
    EXPECT_EQ(vault.scalarInt(std::string("select deleted from itemfield where item_uuid='") + kItemA +
                              "' and item_field_uid=14"),
              0);

    // Web-form fields of items without form data.
    addField(kItemA, 4001, "");
    addField(kItemA, 4999, "");
    addField(kItemB, 4500, "");
    vault.exec(std::string("update item set form_data='{}' where uuid='") + kItemB + "'");
    EXPECT_EQ(manager.getDeletedWebformItems(), std::vector<std::string>{kItemA});
    EXPECT_TRUE(manager.fixDeletedWebFormFields());
    EXPECT_EQ(vault.scalarInt(std::string("select deleted from itemfield where item_uuid='") + kItemA +
                              "' and item_field_uid=4001"),
              1);
    EXPECT_EQ(vault.scalarInt(std::string("select deleted from itemfield where item_uuid='") + kItemA +
                              "' and item_field_uid=4999"),
              0);
    EXPECT_EQ(vault.scalarInt(std::string("select deleted from itemfield where item_uuid='") + kItemB +
                              "' and item_field_uid=4500"),
              0);
}

TEST_F(ItemSchemaRepairTest, IdentitySubtitlesAreMadeAgain) {
    ItemManager manager(&vault.vault());
    ASSERT_TRUE(manager.createTables());
    vault.exec(
        std::string("update item set category='identity', template='identity.default', subtitle='stale' "
                    "where uuid='") +
        kItemA + "'");
    vault.exec(
        std::string("insert into itemfield(item_uuid,item_field_uid,label,value,deleted,type,form_id,orde) "
                    "values('") +
        kItemA + "',130,'','Ann',0,'text','firstname',1),('" + kItemA +
        "',132,'','Lee',0,'text','lastname',2)");
    EXPECT_TRUE(manager.refreshIdentitySubtitles());
    EXPECT_EQ(vault.scalar(std::string("select subtitle from item where uuid='") + kItemA + "'"), "Ann Lee");
}

TEST_F(ItemSchemaRepairTest, ReopeningTheVaultRunsTheUpgrades) {
    addField(kItemA, 12, R"([{"value":"plain-one","updated_at":10}])");
    vault.reopen();
    EXPECT_EQ(vault.scalarInt("select count(*) from pragma_table_info('item') where name='updated_at'"), 1);
    // The count of user items reads its own index, which old vaults get on opening.
    EXPECT_EQ(vault.scalarInt("select count(*) from sqlite_master where type='index' and "
                              "name='item_active_title_index'"),
              1);
    EXPECT_EQ(vault.items().getActiveItemCount(), 3);
    EXPECT_EQ(
        vault.scalarInt("select count(*) from pragma_table_info('itemfield') where name='non_compliant'"), 1);
    auto encrypted = nlohmann::json::parse(history(kItemA, 12));
    EXPECT_EQ(open(encrypted[0]["value"], kItemA), "plain-one");
    auto item = vault.items().getItemForUuid(kItemA);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->fields.size(), 1u);
    ASSERT_EQ(item->fields[0]->history.size(), 1u);
    EXPECT_STREQ(item->fields[0]->history[0]->value->c_str(), "plain-one");
}

} // namespace
