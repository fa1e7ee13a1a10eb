#include "support/VaultFixture.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "utils/DateUtils.h"
#include "vault/AttachmentManager.h"
#include "vault/Folder.h"
#include "vault/FolderManager.h"
#include "vault/StandardTemplates.h"

#include <cstdio>
#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

const char* const kTemplatesFile = R"([
  {"uid":"password","name":"Password","icon":{"font-id":1005},"items":[
    {"uid":"password.default","name":"Password","icon":{"id":7},"fields":[
      {"uid":"1","label":"Password","type":"password","sensitive":true},
      {"uid":"2","label":"Note","type":"text"}]}]}
])";

std::unique_ptr<Item> loginItem(const std::string& uuid, int trashed = 0) {
    const std::int64_t now = 1700000000;
    auto item = std::make_unique<Item>(uuid, "primary", "local", now, now, now, "Site " + uuid, "me",
                                       SecureMemory::makeSecureString(""), IconData(), 0, trashed, 0, 0, 1,
                                       "login", "login.default", 0, 0, 0);
    item->fields.push_back(std::make_unique<ItemField>(uuid, 12, "Password", "password",
                                                       SecureMemory::makeSecureString("s3cret"), 0, 1, 1, now,
                                                       now, 1, 0, 0, 0));
    return item;
}

// Item uuids take part in the sealing of their values, so they must be real.
std::string uid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6a1d2c3e-4f50-4a61-8b72-%012d", n);
    return text;
}

std::string attachmentText(AttachmentManager& attachments, const std::string& uuid) {
    auto data = attachments.getDataForAttachment(uuid);
    return data ? std::string(reinterpret_cast<const char*>(data->data),
                              static_cast<std::size_t>(data->length))
                : std::string();
}

} // namespace

class VaultItemsTest : public VaultFixture {
protected:
    const std::string A = uid(1);
    const std::string T = uid(10);
    const std::string K = uid(11);

    void SetUp() override {
        VaultFixture::SetUp();
        std::ofstream(root() + "templates.json") << kTemplatesFile;
        ASSERT_TRUE(StandardTemplates::instance().load(root() + "templates.json"));
        vault = createVault("primary");
    }

    std::string passwordOf(const std::string& uuid) {
        auto item = vault->itemManager()->getItemForUuid(uuid);
        if (!item)
            return "<none>";
        for (const auto& field : item->fields)
            if (field->type == "password")
                return field->value->c_str();
        return "<no field>";
    }

    std::shared_ptr<Vault> vault;
};

// A team without a registered primary vault keeps no identical-password rows,
// but the items are stored all the same and the writes say so.
TEST_F(VaultItemsTest, ItemWritesReportTheStoreAndMarkTheVault) {
    vault->setDirty(1, false);
    auto item = loginItem(A);
    EXPECT_TRUE(vault->addItem(item)) << vault->itemManager()->getLastError();
    EXPECT_EQ(vault->getDirtyMask() & 0x6u, 0x6u);
    EXPECT_EQ(vault->itemCount(), 1);

    vault->setDirty(1, false);
    item->setTitle("Renamed");
    EXPECT_TRUE(vault->updateItem(item));
    EXPECT_EQ(vault->getDirtyMask() & 0x6u, 0x6u);
    EXPECT_EQ(vault->itemManager()->getItemForUuid(A)->title, "Renamed");

    // A batch that fails is still marked: part of it may be stored.
    vault->setDirty(1, false);
    ASSERT_TRUE(
        exec(*vault, "CREATE TRIGGER refuse BEFORE INSERT ON item BEGIN SELECT RAISE(ABORT, 'no'); END"));
    std::vector<std::unique_ptr<Item>> batch;
    batch.push_back(loginItem(uid(2)));
    EXPECT_FALSE(vault->addItems(batch));
    EXPECT_EQ(vault->getDirtyMask() & 0x6u, 0x6u);
    vault->setDirty(1, false);
    EXPECT_FALSE(vault->addItem(loginItem(uid(3))));
    EXPECT_EQ(vault->getDirtyMask(), 1u) << "a single failed write leaves the mask alone";

    vault->close();
    EXPECT_EQ(vault->itemCount(), 0);
}

