#include "support/VaultFixture.h"

#include "utils/FileUtils.h"
#include "vault/AttachmentManager.h"

#include <filesystem>
#include <sqlite3.h>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

const char* const kItem = "11111111-2222-3333-4444-555555555555";

std::string uuidN(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "aaaaaaaa-bbbb-cccc-dddd-%012d", n);
    return text;
}

std::unique_ptr<Attachment> record(const std::string& uuid, std::int32_t size, std::int32_t orde = 1) {
    return std::make_unique<Attachment>(uuid, kItem, "file.bin", size, "application/octet-stream", 10, 10, 0,
                                        orde, 1);
}

std::unique_ptr<SecureMemory::ByteArray> payload(std::size_t size, char fill) {
    std::string text(size, fill);
    return std::make_unique<SecureMemory::ByteArray>(text.data(), static_cast<std::int32_t>(size));
}

} // namespace

class AttachmentManagerTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("primary");
        manager = vault->attachmentManager();
        addItemRow(*vault, kItem);
    }
    std::shared_ptr<Vault> vault;
    AttachmentManager* manager = nullptr;
};

TEST_F(AttachmentManagerTest, InlineUpTo1024BytesExternalAbove) {
    struct Case {
        std::size_t size;
        bool external;
    } cases[] = {{1, false}, {1024, false}, {1025, true}, {200000, true}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string uuid = uuidN(++n);
        auto data = payload(c.size, static_cast<char>('a' + n));
        ASSERT_TRUE(manager->addAttachment(record(uuid, static_cast<std::int32_t>(c.size)), data)) << c.size;
        EXPECT_EQ(FileUtils::fileExists(manager->externalFilePath(uuid)), c.external) << c.size;
        const std::string where = " FROM attachment WHERE uuid='" + uuid + "'";
        EXPECT_EQ(queryInt(*vault, "SELECT internal" + where), c.external ? 0 : 1);
        EXPECT_EQ(queryInt(*vault, "SELECT length(data)" + where),
                  c.external ? 0 : static_cast<std::int64_t>(c.size));
        EXPECT_EQ(queryInt(*vault, "SELECT length(password)" + where), c.external ? 99 : 0);
        auto back = manager->getDataForAttachment(uuid);
        ASSERT_TRUE(back) << c.size;
        EXPECT_EQ(back->toString(), data->toString()) << c.size;
    }
    EXPECT_EQ(manager->getAllExternalAttachmentUUIDs(), (std::vector<std::string>{uuidN(3), uuidN(4)}));
}

TEST_F(AttachmentManagerTest, ExternalFileOpensOnlyWithItsRowKey) {
    const std::string uuid = uuidN(1);
    ASSERT_TRUE(manager->addAttachment(record(uuid, 2000), payload(2000, 'x')));
    const std::string key = queryText(*vault, "SELECT password FROM attachment WHERE uuid='" + uuid + "'");
    EXPECT_EQ(key.substr(0, 2), "x'");
    EXPECT_EQ(key.back(), '\'');
    auto wrong = manager->createExternalAttachmentKey();
    sqlite3* handle = nullptr;
    EXPECT_FALSE(manager->openExternalAttachmentDatabase(uuid, *wrong, &handle));
    sqlite3_close_v2(handle);
    // A second row in the same file is refused and the first bytes stay.
    auto right = std::make_unique<SecureMemory::ByteArray>(key.data(), static_cast<std::int32_t>(key.size()));
    ASSERT_TRUE(manager->openExternalAttachmentDatabase(uuid, *right, &handle));
    EXPECT_FALSE(manager->setExternalDataForAttachment(uuid, *payload(10, 'y'), handle));
    sqlite3_close_v2(handle);
    EXPECT_EQ(manager->getDataForAttachment(uuid)->toString(), std::string(2000, 'x'));
}

TEST_F(AttachmentManagerTest, UpdateSwapsInANewFileThatOpensWithTheNewKey) {
    const std::string uuid = uuidN(1);
    ASSERT_TRUE(manager->addAttachment(record(uuid, 3000), payload(3000, 'a')));
    ASSERT_TRUE(manager->updateAttachment(record(uuid, 4000), payload(4000, 'b')));
    EXPECT_EQ(manager->getDataForAttachment(uuid)->toString(), std::string(4000, 'b'));
    EXPECT_FALSE(FileUtils::fileExists(manager->externalFilePath(uuid) + ".new"));
    EXPECT_FALSE(FileUtils::fileExists(manager->externalFilePath(uuid) + ".old"));
    // Shrinking below the limit moves the bytes into the row and drops the file.
    ASSERT_TRUE(manager->updateAttachment(record(uuid, 10), payload(10, 'c')));
    EXPECT_EQ(manager->getDataForAttachment(uuid)->toString(), std::string(10, 'c'));
    EXPECT_FALSE(FileUtils::fileExists(manager->externalFilePath(uuid)));
}

