#include "support/ItemTestVault.h"

#include "items/ItemManager.h"
#include "items/ItemStoreServices.h"
#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

using namespace Ovelin;
using namespace Ovelin::Testing;

namespace {

std::string sha1Hex(const std::string& text) {
    auto digest = Crypto::sha1(text.data(), text.size(), false);
    return SecureMemory::ByteArray::toHex(digest.get());
}

class ItemStoreTest : public ::testing::Test {
protected:
    void TearDown() override { ItemStoreServices::reset(); }

    std::unique_ptr<SecureMemory::ByteArray> rawKey(const std::string& uuid) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(vault.db(), "select key from item where uuid=?", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        std::unique_ptr<SecureMemory::ByteArray> key;
        if (sqlite3_step(statement) == SQLITE_ROW)
            key = std::make_unique<SecureMemory::ByteArray>(sqlite3_column_blob(statement, 0),
                                                            sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        return key;
    }

    std::string openStored(const std::string& hex, const SecureMemory::ByteArray& key,
                           const std::string& uuid) {
        auto sealed = SecureMemory::ByteArray::fromHex(hex.c_str(), hex.size(), false);
        auto plain = Crypto::decrypt(sealed->data, sealed->length, key.data, key.length, uuid.c_str(), false);
        return plain && plain->length > 0 ? plain->toString() : std::string("<does not open>");
    }

    ItemTestVault vault;
};

TEST_F(ItemStoreTest, NewVaultHasTheWholeSchema) {
    for (const char* column : {"updated_at", "extra", "key"})
        EXPECT_EQ(vault.scalarInt(std::string("select count(*) from pragma_table_info('item') where name='") +
                                  column + "'"),
                  1)
            << column;
    for (const char* column : {"non_compliant_check_time", "non_compliant", "pwned_check_time"})
        EXPECT_EQ(
            vault.scalarInt(std::string("select count(*) from pragma_table_info('itemfield') where name='") +
                            column + "'"),
            1)
            << column;
    EXPECT_EQ(vault.scalarInt("select count(*) from sqlite_master where name='itemfield_type_index'"), 1);
    EXPECT_EQ(vault.items().getVersionForKey("itemfield-history"), 2);
    EXPECT_EQ(vault.items().getVersionForKey("no-such-key"), -1);
    EXPECT_TRUE(vault.items().setVersionForKey("fav_force_update", 1));
    EXPECT_TRUE(vault.items().setVersionForKey("fav_force_update", 3));
    EXPECT_EQ(vault.items().getVersionForKey("fav_force_update"), 3);
    EXPECT_EQ(vault.scalarInt("select count(*) from versions where verison_key='fav_force_update'"), 1);
    EXPECT_TRUE(vault.items().createTables()) << "a second run finds everything in place";
}

TEST_F(ItemStoreTest, PasswordsAndHistoryAreSealedUnderTheItemKey) {
    auto item = makeLogin("Mail", "ann@example.com", "Tr0ub4dor&3xyz", "https://mail.example.com");
    item->fields[1]->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("older"), 900));
    item->fields[1]->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("old-secret"), 1000));
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));

    auto key = rawKey(uuid);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->length, 44);
    const std::string stored =
        vault.scalar("select value from itemfield where item_uuid='" + uuid + "' and item_field_uid=12");
    EXPECT_NE(stored, "Tr0ub4dor&3xyz");
    EXPECT_EQ(openStored(stored, *key, uuid), "Tr0ub4dor&3xyz");
    EXPECT_EQ(vault.scalar("select hash from itemfield where item_uuid='" + uuid + "' and item_field_uid=12"),
              sha1Hex("Tr0ub4dor&3xyz"));
    EXPECT_EQ(
        vault.scalar("select initial from itemfield where item_uuid='" + uuid + "' and item_field_uid=12"),
        "Tr");
    EXPECT_GE(vault.scalarInt("select strength from itemfield where item_uuid='" + uuid +
                              "' and item_field_uid=12"),
              0);
    // Plain fields stay readable but are hashed too.
    EXPECT_EQ(
        vault.scalar("select value from itemfield where item_uuid='" + uuid + "' and item_field_uid=11"),
        "ann@example.com");
    EXPECT_EQ(vault.scalar("select hash from itemfield where item_uuid='" + uuid + "' and item_field_uid=11"),
              sha1Hex("ann@example.com"));
    EXPECT_EQ(vault.scalarInt("select strength from itemfield where item_uuid='" + uuid +
                              "' and item_field_uid=11"),
              -1);

    auto history = nlohmann::json::parse(
        vault.scalar("select history from itemfield where item_uuid='" + uuid + "' and item_field_uid=12"));
    ASSERT_EQ(history.size(), 2u);
    for (const auto& entry : history) {
        EXPECT_TRUE(entry["encrypted"].get<bool>());
        EXPECT_NE(openStored(entry["value"], *key, uuid), "<does not open>");
    }
    // A different item uuid as additional data does not open the value.
    EXPECT_EQ(openStored(stored, *key, generateUuid()), "<does not open>");

    // Nothing readable reaches the files of the vault folder.
    for (const auto& entry : std::filesystem::directory_iterator(vault.folder())) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("ann@example.com"), std::string::npos) << entry.path();
    }

    auto read = vault.items().getItemForUuid(uuid);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->fields.size(), 3u);
    EXPECT_STREQ(read->fields[1]->value->c_str(), "Tr0ub4dor&3xyz");
    ASSERT_EQ(read->fields[1]->history.size(), 2u);
    EXPECT_STREQ(read->fields[1]->history[0]->value->c_str(), "old-secret");
    EXPECT_EQ(read->fields[1]->history[1]->updated_at, 900);
    EXPECT_EQ(read->title, "Mail");
    EXPECT_EQ(read->subtitle, "ann@example.com");
}