TEST_F(VaultItemsTest, EmptyTrashTakesLinksAndAttachmentsAlong) {
    ASSERT_TRUE(vault->addItem(loginItem(T, 1)));
    ASSERT_TRUE(vault->addItem(loginItem(K)));
    FolderManager& folders = *vault->folderManager();
    ASSERT_TRUE(folders.addFolder(Folder("f", "Work", "", "", 1, false)));
    ASSERT_TRUE(folders.addItemToFolder(T, "f", 5));
    ASSERT_TRUE(folders.addItemToFolder(K, "f", 5));
    AttachmentManager& attachments = *vault->attachmentManager();
    ASSERT_TRUE(
        attachments.addAttachment(std::make_unique<Attachment>("9b2f4c1e-0000-4000-8000-000000000001", T,
                                                               "a.txt", 3, "text/plain", 1, 1, 0, 0, 1),
                                  bytes("abc")));

    vault->setDirty(1, false);
    EXPECT_TRUE(vault->emptyTrash());
    EXPECT_EQ(vault->getDirtyMask() & 0x100006u, 0x100006u);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM item WHERE uuid='" + T + "'"), 1);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM item WHERE uuid='" + K + "'"), 0);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM folder_items WHERE item_uuid='" + T + "'"), 1);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM folder_items WHERE item_uuid='" + K + "'"), 0);
    EXPECT_TRUE(attachments.getAttachmentsForItem(T).empty());
    EXPECT_FALSE(vault->isCompacted()) << "one item does not compact";

    vault->setDirty(1, false);
    EXPECT_TRUE(vault->emptyTrash()) << "an empty trash is nothing to do";
    EXPECT_EQ(vault->getDirtyMask(), 1u);
}

TEST_F(VaultItemsTest, EmptyTrashCompactsOnlyAboveTenItems) {
    // A fresh vault object over the same file, so the flag starts clear (the
    // first open runs the one-time repairs, which compact too).
    auto reopen = [&] {
        vault->close();
        vault = reload("primary");
        ASSERT_EQ(vault->unlockWithPassword(*pw("correct horse"), nullptr), VaultOpenResult::Opened);
    };
    reopen();
    for (int count : {10, 11}) {
        SCOPED_TRACE(count);
        reopen();
        ASSERT_FALSE(vault->isCompacted());
        std::vector<std::unique_ptr<Item>> batch;
        for (int i = 0; i < count; ++i)
            batch.push_back(loginItem(uid(count * 100 + i), 1));
        ASSERT_TRUE(vault->addItems(batch));
        EXPECT_TRUE(vault->emptyTrash());
        EXPECT_EQ(vault->isCompacted(), count > 10);
    }
}

// When the items cannot be deleted they stay in the trash: their folder links
// and attachments must stay with them.
TEST_F(VaultItemsTest, FailedEmptyTrashKeepsLinksAndAttachments) {
    ASSERT_TRUE(vault->addItem(loginItem(T, 1)));
    ASSERT_TRUE(vault->folderManager()->addFolder(Folder("f", "Work", "", "", 1, false)));
    ASSERT_TRUE(vault->folderManager()->addItemToFolder(T, "f", 5));
    ASSERT_TRUE(vault->attachmentManager()->addAttachment(
        std::make_unique<Attachment>("9b2f4c1e-0000-4000-8000-000000000002", T, "a.txt", 3, "text/plain", 1,
                                     1, 0, 0, 1),
        bytes("abc")));
    ASSERT_TRUE(
        exec(*vault, "CREATE TRIGGER refuse BEFORE UPDATE ON item BEGIN SELECT RAISE(ABORT, 'no'); END"));
    vault->setDirty(1, false);
    EXPECT_FALSE(vault->emptyTrash());
    EXPECT_EQ(vault->getDirtyMask(), 1u);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM item WHERE uuid='" + T + "'"), 0);
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM folder_items WHERE item_uuid='" + T + "'"), 0);
    EXPECT_EQ(vault->attachmentManager()->getAttachmentsForItem(T).size(), 1u);
}

