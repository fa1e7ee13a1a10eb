#include "support/LegacyVaultWriter.h"
#include "support/VaultFixture.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "vault/AttachmentManager.h"
#include "vault/FolderManager.h"
#include "vault/PasswordGenerator.h"
#include "vault/StandardTemplates.h"
#include "vault/legacy/Keychain.h"
#include "vault/legacy/Keychain2Vault.h"
#include "vault/legacy/KeychainCard.h"
#include "vault/legacy/KeychainCipher.h"

#include <openssl/evp.h>

#include <fstream>

using namespace Ovelin;
using OvelinTest::LegacyVaultWriter;
using OvelinTest::VaultFixture;

namespace {

SecureMemory::ByteArray text(const std::string& value) {
    return SecureMemory::ByteArray(value.data(), static_cast<std::int32_t>(value.size()));
}

std::string tabbed(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const std::string& token : tokens)
        joined += token + "\t";
    return joined;
}

const char* const kTemplates = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1},"items":[{"uid":"login.default","name":"Login","icon":{"id":1},
    "fields":[{"uid":"11","label":"Username","type":"username"},{"uid":"12","label":"Password","type":"password",
    "sensitive":true},{"uid":"13","label":"Website","type":"url"}]}]},
  {"uid":"note","name":"Note","icon":{"font-id":2},"items":[{"uid":"note.default","name":"Note","icon":{"id":2}}]}
])";

} // namespace

// ---------------------------------------------------------------------------
// payload cipher

TEST(KeychainCipherTest, ParametersFollowTheFormatVersion) {
    const auto salt = text("0123456789abcdef");
    const auto iv = text("fedcba9876543210");
    struct Case {
        int version;
        int keyLength;
        int iterations;
    } cases[] = {{2, 16, 2048}, {3, 32, 2048}, {4, 32, 2048}, {5, 32, 2},
                 {1, 32, 2},    {6, 32, 2},    {-1, 32, 2}};
    for (const Case& c : cases) {
        KeychainCipher cipher("pw", salt, iv, c.version);
        EXPECT_EQ(cipher.keyLength(), c.keyLength) << c.version;
        EXPECT_EQ(cipher.iterations(), c.iterations) << c.version;
    }
}

// The files come from elsewhere: the cipher must match a plain PBKDF2-SHA256
// and AES-CBC computed independently of it.
TEST(KeychainCipherTest, MatchesAnIndependentComputation) {
    const std::string salt = "0123456789abcdef";
    const std::string iv = "fedcba9876543210";
    const std::string plain = "a payload that spans two blocks";
    for (int version : {2, 4, 5}) {
        SCOPED_TRACE(version);
        const int keyLength = version == 2 ? 16 : 32;
        const int rounds = version == 5 ? 2 : 2048;
        unsigned char key[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC("secret", 6, reinterpret_cast<const unsigned char*>(salt.data()), 16,
                                    rounds, EVP_sha256(), keyLength, key),
                  1);
        std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                           EVP_CIPHER_CTX_free);
        unsigned char expected[64];
        int produced = 0;
        int last = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(context.get(), keyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(),
                                     nullptr, key, reinterpret_cast<const unsigned char*>(iv.data())),
                  1);
        EVP_EncryptUpdate(context.get(), expected, &produced,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(context.get(), expected + produced, &last);

        KeychainCipher cipher("secret", text(salt), text(iv), version);
        auto sealed = cipher.encrypt(text(plain));
        ASSERT_EQ(sealed->length, produced + last);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sealed->data), sealed->length),
                  std::string(reinterpret_cast<const char*>(expected), produced + last));
        EXPECT_EQ(cipher.decrypt(*sealed)->toString(), plain);
    }
}

TEST(KeychainCipherTest, EachPayloadStartsFromTheIv) {
    const auto salt = text("0123456789abcdef");
    const auto iv = text("fedcba9876543210");
    KeychainCipher cipher("pw", salt, iv, 4);
    auto first = cipher.encrypt(text("sixteen bytes!!!"));
    auto second = cipher.encrypt(text("sixteen bytes!!!"));
    EXPECT_EQ(first->length, 32);
    EXPECT_EQ(first->toString(), second->toString());
    EXPECT_EQ(cipher.encrypt(text(""))->length, 16);
    EXPECT_EQ(cipher.decrypt(*second)->toString(), "sixteen bytes!!!");
    EXPECT_EQ(cipher.decrypt(*first)->toString(), "sixteen bytes!!!");

    KeychainCipher wrong("other", salt, iv, 4);
    auto garbage = wrong.decrypt(*first);
    EXPECT_NE(garbage->toString(), "sixteen bytes!!!");
    EXPECT_LE(garbage->length, 16);
    KeychainCipher empty("", salt, iv, 5);
    EXPECT_EQ(empty.decrypt(*empty.encrypt(text("x")))->toString(), "x");
}