TEST_F(ItemStoreTest, ADamagedPasswordReadsEmptyAndTheRestOfTheItemSurvives) {
    auto item = makeLogin("Bank", "bob", "s3cret-value", "https://bank.example");
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    vault.exec("update itemfield set value='00ff00ff00ff00ff00ff00ff00ff00ff00ff' where item_uuid='" + uuid +
               "' and item_field_uid=12");
    auto read = vault.items().getItemForUuid(uuid);
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->fields[1]->value->c_str(), "");
    EXPECT_STREQ(read->fields[0]->value->c_str(), "bob");
    EXPECT_EQ(vault.items().getValueForPlainFieldOfItem(12, uuid), "00ff00ff00ff00ff00ff00ff00ff00ff00ff");
}

TEST_F(ItemStoreTest, AFailedFieldWriteLeavesNothingOfTheItem) {
    auto item = makeLogin("Refused", "carol", "pw-carol-123", "https://refused.example");
    const std::string uuid = item->uuid;
    // The third field's insert is refused by the database.
    vault.exec("CREATE TRIGGER refuse_url BEFORE INSERT ON itemfield WHEN NEW.type='url' BEGIN SELECT "
               "RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(vault.items().addItem(item));
    EXPECT_EQ(vault.scalarInt("select count(*) from item where uuid='" + uuid + "'"), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where item_uuid='" + uuid + "'"), 0);

    std::vector<std::unique_ptr<Item>> batch;
    batch.push_back(makeLogin("One", "u1", "p1-aaaa", "https://one.example"));
    batch.push_back(makeLogin("Two", "u2", "p2-bbbb", "https://two.example"));
    EXPECT_FALSE(vault.items().addItems(batch));
    EXPECT_EQ(vault.scalarInt("select count(*) from item"), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield"), 0);

    vault.exec("DROP TRIGGER refuse_url");
    EXPECT_TRUE(vault.items().addItems(batch));
    EXPECT_EQ(vault.scalarInt("select count(*) from item"), 2);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield"), 6);
}

TEST_F(ItemStoreTest, AddItemsWithARepeatedUuidStoresNone) {
    std::vector<std::unique_ptr<Item>> batch;
    batch.push_back(makeLogin("First", "u1", "p1-aaaa", "https://one.example"));
    batch.push_back(makeLogin("Second", "u2", "p2-bbbb", "https://two.example"));
    batch[1]->setUuid(batch[0]->uuid);
    EXPECT_FALSE(vault.items().addItems(batch));
    EXPECT_EQ(vault.scalarInt("select count(*) from item"), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield"), 0);
}

TEST_F(ItemStoreTest, UpdateItemWritesModifiedFieldsAndRollsBackOnFailure) {
    auto item = makeLogin("Shop", "dave", "first-pass-77", "https://shop.example");
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    const std::int64_t storedCreated =
        vault.scalarInt("select created_at from item where uuid='" + uuid + "'");

    auto read = vault.items().getItemForUuid(uuid);
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    read->title = "Shop renamed";
    read->setFieldValueByUid("second-pass-88", 12, now);
    // A change in memory without the modified mark is not written.
    read->fields[0]->setValue(SecureMemory::makeSecureString("not-written"));
    ASSERT_TRUE(vault.items().updateItem(read));

    auto again = vault.items().getItemForUuid(uuid);
    EXPECT_EQ(again->title, "Shop renamed");
    EXPECT_STREQ(again->fields[1]->value->c_str(), "second-pass-88");
    ASSERT_EQ(again->fields[1]->history.size(), 1u);
    EXPECT_STREQ(again->fields[1]->history[0]->value->c_str(), "first-pass-77");
    EXPECT_STREQ(again->fields[0]->value->c_str(), "dave");
    EXPECT_EQ(vault.scalarInt("select created_at from item where uuid='" + uuid + "'"), storedCreated);

    vault.exec(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON itemfield WHEN NEW.item_field_uid=13 BEGIN SELECT "
        "RAISE(ABORT,'refused'); END");
    again->title = "Must not stick";
    again->setFieldValueByUid("third-pass-99", 12, now + 1);
    again->setFieldValueByUid("https://other.example", 13, now + 1);
    EXPECT_FALSE(vault.items().updateItem(again));
    auto unchanged = vault.items().getItemForUuid(uuid);
    EXPECT_EQ(unchanged->title, "Shop renamed");
    EXPECT_STREQ(unchanged->fields[1]->value->c_str(), "second-pass-88");
}

TEST_F(ItemStoreTest, StrengthAndBreachStateFollowTheValue) {
    ItemStoreServices::install(
        {[](const secure_string&, const std::vector<std::string>&, const std::string&, bool) {
             return PasswordScore{3, false};
         },
         {},
         {}});
    auto item = makeLogin("Breached", "erin", "hunter2-hunter2", "https://site.example");
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    const std::string where = " from itemfield where item_uuid='" + uuid + "' and item_field_uid=12";
    EXPECT_EQ(vault.scalarInt("select strength" + where), 3);

    const std::string hash = sha1Hex("hunter2-hunter2");
    EXPECT_EQ(vault.items().updateItemPwnResult({{hash, true}, {sha1Hex("erin"), false}}), 1)
        << "only the rows marked pwned are counted";
    EXPECT_EQ(vault.scalarInt("select strength" + where), -2);
    EXPECT_GT(vault.scalarInt("select pwned_check_time from itemfield where item_uuid='" + uuid +
                              "' and item_field_uid=11"),
              0)
        << "a clean hash gets its check time";
    EXPECT_EQ(vault.items().updateItemPwnResult({{sha1Hex("nobody"), false}}), 0);
    EXPECT_EQ(vault.items().getPwnedPasswordFieldCount(), 1);

    // A save that does not change the password keeps the breach mark.
    auto read = vault.items().getItemForUuid(uuid);
    read->fields[1]->modified = true;
    const std::int64_t checked = read->fields[1]->getPwnedCheckTime();
    ASSERT_TRUE(vault.items().updateItem(read));
    EXPECT_EQ(vault.scalarInt("select strength" + where), -2);
    EXPECT_EQ(vault.scalarInt("select pwned_check_time" + where), checked);

    // A new password is rated again and must be checked again.
    read = vault.items().getItemForUuid(uuid);
    read->setFieldValueByUid("a-brand-new-one", 12, static_cast<std::int64_t>(currentTimeSeconds()));
    ASSERT_TRUE(vault.items().updateItem(read));
    EXPECT_EQ(vault.scalarInt("select strength" + where), 3);
    EXPECT_EQ(vault.scalarInt("select pwned_check_time" + where), 0);
}

TEST_F(ItemStoreTest, StoredFormOfSpecialFields) {
    auto item = makeLogin("Forms", "frank", "", "https://forms.example");
    const std::string uuid = item->uuid;
    auto deleted = makeField(uuid, 14, "password", "gone-but-hashed", 4);
    deleted->deleted = 1;
    item->fields.push_back(std::move(deleted));
    auto vaultPassword = makeField(uuid, 15, "ccTxnpassword", "vault-pw", 5);
    vaultPassword->isVaultPassword = true;
    item->fields.push_back(std::move(vaultPassword));
    ASSERT_TRUE(vault.items().addItem(item));
    auto column = [&](const char* name, int uid) {
        return vault.scalar(std::string("select ") + name + " from itemfield where item_uuid='" + uuid +
                            "' and item_field_uid=" + std::to_string(uid));
    };
    EXPECT_EQ(column("value", 12), "");
    EXPECT_EQ(column("hash", 12), "");
    EXPECT_EQ(column("initial", 12), "");
    EXPECT_EQ(column("strength", 12), "-1");
    EXPECT_EQ(column("value", 14), "");
    EXPECT_EQ(column("hash", 14), sha1Hex("gone-but-hashed"));
    EXPECT_EQ(column("initial", 14), "");
    EXPECT_EQ(column("strength", 14), "-1");
    EXPECT_NE(column("value", 15), "vault-pw");
    EXPECT_EQ(column("initial", 15), "va");
    EXPECT_EQ(column("extra", 15), "{\"is_vault_password\":true}");
    EXPECT_EQ(column("extra", 11), "");
    EXPECT_EQ(column("history", 11), "");
    EXPECT_EQ(column("algo_version", 11), "1");
    auto read = vault.items().getItemForUuid(uuid);
    EXPECT_TRUE(read->findFieldByUid(15)->isVaultPassword);
    EXPECT_STREQ(read->findFieldByUid(15)->value->c_str(), "vault-pw");
}

TEST_F(ItemStoreTest, TimesAreSixtyFourBit) {
    auto item = makeLogin("Future", "gina", "pw-future-1", "https://future.example");
    const std::int64_t late = 4102444800LL; // 2100-01-01
    item->created_at = item->meta_updated_at = item->field_updated_at = late;
    item->last_used = late + 5;
    for (auto& field : item->fields)
        field->updated_at = field->value_updated_at = late + 1;
    item->fields[1]->expiry = late;
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    auto read = vault.items().getItemForUuid(uuid);
    EXPECT_EQ(read->created_at, late);
    EXPECT_EQ(read->meta_updated_at, late);
    EXPECT_EQ(read->field_updated_at, late);
    EXPECT_EQ(read->last_used, late + 5);
    EXPECT_EQ(read->fields[1]->value_updated_at, late + 1);
    EXPECT_EQ(read->fields[1]->expiry, late);
    EXPECT_EQ(vault.items().getItemMetaForUuid(uuid)->created_at, late);
}

TEST_F(ItemStoreTest, AReadOnlyVaultRefusesEveryWrite) {
    auto item = makeLogin("Kept", "hal", "pw-kept-123", "https://kept.example");
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    vault.vault().setReadOnly(true);
    ASSERT_TRUE(vault.vault().isReadOnly());
    EXPECT_FALSE(vault.items().addItem(makeLogin("New", "x", "y-pw-1234", "https://new.example")));
    auto read = vault.items().getItemForUuid(uuid);
    read->title = "changed";
    EXPECT_FALSE(vault.items().updateItem(read));
    EXPECT_FALSE(vault.items().deleteItemsWithUUID({uuid}));
    EXPECT_FALSE(vault.items().setItemAttribute({uuid}, "favorite", 1));
    EXPECT_FALSE(vault.items().deletedAllTrashedItems());
    vault.vault().setReadOnly(false);
    EXPECT_EQ(vault.items().getItemCount(), 1);
    EXPECT_EQ(vault.items().getItemForUuid(uuid)->title, "Kept");
    EXPECT_EQ(vault.items().getFavoriteItemCount(), 0);
}

TEST_F(ItemStoreTest, SoftDeletionLeavesTombstonesAndMarksFolderLinks) {
    auto kept = makeLogin("Kept", "ivy", "pw-ivy-1234", "https://ivy.example");
    auto gone = makeLogin("Gone", "jack", "pw-jack-123", "https://jack.example");
    const std::string keptUuid = kept->uuid, goneUuid = gone->uuid;
    ASSERT_TRUE(vault.items().addItem(kept));
    ASSERT_TRUE(vault.items().addItem(gone));
    vault.exec("insert into folder_items(folder_uuid,item_uuid,deleted) values('f1','" + goneUuid + "',0)");
    vault.exec("insert into folder_items(folder_uuid,item_uuid,deleted) values('f1','" + keptUuid + "',0)");
    vault.exec("update item set updated_at=1, meta_updated_at=1 where uuid='" + goneUuid + "'");
    ASSERT_TRUE(vault.items().fixDropBuggedFolderItemsTrigger());
    ASSERT_TRUE(vault.items().createTriggerForUpdateFolderItemsOnItemDelete());

    ASSERT_TRUE(vault.items().deleteItemsWithUUID({goneUuid}));
    EXPECT_EQ(vault.scalarInt("select deleted from item where uuid='" + goneUuid + "'"), 1);
    EXPECT_EQ(vault.scalar("select note || icon from item where uuid='" + goneUuid + "'"), "");
    EXPECT_EQ(vault.scalarInt("select length(key) from item where uuid='" + goneUuid + "'"), 0);
    EXPECT_GT(vault.scalarInt("select updated_at from item where uuid='" + goneUuid + "'"), 1);
    EXPECT_EQ(vault.scalar("select title from item where uuid='" + goneUuid + "'"), "Gone");
    EXPECT_EQ(vault.scalarInt(
                  "select count(*) from itemfield where item_uuid='" + goneUuid +
                  "' and deleted=1 and value='' and hash='' and label='' and strength=-1 and expiry=-1"),
              3);
    EXPECT_EQ(vault.scalarInt("select deleted from folder_items where item_uuid='" + goneUuid + "'"), 1);
    EXPECT_EQ(vault.scalarInt("select deleted from folder_items where item_uuid='" + keptUuid + "'"), 0);
    EXPECT_FALSE(vault.items().getItemForUuid(goneUuid));
    EXPECT_TRUE(vault.items().getItemMetaForUuid(goneUuid));
    EXPECT_EQ(vault.items().getItemCount(), 1);
    EXPECT_TRUE(vault.items().deleteItemsWithUUID({}));
    EXPECT_TRUE(vault.items().fixItemfieldsForDeletedItems());

    ASSERT_TRUE(vault.items().deleteRowsForItemUUID(goneUuid));
    EXPECT_EQ(vault.scalarInt("select count(*) from item where uuid='" + goneUuid + "'"), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where item_uuid='" + goneUuid + "'"), 0);
}

TEST_F(ItemStoreTest, EmptyingTheTrashTouchesOnlyTrashedItems) {
    std::vector<std::string> uuids;
    for (int i = 0; i < 3; ++i) {
        auto item =
            makeLogin("T" + std::to_string(i), "u", "pw-trash-" + std::to_string(i), "https://t.example");
        uuids.push_back(item->uuid);
        ASSERT_TRUE(vault.items().addItem(item));
    }
    ASSERT_TRUE(vault.items().setItemAttribute({uuids[0], uuids[1]}, "trashed", 1));
    ASSERT_TRUE(vault.items().setItemAttribute({uuids[1]}, "archived", 1));
    EXPECT_EQ(vault.items().getTrashedItemCount(), 2);
    ASSERT_TRUE(vault.items().deletedAllTrashedItems());
    EXPECT_EQ(vault.scalarInt("select count(*) from item where deleted=1 and trashed=1"), 2);
    EXPECT_EQ(vault.scalarInt("select deleted from item where uuid='" + uuids[2] + "'"), 0);
    EXPECT_TRUE(vault.items().getTrashedItemUUIDs().empty());
    EXPECT_TRUE(vault.items().deletedAllTrashedItems());
    EXPECT_EQ(vault.items().getItemCount(), 1);
}

TEST_F(ItemStoreTest, LongUuidListsBindEveryValue) {
    std::vector<std::unique_ptr<Item>> batch;
    std::vector<std::string> uuids;
    for (int i = 0; i < 600; ++i) {
        batch.push_back(makeLogin("Bulk " + std::to_string(i), "user" + std::to_string(i),
                                  "pw-bulk-" + std::to_string(i),
                                  "https://bulk" + std::to_string(i) + ".example"));
        uuids.push_back(batch.back()->uuid);
    }
    ASSERT_TRUE(vault.items().addItems(batch));
    EXPECT_EQ(vault.items().getActiveItemMetasForUuids(uuids, true).size(), 600u);
    EXPECT_EQ(vault.items().getItemCountExcluding(uuids), 0);
    ASSERT_TRUE(vault.items().setItemAttribute(uuids, "favorite", 1));
    EXPECT_EQ(vault.items().getFavoriteItemCount(), 600);
    std::vector<std::int32_t> uids;
    for (int uid = 1; uid <= 400; ++uid)
        uids.push_back(uid);
    EXPECT_EQ(vault.items().getItemFieldsForUids(uuids[0], uids).size(), 3u);
    ASSERT_TRUE(vault.items().deleteItemsWithUUID(uuids));
    EXPECT_EQ(vault.items().getItemCount(), 0);
}

// More uuids than one statement can bind (SQLite stops at 32766): the store
// works through them in slices and still treats the list as one.
TEST_F(ItemStoreTest, ListsLongerThanOneStatementCanBind) {
    constexpr int count = 33000;
    vault.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
               std::to_string(count) +
               ") INSERT INTO item(uuid,title,created_at,meta_updated_at,field_updated_at,category,template) "
               "SELECT printf('%08x-0000-4000-8000-%012x', i, i), 'Bulk ' || i, 1, 1, 1, 'login', "
               "'login.default' FROM n");
    vault.exec(
        "insert into itemfield(item_uuid,item_field_uid,type,value,deleted,orde) select uuid,11,'username',"
        "'u',0,1 from item");
    std::vector<std::string> uuids;
    for (int i = 1; i <= count; ++i) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-%012x", i, i);
        uuids.push_back(uuid);
    }
    EXPECT_EQ(vault.items().getActiveItemMetasForUuids(uuids, true).size(), std::size_t{count});
    ASSERT_TRUE(vault.items().setItemAttribute(uuids, "favorite", 1));
    EXPECT_EQ(vault.items().getFavoriteItemCount(), count);
    ASSERT_TRUE(vault.items().setItemCategory(uuids, "misc"));
    EXPECT_EQ(vault.items().getCategoryItemCount("misc"), count);
    ASSERT_TRUE(vault.items().updateExcludeItemsFromAudit(uuids, 1));
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where excluded=1"), count);

    // A search within a long list keeps to the list.
    const std::vector<std::string> within(uuids.begin() + 1, uuids.end());
    for (int mode : {0, 1}) {
        const auto hits = vault.items().searchItems("bulk", mode, false, within, true, 0, 0, false);
        EXPECT_EQ(hits.size(), std::size_t{count - 1}) << "mode " << mode;
        EXPECT_FALSE(std::binary_search(hits.begin(), hits.end(), uuids[0])) << "mode " << mode;
    }

    // A refused slice undoes the slices before it.
    vault.exec("CREATE TRIGGER refuse_last BEFORE UPDATE ON item WHEN OLD.title='Bulk " +
               std::to_string(count) + "' BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(vault.items().setItemAttribute(uuids, "favorite", 0));
    EXPECT_EQ(vault.items().getFavoriteItemCount(), count);
    EXPECT_FALSE(vault.items().deleteItemsWithUUID(uuids));
    EXPECT_EQ(vault.items().getItemCount(), count);
    vault.exec("DROP TRIGGER refuse_last");
    ASSERT_TRUE(vault.items().deleteItemsWithUUID(uuids));
    EXPECT_EQ(vault.items().getItemCount(), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where deleted=0"), 0);
}

TEST_F(ItemStoreTest, SingleItemReadsAndTheirLimits) {
    auto item = makeLogin("Reads", "kim", "pw-reads-12", "https://reads.example");
    const std::string uuid = item->uuid;
    item->fields.push_back(makeField(uuid, 20, "totp", "", 4));
    item->fields.push_back(makeField(uuid, 21, "totp", "JBSWY3DPEHPK3PXP", 5));
    item->fields.push_back(makeField(uuid, 22, "text", "custom", 6));
    auto deletedTotp = makeField(uuid, 23, "totp", "DELETEDSECRET", 0);
    deletedTotp->deleted = 1;
    item->fields.push_back(std::move(deletedTotp));
    item->fields[3]->wearable = 1;
    ASSERT_TRUE(vault.items().addItem(item));

    auto totp = vault.items().getFirstFieldOfTypeInItem("totp", uuid);
    ASSERT_TRUE(totp);
    EXPECT_EQ(totp->item_field_uid, 21);
    auto autofill = vault.items().getItemForUuidForAutofill(uuid);
    ASSERT_TRUE(autofill);
    std::vector<std::string> types;
    for (const auto& field : autofill->fields)
        types.push_back(field->type);
    EXPECT_EQ(types, (std::vector<std::string>{"totp", "username", "password", "url", "totp", "totp"}));
    auto wearable = vault.items().getItemForWearable(uuid);
    ASSERT_EQ(wearable->fields.size(), 1u);
    EXPECT_EQ(wearable->fields[0]->item_field_uid, 20);
    EXPECT_EQ(vault.items().getItemFieldsForUids(uuid, {23, 12}).size(), 2u);
    EXPECT_TRUE(vault.items().getItemFieldsForUids(uuid, {}).empty());
    EXPECT_TRUE(vault.items().getItemFieldsForUids("", {12}).empty());

    auto passwords = vault.items().getPasswordFieldsInItem(uuid);
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_STREQ(passwords[0]->value->c_str(), "pw-reads-12");
    ASSERT_TRUE(vault.items().setItemAttribute({uuid}, "trashed", 1));
    EXPECT_TRUE(vault.items().getPasswordFieldsInItem(uuid).empty());
    EXPECT_TRUE(vault.items().getItemForUuid(uuid)) << "trashed items are still read";
    EXPECT_FALSE(vault.items().getItemForUuid(""));
    EXPECT_FALSE(vault.items().getItemForUuid(generateUuid()));

    ASSERT_TRUE(vault.items().updateFormDataForItem("{\"form\":1}", uuid));
    EXPECT_EQ(std::string(vault.items().getFormDataForItem(uuid).c_str()), "{\"form\":1}");
}

TEST_F(ItemStoreTest, AttributeSettersAndTheirGuards) {
    auto item = makeLogin("Attrs", "lee", "pw-attrs-12", "https://attrs.example");
    const std::string uuid = item->uuid;
    ASSERT_TRUE(vault.items().addItem(item));
    EXPECT_FALSE(vault.items().setItemAttribute({}, "favorite", 1));
    EXPECT_EQ(vault.items().getLastError(), "Error: UUID list can not be empty.");
    EXPECT_FALSE(vault.items().increaseUsageCountOfItemUUID(""));
    EXPECT_EQ(vault.items().getLastError(), "Error: UUID can not be empty.");
    EXPECT_FALSE(vault.items().setItemAttribute({uuid}, "title", 1)) << "only the three flag columns";

    ASSERT_TRUE(vault.items().increaseUsageCountOfItemUUID(uuid));
    ASSERT_TRUE(vault.items().increaseUsageCountOfItemUUID(uuid));
    EXPECT_EQ(vault.items().getItemMetaForUuid(uuid)->usage_count, 2);
    EXPECT_EQ(vault.items().getMostUsedItemMetas().size(), 1u);
    ASSERT_TRUE(vault.items().setItemAutosubmit(uuid, 0));
    EXPECT_EQ(vault.items().getItemMetaForUuid(uuid)->auto_submit, 0);
    ASSERT_TRUE(vault.items().setItemCategory({uuid}, "misc"));
    EXPECT_EQ(vault.items().getCategoryItemCount("misc"), 1);

    ASSERT_TRUE(vault.items().setItemWearable(uuid, 1, {11, 13}));
    EXPECT_EQ(vault.items().getWearableItemCount(), 1);
    EXPECT_EQ(vault.scalarInt("select sum(wearable) from itemfield where item_uuid='" + uuid + "'"), 2);
    vault.exec(
        "CREATE TRIGGER refuse_wear BEFORE UPDATE OF wearable ON itemfield WHEN NEW.wearable=1 BEGIN SELECT "
        "RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(vault.items().setItemWearable(uuid, 1, {12}));
    EXPECT_EQ(vault.scalarInt("select sum(wearable) from itemfield where item_uuid='" + uuid + "'"), 2)
        << "the cleared marks came back with the rollback";
    EXPECT_FALSE(vault.items().getLastError().empty());
}

// Every write of several statements is all or nothing: a refused step rolls
// back what the earlier steps did and the write reports failure.
TEST_F(ItemStoreTest, ARefusedStepUndoesTheWholeWrite) {
    std::vector<std::string> uuids;
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
        auto item = makeLogin(title, "user", std::string("pw-") + title, "https://steps.example");
        uuids.push_back(item->uuid);
        ASSERT_TRUE(vault.items().addItem(item));
    }
    ASSERT_TRUE(vault.items().setItemAttribute({uuids[0], uuids[1]}, "trashed", 1));
    auto renamed = [&](const std::string& uuid, const std::string& title) {
        auto item = vault.items().getItemForUuid(uuid);
        item->title = title;
        return item;
    };
    auto untouched = [&] {
        EXPECT_EQ(vault.scalarInt("select count(*) from item where deleted=0 and length(key)=44"), 3);
        EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where deleted=0 and value!=''"), 9);
        EXPECT_EQ(vault.scalar("select group_concat(title, ',') from (select title from item order by ID)"),
                  "Alpha,Beta,Gamma");
    };
    struct Case {
        const char* name;
        const char* refuse; // the WHEN clause and table of the refusing trigger
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"deleting items, field tombstones refused", "UPDATE ON itemfield WHEN NEW.deleted=1",
         [&] { return vault.items().deleteItemsWithUUID({uuids[2]}); }},
        {"deleting items, item tombstone refused", "UPDATE ON item WHEN NEW.deleted=1",
         [&] { return vault.items().deleteItemsWithUUID({uuids[2]}); }},
        {"emptying the trash, field tombstones refused", "UPDATE ON itemfield WHEN NEW.deleted=1",
         [&] { return vault.items().deletedAllTrashedItems(); }},
        {"emptying the trash, item tombstone refused", "UPDATE ON item WHEN NEW.deleted=1",
         [&] { return vault.items().deletedAllTrashedItems(); }},
        {"updating items, the second row refused", "UPDATE ON item WHEN NEW.title='Refused'",
         [&] {
             std::vector<std::unique_ptr<Item>> items;
             items.push_back(renamed(uuids[0], "Renamed"));
             items.push_back(renamed(uuids[1], "Refused"));
             return vault.items().updateItems(items);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault.exec(std::string("CREATE TRIGGER refuse_step BEFORE ") + c.refuse +
                   " BEGIN SELECT RAISE(ABORT,'refused'); END");
        EXPECT_FALSE(c.write());
        untouched();
        vault.exec("DROP TRIGGER refuse_step");
    }
    // The same writes succeed once nothing refuses them.
    EXPECT_TRUE(vault.items().deleteItemsWithUUID({uuids[2]}));
    EXPECT_TRUE(vault.items().deletedAllTrashedItems());
    EXPECT_EQ(vault.items().getItemCount(), 0);
}

} // namespace

namespace {

class ItemAuditTest : public ::testing::Test {
protected:
    void TearDown() override { ItemStoreServices::reset(); }
    ItemTestVault vault;
};

TEST_F(ItemAuditTest, PasswordRulePatchesAreAllOrNothing) {
    auto first = makeLogin("One", "u1", "pw-one-111", "https://one.example");
    auto second = makeLogin("Two", "u2", "pw-two-222", "https://two.example");
    auto trashed = makeLogin("Trash", "u3", "pw-three-3", "https://three.example");
    trashed->trashed = 1;
    const std::string a = first->uuid, b = second->uuid, t = trashed->uuid;
    std::vector<std::unique_ptr<Item>> items;
    items.push_back(std::move(first));
    items.push_back(std::move(second));
    items.push_back(std::move(trashed));
    ASSERT_TRUE(vault.items().addItems(items));

    EXPECT_TRUE(vault.items().applyNonCompliancePatches({}).empty());
    auto updated = vault.items().applyNonCompliancePatches(
        {{a, {{12, true, 77}}}, {b, {{12, true, 78}, {99, true, 1}}}, {t, {{12, true, 79}}}});
    std::sort(updated.begin(), updated.end());
    std::vector<std::string> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(updated, expected) << "the trashed item and the unknown field are skipped";
    EXPECT_EQ(vault.scalarInt("select non_compliant_check_time from itemfield where item_uuid='" + b +
                              "' and item_field_uid=12"),
              78);

    vault.exec("CREATE TRIGGER refuse_rule BEFORE UPDATE OF non_compliant ON itemfield WHEN NEW.item_uuid='" +
               b + "' BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_TRUE(
        vault.items().applyNonCompliancePatches({{a, {{12, false, 90}}}, {b, {{12, false, 91}}}}).empty());
    EXPECT_EQ(vault.scalarInt("select non_compliant from itemfield where item_uuid='" + a +
                              "' and item_field_uid=12"),
              1)
        << "the other item's change was rolled back too";
}

TEST_F(ItemAuditTest, RuleCheckAndIdenticalPasswordEntriesInMemory) {
    std::string askedUrl;
    ItemStoreServices::install(
        {{},
         {},
         {},
         [&](const std::string& url) {
             askedUrl = url;
             return std::make_pair(std::string("site.example"),
                                   nlohmann::json{{"min", 20}, {"updated_at", 4102444800LL}});
         },
         [](const secure_string& password, const nlohmann::json& input) {
             EXPECT_EQ(input["domain"], "site.example");
             return nlohmann::json{{"strength", {{"non_compliant", password.size() < 20}}}};
         }});
    auto item = makeLogin("Rules", "user", "short", "https://site.example/login");
    item->fields.push_back(makeField(item->uuid, 4100, "password", "webform-pw", 9));
    ItemManager::updateNonCompliantForItem(item);
    EXPECT_EQ(askedUrl, "https://site.example/login");
    EXPECT_EQ(item->findFieldByUid(12)->non_compliant, 1);
    EXPECT_EQ(item->findFieldByUid(12)->non_compliant_check_time, 4102444800LL) << "a time past 2038";

    std::vector<IdenticalPasswordInfo> add, remove;
    ItemManager::getIdenticalPasswordInfosForItem(item, add, remove);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].fieldUid, 12);
    EXPECT_EQ(add[0].hash, sha1Hex("short"));
    EXPECT_EQ(add[0].initial, "sh");
    EXPECT_EQ(remove.size(), 3u) << "username, url and the web-form password";
    item->trashed = 1;
    add.clear();
    remove.clear();
    ItemManager::getIdenticalPasswordInfosForItem(item, add, remove);
    EXPECT_TRUE(add.empty());
    EXPECT_EQ(remove.size(), 4u);
}

TEST_F(ItemAuditTest, VaultPasswordFieldsAreMarkedOnce) {
    auto holder = makeLogin("Other vault", "", "other-vault-pw", "");
    const std::string otherVault = generateUuid();
    holder->setUuid(otherVault);
    ASSERT_TRUE(vault.items().addItem(holder));
    // A mark that cannot be stored is tried again at the next open.
    vault.exec(
        "CREATE TRIGGER refuse_mark BEFORE UPDATE ON itemfield BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_EQ(vault.items().markVaultPasswordFields({otherVault}).size(), 1u);
    EXPECT_EQ(vault.items().getVersionForKey("itemfield_extra_version"), -1);
    vault.exec("DROP TRIGGER refuse_mark");
    auto marked = vault.items().markVaultPasswordFields({otherVault, generateUuid()});
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(vault.scalar("select extra from itemfield where item_uuid='" + otherVault +
                           "' and item_field_uid=12"),
              "{\"is_vault_password\":true}");
    EXPECT_TRUE(vault.items().markVaultPasswordFields({otherVault}).empty());
}

TEST_F(ItemAuditTest, CustomIconsAreResetAndUsageCleared) {
    auto item = makeLogin("Icon", "u", "pw-icon-123", "https://icon.example");
    const std::string uuid = item->uuid;
    item->icon.type = 2;
    item->icon.uuid = "icon-1";
    item->icon.file.clear();
    auto other = makeLogin("Other", "u", "pw-other-12", "https://other.example");
    other->icon.type = 2;
    other->icon.uuid = "icon-10";
    ASSERT_TRUE(vault.items().addItem(item));
    ASSERT_TRUE(vault.items().addItem(other));
    EXPECT_EQ(vault.items().resetItemsIconsForCustomUUID("icon-1"), std::vector<std::string>{uuid});
    EXPECT_EQ(vault.items().getItemMetaForUuid(uuid)->icon.type, 1);
    EXPECT_TRUE(vault.items().resetItemsIconsForCustomUUID("icon_%").empty());

    ASSERT_TRUE(vault.items().increaseUsageCountOfItemUUID(uuid));
    ASSERT_TRUE(vault.items().resetUsageCountOfAllItem());
    EXPECT_EQ(vault.items().getItemMetaForUuid(uuid)->usage_count, 0);
    EXPECT_TRUE(vault.items().updateExcludeItemsFromAudit({}, 1));
    ASSERT_TRUE(vault.items().updateExcludeItemsFromAudit({uuid}, 1));
    EXPECT_EQ(vault.items().getPasswordFieldCount(), 1);
}

} // namespace

namespace {

// Another thread's write made while a batch is being stored must survive the
// batch's failure: the batch holds the vault's exclusive access until it
// commits or rolls back.
TEST(ItemStoreConcurrencyTest, AFailedBatchDoesNotTakeOtherWritesWithIt) {
    ItemTestVault vault;
    auto bystander = makeLogin("Bystander", "x", "pw-by-123", "https://by.example");
    const std::string bystanderUuid = bystander->uuid;
    ASSERT_TRUE(vault.items().addItem(bystander));
    vault.exec(
        "CREATE TRIGGER refuse_last BEFORE INSERT ON itemfield WHEN NEW.value='refuse-me' BEGIN SELECT "
        "RAISE(ABORT,'refused'); END");
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Item>> batch;
        for (int i = 0; i < 400; ++i)
            batch.push_back(makeLogin("Batch " + std::to_string(i), "u", "pw-batch-" + std::to_string(i),
                                      "https://batch.example"));
        batch.back()->fields[0]->setValue(SecureMemory::makeSecureString("refuse-me"));
        std::atomic<bool> done{false};
        std::atomic<int> usesWritten{0};
        std::thread writer([&] {
            while (!done.load()) {
                if (vault.items().increaseUsageCountOfItemUUID(bystanderUuid))
                    ++usesWritten;
            }
        });
        EXPECT_FALSE(vault.items().addItems(batch));
        done = true;
        writer.join();
        EXPECT_EQ(vault.items().getItemMetaForUuid(bystanderUuid)->usage_count, usesWritten.load());
        EXPECT_EQ(vault.items().getItemCount(), 1);
        vault.exec("update item set usage_count=0");
    }
}

} // namespace

namespace {

TEST(ItemStoreBadInputTest, BadItemsAreRefusedWithoutLosingStoredOnes) {
    ItemTestVault vault;
    auto kept = makeLogin("Kept", "k", "pw-kept-999", "https://kept.example");
    const std::string keptUuid = kept->uuid;
    ASSERT_TRUE(vault.items().addItem(kept));

    // A uuid that is not one cannot serve as the cipher's additional data.
    auto badUuid = makeLogin("Bad uuid", "b", "pw-bad-123", "https://bad.example");
    badUuid->setUuid("not-a-uuid");
    EXPECT_FALSE(vault.items().addItem(badUuid));
    EXPECT_EQ(vault.scalarInt("select count(*) from item where uuid='not-a-uuid'"), 0);
    EXPECT_EQ(vault.scalarInt("select count(*) from itemfield where item_uuid='not-a-uuid'"), 0);

    // Long values are stored and read back whole.
    auto large =
        makeLogin("Large", std::string(100000, 'u'), std::string(50000, 'p'), "https://large.example");
    large->setNote(SecureMemory::makeSecureString(std::string(1 << 20, 'n').c_str()));
    const std::string largeUuid = large->uuid;
    ASSERT_TRUE(vault.items().addItem(large));
    auto read = vault.items().getItemForUuid(largeUuid);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fields[1]->value->size(), 50000u);
    EXPECT_EQ(read->note->size(), std::size_t{1} << 20);
    EXPECT_EQ(vault.items().getItemForUuid(keptUuid)->title, "Kept");
    EXPECT_EQ(vault.items().getItemCount(), 2);
}

} // namespace