TEST_F(VaultItemsTest, ChangeItemsCategoryMovesOnlyThatCategory) {
    auto card = loginItem(uid(4));
    card->category = "creditcard";
    ASSERT_TRUE(vault->addItem(card));
    ASSERT_TRUE(vault->addItem(loginItem(uid(5))));
    EXPECT_TRUE(vault->changeItemsCategory("creditcard", "misc"));
    EXPECT_EQ(queryText(*vault, "SELECT category FROM item WHERE uuid='" + uid(4) + "'"), "misc");
    EXPECT_EQ(queryText(*vault, "SELECT category FROM item WHERE uuid='" + uid(5) + "'"), "login");
}

TEST_F(VaultItemsTest, VaultPasswordItemIsAddedUpdatedAndRevived) {
    const std::string other = "5d0c7a52-6d38-4f57-9a8e-3c1f0b2a4e61";
    VaultParams home = params(other, "local", "Home");
    AttachmentManager& attachments = *vault->attachmentManager();

    // Update only, and nothing stored yet: nothing is made.
    VaultPasswordItemResult result = vault->saveVaultPasswordAsItem(home, *pw("first"), nullptr, true);
    EXPECT_TRUE(result.skipped);
    EXPECT_FALSE(result.added || result.updated);
    EXPECT_EQ(vault->itemCount(), 0);

    // A new item, titled after the vault, its key file attached under the
    // fallback name when the path names no file.
    const unsigned char keyBytes[] = {0x01, 0xab, 0xff};
    SecureMemory::ByteArray keyFile(keyBytes, 3);
    home.keyFilePath = "home.key";
    result = vault->saveVaultPasswordAsItem(home, *pw("first"), &keyFile, false);
    EXPECT_TRUE(result.added);
    auto item = vault->itemManager()->getItemForUuid(other);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Ovelin Vault-Home");
    EXPECT_EQ(passwordOf(other), "first");
    for (const auto& field : item->fields) {
        EXPECT_TRUE(field->label.empty());
        EXPECT_EQ(field->isVaultPassword, field->type == "password");
    }
    auto stored = attachments.getAttachmentsForItem(other);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->name, "Vault-Home KeyFile");
    EXPECT_EQ(stored[0]->mime, "text/plain");
    EXPECT_EQ(attachmentText(attachments, stored[0]->uuid), "<key>01abff</key>");

    // An update replaces the password (the old one goes to the history) and
    // the attachment, named after the key file of the path.
    home.keyFilePath = "/keys/home.key";
    result = vault->saveVaultPasswordAsItem(home, *pw("second"), &keyFile, true);
    EXPECT_TRUE(result.updated);
    EXPECT_EQ(passwordOf(other), "second");
    item = vault->itemManager()->getItemForUuid(other);
    for (const auto& field : item->fields) {
        if (field->type != "password")
            continue;
        ASSERT_EQ(field->history.size(), 1u);
        EXPECT_STREQ(field->history[0]->getValue().c_str(), "first");
    }
    stored = attachments.getAttachmentsForItem(other);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->name, "home.key");

    // A trashed item comes out of the trash; without a key file its
    // attachment goes.
    ASSERT_TRUE(exec(*vault, "UPDATE item SET trashed=1 WHERE uuid='" + other + "'"));
    result = vault->saveVaultPasswordAsItem(home, *pw("third"), nullptr, true);
    EXPECT_TRUE(result.updated);
    EXPECT_EQ(queryInt(*vault, "SELECT trashed FROM item WHERE uuid='" + other + "'"), 0);
    EXPECT_TRUE(attachments.getAttachmentsForItem(other).empty());

    // A deleted item counts as none: an update only skips it, a save writes
    // it anew, live.
    ASSERT_TRUE(exec(*vault, "UPDATE item SET deleted=1 WHERE uuid='" + other + "'"));
    EXPECT_TRUE(vault->saveVaultPasswordAsItem(home, *pw("fourth"), nullptr, true).skipped);
    result = vault->saveVaultPasswordAsItem(home, *pw("fourth"), nullptr, false);
    EXPECT_TRUE(result.added);
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM item WHERE uuid='" + other + "' AND deleted=0"), 1);
    EXPECT_EQ(passwordOf(other), "fourth");
    EXPECT_EQ(vault->itemCount(), 1);
}