// ---------------------------------------------------------------------------
// card payloads

TEST(KeychainCardTest, TabbedPayloads) {
    {
        KeychainCard card;
        card.readTabbedData(text(tabbed({"u1", "100", "login.default", "3", "Bank", "my note"})));
        EXPECT_EQ(card.name, "BankNot Upgraded");
        EXPECT_EQ(card.note, "my note");
        EXPECT_EQ(card.category, "login");
        EXPECT_EQ(card.createdTime, 100);
        EXPECT_TRUE(card.fields.empty());
    }
    {
        KeychainCard card;
        card.readTabbedData(
            text(tabbed({"u2", "1.5e9", "plain", "3", "N", "", "2", "-7", "7", "L", "v", "1", "0"})));
        EXPECT_EQ(card.updateTime, 1500000000);
        EXPECT_EQ(card.category, "plain");
        ASSERT_EQ(card.fields.size(), 1u) << "the second group is missing";
        EXPECT_TRUE(card.fields[0].deleted);
        EXPECT_EQ(card.fields[0].uid, 7);
        EXPECT_EQ(card.fields[0].type, "password");
        EXPECT_EQ(card.createdTime, 7);
    }
    KeychainCard bad;
    EXPECT_THROW(
        bad.readTabbedData(text(tabbed({"u", "1", "t", "1", "N", "", "1", "5", "9", "L", "v", "12", "0"}))),
        std::out_of_range);
    KeychainCard notNumber;
    EXPECT_THROW(notNumber.readTabbedData(text(tabbed({"u", "x", "t", "1", "N", "", "0"}))),
                 std::invalid_argument);
}

TEST(KeychainCardTest, JsonPayloadsMapTypesAndHistory) {
    const std::string json = R"({"uuid":"c1","updatetime":"500","iconid":true,"name":"Card","note":"",
      "templatetype":"creditcard.default","fields":[
        {"uid":"1","updatetime":400,"label":"Type","value":"cc-visa","type":"cardtype_options","sensitive":0,"isdeleted":0},
        {"uid":2,"updatetime":600,"label":"Autofill Info","value":"android://app","type":"text","sensitive":0,"isdeleted":0},
        {"uid":3,"updatetime":1,"label":"Txn","value":"p","type":"txn_password","sensitive":1,"isdeleted":false,
         "history":[{"updatetime":"5","value":"old"}]},
        {"uid":4,"updatetime":1,"label":"Pin","value":"1","type":"pin","sensitive":1,"isdeleted":0,
         "history":[{"updatetime":5,"value":"old"}]}]})";
    KeychainCard card;
    ASSERT_TRUE(card.readCardJSON(
        std::make_unique<SecureMemory::ByteArray>(json.data(), static_cast<int>(json.size())).get()));
    EXPECT_EQ(card.updateTime, 500);
    EXPECT_EQ(card.iconId, 1);
    ASSERT_EQ(card.fields.size(), 4u);
    EXPECT_EQ(card.fields[0].type, "ccType");
    EXPECT_STREQ(card.fields[0].value.c_str(), "visa");
    EXPECT_EQ(card.fields[1].type, ".Android#");
    EXPECT_EQ(card.fields[2].type, "ccTxnpassword");
    EXPECT_EQ(card.fields[2].history.size(), 1u);
    EXPECT_TRUE(card.fields[3].history.empty());
    EXPECT_EQ(card.createdTime, 1);

    KeychainCard broken;
    const std::string cut = R"({"uuid":"c2","name":"N","note":"","templatetype":"x","fields":[{"uid":1}]})";
    EXPECT_FALSE(broken.readCardJSON(
        std::make_unique<SecureMemory::ByteArray>(cut.data(), static_cast<int>(cut.size())).get()));
    EXPECT_EQ(broken.uuid, "c2");
}

