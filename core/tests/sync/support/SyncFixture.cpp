#include "support/SyncFixture.h"

#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemField.h"
#include "items/ItemManager.h"
#include "items/ItemSql.h"
#include "security/Crypto.h"
#include "sync/Synchronizer.h"
#include "vault/IconData.h"
#include "vault/SqlStatement.h"
#include "vault/StandardTemplates.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace Ovelin;

namespace OvelinTest {

namespace {

const char* const kTemplatesFile = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1},"items":[{"uid":"login.default","name":"Login","icon":{"id":1},
    "fields":[{"uid":"11","label":"Username","type":"username"},{"uid":"12","label":"Password","type":"password",
    "sensitive":true}]}]}
])";

} // namespace

void SyncFixture::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_root =
        std::filesystem::temp_directory_path() / ("ovelin-sync-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "tmp");
    std::filesystem::create_directories(m_root / "assets");
    Config::instance().init({{"root_path", root()},
                             {"asset_path", root() + "assets/"},
                             {"temp_path", root() + "tmp/"},
                             {"logintemplate_path", root() + "logins.json"},
                             {"device_name", "Test Device"}});
    std::ofstream(root() + "templates.json") << kTemplatesFile;
    ASSERT_TRUE(StandardTemplates::instance().load(root() + "templates.json"));
}

void SyncFixture::TearDown() {
    m_keys.clear();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::shared_ptr<Vault> SyncFixture::createVault(const std::string& folderName, const std::string& uuid,
                                                const std::string& teamId) {
    VaultParams params(uuid, teamId);
    params.fileName = "vault";
    params.folder = folder(folderName);
    params.name = folderName;
    params.icon = "vault/v4";
    auto vault = std::make_shared<Vault>(params);
    auto password = SecureMemory::makeSecureString("correct horse");
    auto key = vault->create(params, *password, nullptr, 2, "aes-256-cbc", "pbkdf2");
    EXPECT_TRUE(key) << "creating vault in " << folderName;
    if (key)
        m_keys[vault.get()] = std::shared_ptr<SecureMemory::ByteArray>(key.release());
    return vault;
}

std::shared_ptr<Vault> SyncFixture::copyVault(Vault& source, const std::string& folderName) {
    std::filesystem::create_directories(folder(folderName));
    bool copied = false;
    source.executeRead([&](sqlite3*) { copied = source.copyFilesTo(folder(folderName)); });
    EXPECT_TRUE(copied);
    VaultParams params(source.getUuid(), source.getTeamId());
    params.fileName = "vault";
    params.folder = folder(folderName);
    auto copy = std::make_shared<Vault>(params);
    auto key = m_keys[&source];
    EXPECT_TRUE(key && copy->open(*key) == VaultOpenResult::Opened);
    m_keys[copy.get()] = key;
    return copy;
}

nlohmann::json SyncFixture::merge(const std::shared_ptr<Vault>& first, const std::shared_ptr<Vault>& second,
                                  const std::string& firstFolder) {
    return nlohmann::json::parse(Synchronizer(first, second, firstFolder).sync());
}

void SyncFixture::exec(Vault& vault, const std::string& sql) {
    bool ok = false;
    std::string error;
    vault.executeWrite(
        [&](sqlite3* db) {
            ok = SqlStatement::execute(db, sql.c_str());
            if (!ok)
                error = sqlite3_errmsg(db);
        },
        true);
    ASSERT_TRUE(ok) << sql << ": " << error;
}

std::int64_t SyncFixture::queryInt(Vault& vault, const std::string& sql) {
    std::int64_t value = -1;
    vault.executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (select.step())
            value = select.int64(0);
    });
    return value;
}

std::string SyncFixture::queryText(Vault& vault, const std::string& sql) {
    std::string value = "<none>";
    vault.executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (select.step())
            value = select.isNull(0) ? "<null>" : select.text(0);
    });
    return value;
}