TEST_F(AttachmentManagerTest, FailedFileWriteStoresNothing) {
    const std::string uuid = uuidN(1);
    // A folder where the new file must go makes every file write fail.
    std::filesystem::create_directories(manager->externalFilePath(uuid) + ".new");
    ASSERT_TRUE(manager->addAttachment(record(uuid, 1500), payload(1500, 'a')));
    EXPECT_FALSE(manager->updateAttachment(record(uuid, 1600), payload(1600, 'b')));
    EXPECT_EQ(manager->getDataForAttachment(uuid)->toString(), std::string(1500, 'a'));

    const std::string second = uuidN(2);
    std::filesystem::create_directories(manager->externalFilePath(second));
    EXPECT_FALSE(manager->addAttachment(record(second, 1500), payload(1500, 'a')));
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM attachment WHERE uuid='" + second + "'"), 0);
}

TEST_F(AttachmentManagerTest, RefusalsAndReadOnlyVaults) {
    EXPECT_FALSE(manager->addAttachment(record("", 1), payload(1, 'a')));
    EXPECT_EQ(manager->lastError, "Error: UUID of attachment can not be empty.");
    EXPECT_FALSE(manager->addAttachment(record(uuidN(1), 1), nullptr));
    EXPECT_EQ(manager->lastError, "Error: Data attachment can not be nullptr.");
    EXPECT_FALSE(manager->addAttachment(record("../../escape", 2000), payload(2000, 'a')));
    EXPECT_FALSE(FileUtils::fileExists(root() + "escape.ovelinattach"));
    EXPECT_FALSE(manager->deleteAllAttachmentsOfItem(""));
    EXPECT_EQ(manager->lastError, "Error: UUID of item can not be empty.");

    vault->setReadOnly(true);
    EXPECT_FALSE(manager->addAttachment(record(uuidN(2), 2000), payload(2000, 'a')));
    EXPECT_FALSE(FileUtils::fileExists(manager->externalFilePath(uuidN(2))));
    EXPECT_TRUE(manager->deleteAllAttachments());
    EXPECT_TRUE(manager->createTables());
}

TEST_F(AttachmentManagerTest, DeletionsKeepRecordsAndRemoveFiles) {
    ASSERT_TRUE(manager->addAttachment(record(uuidN(1), 5, 2), payload(5, 'a')));
    ASSERT_TRUE(manager->addAttachment(record(uuidN(2), 2000, 1), payload(2000, 'b')));
    auto listed = manager->getAttachmentsForItem(kItem);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->uuid, uuidN(2)) << "ordered by orde";
    EXPECT_EQ(manager->getAttachmentCountForItems({kItem, "other"}),
              (std::map<std::string, std::int32_t>{{kItem, 2}}));

    ASSERT_TRUE(manager->deleteAllAttachmentsOfItem(kItem));
    EXPECT_TRUE(manager->getAttachmentsForItem(kItem).empty());
    EXPECT_FALSE(FileUtils::fileExists(manager->externalFilePath(uuidN(2))));
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM attachment WHERE deleted=1 AND length(data)=0"), 2);
    EXPECT_EQ(manager->getDataForAttachment(uuidN(1)), nullptr);
}

TEST_F(AttachmentManagerTest, CountsFollowTheItems) {
    addItemRow(*vault, "trashed-item", 1);
    ASSERT_TRUE(manager->addAttachment(record(uuidN(1), 1), payload(1, 'a')));
    auto trashed = record(uuidN(2), 1);
    trashed->item_uuid = "trashed-item";
    ASSERT_TRUE(manager->addAttachment(trashed, payload(1, 'a')));
    auto orphan = record(uuidN(3), 1);
    orphan->item_uuid = "no-such-item";
    ASSERT_TRUE(manager->addAttachment(orphan, payload(1, 'a')));
    EXPECT_EQ(manager->getAllAttachmentsCount(true), 2);
    EXPECT_EQ(manager->getAllAttachmentsCount(false), 1);
    EXPECT_EQ(manager->getAllAttachmentsCountForAnalytics({kItem, "x') OR ('1'='1"}), 1);
}

TEST_F(AttachmentManagerTest, NullTimeRepairRunsOnce) {
    ensureItemTable(*vault);
    ASSERT_TRUE(
        exec(*vault, "CREATE TABLE IF NOT EXISTS versions(verison_key TEXT UNIQUE, verison_value INTEGER)"));
    ASSERT_TRUE(exec(
        *vault, std::string("INSERT INTO attachment(uuid,item_uuid,deleted,password,data) VALUES('d','") +
                    kItem + "',1,x'01',x'02')"));
    EXPECT_TRUE(manager->fixAttachmentsWithNullUpdatedAt());
    EXPECT_EQ(queryInt(*vault, "SELECT updated_at FROM attachment WHERE uuid='d'"), 555);
    ASSERT_TRUE(exec(*vault, "UPDATE attachment SET updated_at=NULL"));
    EXPECT_TRUE(manager->fixAttachmentsWithNullUpdatedAt());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM attachment WHERE updated_at IS NULL"), 1);
}