TEST(KeychainCardTest, FormSettingsAndSubtitles) {
    struct Case {
        const char* json;
        bool autoSubmit;
        std::vector<std::int32_t> watch;
    } cases[] = {
        {R"({"autosubmit_login":"0"})", false, {1, 2}},
        {R"({"autosubmit_login":false})", true, {1, 2}},
        {R"({})", true, {1, 2}},
        {R"({"WATCHFIELDUIDS":["2",1]})", true, {2, 1}},
    };
    for (const Case& c : cases) {
        KeychainCard card;
        card.fields.resize(3);
        card.fields[0].uid = 1;
        card.fields[1].uid = 2;
        card.fields[2].uid = 3;
        card.fields[2].deleted = true;
        card.readFormFieldsJSON(c.json);
        EXPECT_EQ(card.autoSubmit, c.autoSubmit) << c.json;
        EXPECT_EQ(card.watchFieldUids, c.watch) << c.json;
    }

    KeychainCard login;
    login.templateType = "login.default";
    login.fields.resize(2);
    login.fields[0].type = "username";
    login.fields[0].value = "secret-user";
    login.fields[0].sensitive = true;
    login.fields[1].type = "email";
    login.fields[1].value = "a@b.c";
    login.makeSubtitleFromFields();
    EXPECT_EQ(login.subtitle, "a@b.c");

    KeychainCard note;
    note.templateType = "note.default";
    note.note = "  " + std::string(50, 'x') + "\nsecond";
    note.makeSubtitleFromFields();
    EXPECT_EQ(note.subtitle, std::string(40, 'x'));
}

// ---------------------------------------------------------------------------
// readers and conversion

class LegacyFormatsTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        std::ofstream(root() + "templates.json") << kTemplates;
        ASSERT_TRUE(StandardTemplates::instance().load(root() + "templates.json"));
        vault = createVault("primary");
    }
    std::shared_ptr<Vault> vault;
};

TEST_F(LegacyFormatsTest, Format4FileBecomesItemsWithFolders) {
    const std::string path = root() + "old.keychain";
    {
        LegacyVaultWriter writer(path, 4, 4, "old password");
        writer.addCard(
            {"11111111-0000-4000-8000-000000000001", tabbed({"11111111-0000-4000-8000-000000000001",
                                                             "900",
                                                             "login.web",
                                                             "1",
                                                             "Bank",
                                                             "",
                                                             "3",
                                                             "11",
                                                             "800",
                                                             "User",
                                                             "alice",
                                                             "11",
                                                             "0",
                                                             "12",
                                                             "850",
                                                             "Pass",
                                                             "pw-one",
                                                             "1",
                                                             "1",
                                                             "5001",
                                                             "870",
                                                             "Extra",
                                                             "more",
                                                             "0",
                                                             "0"})});
        writer.addCard({"11111111-0000-4000-8000-000000000002",
                        tabbed({"11111111-0000-4000-8000-000000000002", "700", "cards.custom", "2", "Other",
                                "n", "1", "20", "700", "Sep", "", "8", "0"})});
        writer.addCard(
            {"11111111-0000-4000-8000-000000000003",
             tabbed({"11111111-0000-4000-8000-000000000003", "700", "note.default", "2", "Gone", "", "0"}),
             1});
        writer.addFavorite("11111111-0000-4000-8000-000000000001");
        writer.addFolder({"f-a", "Work", ""});
        writer.addFolder({"f-b", "Loop", "f-c"});
        writer.addFolder({"f-c", "Back", "f-b"});
        writer.addFolder({"f-d", "Inner", "f-a"});
        writer.link("f-d", "11111111-0000-4000-8000-000000000001");
    }
    ASSERT_TRUE(Keychain::isFormat4File(path));
    EXPECT_EQ(Keychain4::openDatabase(path, "wrong"), nullptr);
    auto reader = Keychain4::openDatabase(path, "old password");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->checkIntegrity(), 1);
    EXPECT_EQ(reader->getLastUpdateTime(), 1000);
    EXPECT_EQ(reader->getCardUuids().size(), 2u);
    Keychain2Vault(*reader, vault);

    ItemManager* items = vault->itemManager();
    auto login = items->getItemForUuid("11111111-0000-4000-8000-000000000001");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->template_, "login.default");
    EXPECT_EQ(login->favorite, 1);
    EXPECT_EQ(login->subtitle, "alice");
    EXPECT_STREQ(login->findFieldByUid(12)->getValue().c_str(), "pw-one");
    EXPECT_TRUE(login->findFieldByUid(5001)->isValid()) << "fields the template lacks are appended";

    auto other = items->getItemForUuid("11111111-0000-4000-8000-000000000002");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->template_, "misc.custom");
    EXPECT_TRUE(other->fields.empty()) << "separator fields are dropped";
    EXPECT_FALSE(items->getItemForUuid("11111111-0000-4000-8000-000000000003"));

    FolderManager* folders = vault->folderManager();
    EXPECT_EQ(folders->getFullNameForTag("f-d"), "Work:Inner");
    EXPECT_EQ(folders->getFolderUUidsOfItem("11111111-0000-4000-8000-000000000001"),
              std::vector<std::string>{"f-d"});
}