std::string SyncFixture::hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string SyncFixture::dump(Vault& vault, const std::string& table) {
    std::vector<std::string> rows;
    vault.executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT * FROM " + table);
        const int columns = sqlite3_column_count(select.get());
        while (select.step()) {
            std::string row;
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(select.get(), i);
                if (sqlite3_stricmp(name, "ID") == 0)
                    continue;
                const int type = sqlite3_column_type(select.get(), i);
                row += std::string(name) + "=";
                if (type == SQLITE_NULL)
                    row += "NULL";
                else if (type == SQLITE_BLOB)
                    row += "x" + hex(std::string(static_cast<const char*>(select.blobData(i)),
                                                 static_cast<std::size_t>(select.blobLength(i))));
                else
                    row += select.text(i);
                row += "|";
            }
            rows.push_back(row);
        }
    });
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const std::string& row : rows)
        all += row + "\n";
    return all;
}

void SyncFixture::addLogin(Vault& vault, const std::string& uuid, const std::string& title,
                           const std::string& password, std::int64_t time) {
    auto item = std::make_unique<Item>(uuid, vault.getUuid(), vault.getTeamId(), time, time, time, title,
                                       "me", SecureMemory::makeSecureString("a note"), IconData(), 0, 0, 0, 0,
                                       1, "login", "login.default", 0, 0, 0);
    item->fields.push_back(std::make_unique<ItemField>(uuid, 12, "Password", "password",
                                                       SecureMemory::makeSecureString(password.c_str()), 0, 1,
                                                       1, time, time, 1, 0, 0, 0));
    ASSERT_TRUE(vault.addItem(item)) << vault.itemManager()->getLastError();
    // The store stamps its own times; the tests decide them.
    exec(vault, "UPDATE item SET created_at=" + std::to_string(time) +
                    ",meta_updated_at=" + std::to_string(time) + ",field_updated_at=" + std::to_string(time) +
                    " WHERE uuid='" + uuid + "'");
    exec(vault,
         "UPDATE itemfield SET updated_at=" + std::to_string(time) + " WHERE item_uuid='" + uuid + "'");
}

void SyncFixture::setPassword(Vault& vault, const std::string& uuid, const std::string& password,
                              std::int64_t time) {
    bool ok = false;
    vault.executeWrite(
        [&](sqlite3* db) {
            SqlStatement select(db, "select key from item where uuid=?");
            select.bind(1, uuid);
            if (!select.step())
                return;
            SecureMemory::ByteArray key(select.blobData(0), select.blobLength(0));
            std::string sealed;
            if (!ItemSql::sealToHex(*SecureMemory::makeSecureString(password.c_str()), &key, uuid, sealed))
                return;
            SqlStatement update(
                db, "UPDATE itemfield SET value=?, updated_at=? WHERE item_uuid=? AND item_field_uid=12");
            update.bind(1, sealed).bind(2, time).bind(3, uuid);
            SqlStatement item(db, "UPDATE item SET field_updated_at=? WHERE uuid=?");
            item.bind(1, time).bind(2, uuid);
            ok = update.run() && item.run();
        },
        true);
    ASSERT_TRUE(ok);
}

std::string SyncFixture::passwordOf(Vault& vault, const std::string& uuid) {
    auto item = vault.itemManager()->getItemForUuid(uuid);
    if (!item)
        return "<no item>";
    for (const auto& field : item->fields)
        if (field->type == "password")
            return field->value ? field->value->c_str() : "<null>";
    return "<no field>";
}

std::string SyncFixture::titleOf(Vault& vault, const std::string& uuid) {
    return queryText(vault, "SELECT title FROM item WHERE uuid='" + uuid + "'");
}

std::string SyncFixture::sealForVault(Vault& vault, const std::string& plain, const std::string& data) {
    auto key = vault.getIdentityKey();
    auto sealed = Crypto::encrypt(plain.data(), plain.size(), key->data,
                                  static_cast<std::uint64_t>(key->length), data.c_str());
    return sealed ? hex(sealed->toString()) : std::string();
}

std::string SyncFixture::openForVault(Vault& vault, const std::string& sealedHex, const std::string& data) {
    auto key = vault.getIdentityKey();
    auto sealed = SecureMemory::ByteArray::fromHex(sealedHex.c_str(), sealedHex.size(), false);
    if (!sealed || !sealed->hasBytes())
        return "<empty>";
    auto plain = Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), key->data,
                                 static_cast<std::uint64_t>(key->length), data.c_str(), false);
    if (!plain || plain->length < 0)
        return "<does not open>";
    return plain->toString();
}

std::string SyncFixture::uid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6a1d2c3e-4f50-4a61-8b72-%012d", n);
    return text;
}

} // namespace OvelinTest