TEST_F(LegacyFormatsTest, Format5FileBringsAttachmentsHistoryAndWatchMarks) {
    const std::string path = root() + "old5.keychain";
    const std::string card =
        R"({"uuid":"11111111-0000-4000-8000-000000000004","updatetime":1200,"iconid":0,"name":"Mail","note":"",
      "templatetype":"login.default","fields":[
        {"uid":11,"updatetime":1100,"label":"User","value":"bob","type":"username","sensitive":0,"isdeleted":0},
        {"uid":12,"updatetime":1150,"label":"Pass","value":"pw5","type":"password","sensitive":1,"isdeleted":0,
         "history":[{"updatetime":1000,"value":"older-pw"}]}]})";
    {
        LegacyVaultWriter writer(path, 5, 5, "five password");
        writer.addCard({"11111111-0000-4000-8000-000000000004", card, 0, 0, "login", "bob",
                        R"({"WATCHFIELDUIDS":[11]})"});
        writer.addCard({"11111111-0000-4000-8000-000000000005", card, 0, 1, "login"});
        writer.link("watch-folder-uuid", "11111111-0000-4000-8000-000000000004");
        writer.addAttachment("aaaaaaaa-bbbb-cccc-dddd-000000000001", "11111111-0000-4000-8000-000000000004",
                             R"({"filename":"big.bin","kind":"app/x",
            "size":"2000","orde":1})",
                             std::string(2000, 'z'), 1300);
        writer.addAttachment("aaaaaaaa-bbbb-cccc-dddd-000000000002", "11111111-0000-4000-8000-000000000004",
                             R"({"filename":"s.txt","kind":"text/plain"})", "small", 1300);
        writer.addHistory("gen-1", 10, "a.com");
        writer.addHistory("gen-2", 20, "b.com");
    }
    EXPECT_FALSE(Keychain::isFormat4File(path));
    EXPECT_EQ(Keychain5::openDatabase(path, "wrong"), nullptr);
    auto reader = Keychain5::openDatabase(path, "five password");
    ASSERT_TRUE(reader);
    Keychain2Vault(*reader, vault);

    auto item = vault->itemManager()->getItemForUuid("11111111-0000-4000-8000-000000000004");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->wearable, 1);
    EXPECT_EQ(item->findFieldByUid(11)->wearable, 1);
    EXPECT_EQ(item->findFieldByUid(12)->wearable, 0);
    EXPECT_FALSE(vault->itemManager()->getItemForUuid("11111111-0000-4000-8000-000000000005"));

    AttachmentManager* attachments = vault->attachmentManager();
    EXPECT_EQ(attachments->getAttachmentsForItem("11111111-0000-4000-8000-000000000004").size(), 2u);
    EXPECT_EQ(attachments->getDataForAttachment("aaaaaaaa-bbbb-cccc-dddd-000000000001")->toString(),
              std::string(2000, 'z'));
    EXPECT_EQ(attachments->getDataForAttachment("aaaaaaaa-bbbb-cccc-dddd-000000000002")->toString(), "small");
    auto history = vault->passwordGenerator()->getAllPasswordHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_STREQ(history[0]->password->c_str(), "gen-2");
}

TEST_F(LegacyFormatsTest, Version3FileGetsItsFolderIconsOnce) {
    const std::string path = root() + "old3.keychain";
    {
        LegacyVaultWriter writer(path, 4, 3, "pw3");
        writer.addFolder({"f", "Top", ""});
    }
    {
        auto reader = Keychain4::openDatabase(path, "pw3");
        ASSERT_TRUE(reader);
        auto folders = reader->getFoldersForParent("");
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0]->icon, "1008");
    }
    EXPECT_TRUE(Keychain4::openDatabase(path, "pw3")) << "a second upgrade attempt does not fail the open";
}

TEST_F(LegacyFormatsTest, UnsupportedVersionsAndForeignFilesConvertNothing) {
    const std::string path = root() + "v6.keychain";
    {
        LegacyVaultWriter writer(path, 4, 6, "pw");
        writer.addCard(
            {"11111111-0000-4000-8000-000000000006",
             tabbed({"11111111-0000-4000-8000-000000000006", "1", "note.default", "1", "N", "", "0"})});
    }
    auto reader = Keychain4::openDatabase(path, "pw");
    ASSERT_TRUE(reader);
    Keychain2Vault(*reader, vault);
    EXPECT_FALSE(vault->itemManager()->getItemForUuid("11111111-0000-4000-8000-000000000006"));

    std::ofstream(root() + "junk.keychain") << "this is not a database at all, not even close";
    EXPECT_EQ(Keychain5::openDatabase(root() + "junk.keychain", "pw"), nullptr);
    EXPECT_EQ(Keychain4::openDatabase(root() + "missing.keychain", "pw"), nullptr);
}
