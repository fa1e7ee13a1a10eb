// Importing a backup vault into an existing vault through the master entry.
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "items/Item.h"
#include "items/ItemField.h"
#include "items/ItemManager.h"
#include "vault/IconData.h"
#include "vault/SqlStatement.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace Ovelin {
namespace {

using testing::CommandHarness;
namespace fs = std::filesystem;

constexpr const char* kPassword = "backup password";
constexpr const char* kTemplates = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1},"items":[{"uid":"login.default","name":"Login","icon":{"id":1},
    "fields":[{"uid":"12","label":"Password","type":"password","sensitive":true}]}]}
])";

std::string uid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "7b2e3d4f-5061-4b72-9c83-%012d", n);
    return text;
}

void run(Vault& vault, const std::string& sql) {
    bool ok = false;
    vault.executeWrite([&](sqlite3* db) { ok = SqlStatement::execute(db, sql.c_str()); }, true);
    ASSERT_TRUE(ok) << sql;
}

void addLogin(Vault& vault, const std::string& uuid, const std::string& password) {
    const std::int64_t now = 1700000000;
    auto item = std::make_unique<Item>(uuid, vault.getUuid(), vault.getTeamId(), now, now, now,
                                       "Login " + uuid, "me", SecureMemory::makeSecureString(""), IconData(),
                                       0, 0, 0, 0, 1, "login", "login.default", 0, 0, 0);
    item->fields.push_back(std::make_unique<ItemField>(uuid, 12, "Password", "password",
                                                       SecureMemory::makeSecureString(password.c_str()), 0, 1,
                                                       1, now, now, 1, 0, 0, 0));
    ASSERT_TRUE(vault.addItem(item));
}

class ImportBackupVaultTest : public ::testing::Test {
protected:
    CommandHarness h;
    const std::string kept = uid(1);

    void SetUp() override {
        const std::string templates = (h.base() / "templates.json").string();
        std::ofstream(templates) << kTemplates;
        ASSERT_TRUE(StandardTemplates::instance().load(templates));
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "target password")["success"], true) << "target";
        addLogin(*target(), kept, "kept-pw");
    }

    std::shared_ptr<Vault> target() { return h.core().teamManager().getVault("primary", "local"); }
    std::string backupRoot() const { return (h.base() / "backups").string() + "/"; }

    // A vault of its own in backups/<name>/ holding one login and one
    // external attachment file per given uuid; shape may change it further.
    void makeBackup(const std::string& name, const std::string& item,
                    const std::vector<std::string>& attachments,
                    const std::function<void(Vault&)>& shape = {}) {
        VaultParams params(name, "local");
        params.fileName = "vault";
        params.folder = backupRoot() + name + "/";
        params.name = "Backup";
        params.icon = "vault/v4";
        fs::create_directories(params.folder);
        Vault backup(params);
        auto password = SecureMemory::makeSecureString(kPassword);
        ASSERT_TRUE(backup.create(params, *password, nullptr, 1000, "aes-256-cbc", "pbkdf2"));
        addLogin(backup, item, "backup-pw");
        for (const std::string& uuid : attachments) {
            run(backup,
                "INSERT INTO attachment(uuid,item_uuid,name,size,orde,mime,updated_at,created_at,deleted,"
                "internal,password,data,extra) VALUES('" +
                    uuid + "','" + item + "','a.bin',4,0,'x',5,5,0,0,x'01',x'','')");
            std::ofstream(params.folder + uuid + ".ovelinattach") << "file of " << uuid;
        }
        if (shape)
            shape(backup);
        backup.close();
    }

    nlohmann::json import(const std::string& name, const char* password = kPassword) {
        return h.master("import_backupvault_into_existing_vault",
                        {{"team_id", "local"},
                         {"vault_uuid", "primary"},
                         {"backup_temp_path", backupRoot()},
                         {"backup_vault_uuid", name},
                         {"import_export_pwd_manager_name", "Other"},
                         {"import_export_file_type", "vault"}},
                        password);
    }

    std::string passwordOf(const std::string& item) {
        auto found = target()->itemManager()->getItemForUuid(item);
        if (!found)
            return "<no item>";
        for (const auto& field : found->fields)
            if (field->type == "password")
                return field->value->c_str();
        return "<no field>";
    }

    bool targetFileExists(const std::string& uuid) {
        return fs::is_regular_file(target()->getFolder() + uuid + ".ovelinattach");
    }
};

TEST_F(ImportBackupVaultTest, TheBackupIsMergedInWithItsAttachmentFiles) {
    const std::string imported = uid(2), file = uid(3);
    makeBackup("bk", imported, {file});
    h.notices().take();

    const nlohmann::json reply = import("bk");
    ASSERT_EQ(reply, nlohmann::json({{"success", true}})) << reply.dump();
    EXPECT_EQ(passwordOf(imported), "backup-pw");
    EXPECT_EQ(passwordOf(kept), "kept-pw");
    EXPECT_TRUE(targetFileExists(file));
    EXPECT_EQ(target()->getDirtyMask() & 0x27, 0x27u);
    const auto names = h.notices().takeNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "reload"), names.end());

    // Importing the same backup again changes nothing and duplicates nothing.
    ASSERT_EQ(import("bk")["success"], true);
    std::int64_t items = -1;
    target()->executeRead([&](sqlite3* db) {
        SqlStatement count(db, "SELECT count(*) FROM item WHERE uuid IN ('" + kept + "','" + imported + "')");
        if (count.step())
            items = count.int64(0);
    });
    EXPECT_EQ(items, 2);
}

// Every refused import leaves the target as it was: no rows, no files.
TEST_F(ImportBackupVaultTest, RefusedImportsLeaveTheTargetUnchanged) {
    struct Case {
        const char* what;
        std::function<void(Vault&)> shape;
        const char* password;
        nlohmann::json reply;
        std::function<void(const std::string& folder)> afterwards; // run on the backup folder
    };
    const std::string second = uid(11);
    const Case cases[] = {
        {"wrong password",
         {},
         "not it",
         {{"success", false}, {"error", "Icorrect password"}, {"error_code", -991}}},
        {"damaged backup",
         [](Vault& backup) {
             // An index whose recorded definition no longer matches its
             // entries: the file opens and reads, but fails its integrity check.
             run(backup, "CREATE TABLE Spare(a INTEGER, b INTEGER)");
             run(backup, "INSERT INTO Spare VALUES(1, 100)");
             run(backup, "INSERT INTO Spare VALUES(2, 200)");
             run(backup, "CREATE INDEX SpareIndex ON Spare(a)");
             run(backup, "PRAGMA writable_schema = ON");
             run(backup, "UPDATE sqlite_master SET sql = 'CREATE INDEX SpareIndex ON Spare(b)' WHERE name = "
                         "'SpareIndex'");
         },
         kPassword,
         {{"success", false}, {"error", "The backup vault is damaged."}, {"error_code", 0}}},
        {"merge fails",
         [](Vault& backup) {
             // A history entry sealed with some other key cannot cross.
             run(backup,
                 "INSERT INTO password_history(uuid,password,created_at,domain,deleted,extra,updated_at) "
                 "VALUES('" +
                     uid(40) + "',x'00112233445566778899aabbccddeeff0011',1,'d',0,'',5)");
         },
         kPassword,
         {{"success", false}, {"error", "Sync Failed"}, {"error_code", 0}}},
        {"an attachment file cannot be copied", {}, kPassword, {{"success", false}}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "bk" + std::to_string(n++);
        const std::string imported = uid(20 + n), first = uid(30 + n);
        const bool blockCopy = c.reply.size() == 1;
        makeBackup(name, imported, {first, second}, c.shape);
        if (blockCopy) // a folder where the second file should go
            fs::create_directories(target()->getFolder() + second + ".ovelinattach");
        std::string before;
        target()->executeRead([&](sqlite3* db) {
            SqlStatement rows(db, "SELECT group_concat(uuid) FROM item");
            if (rows.step())
                before = rows.text(0);
        });

        const nlohmann::json reply = import(name, c.password);
        EXPECT_EQ(reply, c.reply) << reply.dump();
        EXPECT_EQ(passwordOf(imported), "<no item>");
        EXPECT_EQ(passwordOf(kept), "kept-pw");
        EXPECT_FALSE(targetFileExists(first));
        EXPECT_FALSE(targetFileExists(second));
        std::string after;
        target()->executeRead([&](sqlite3* db) {
            SqlStatement rows(db, "SELECT group_concat(uuid) FROM item");
            if (rows.step())
                after = rows.text(0);
        });
        EXPECT_EQ(after, before);
        if (blockCopy)
            fs::remove_all(target()->getFolder() + second + ".ovelinattach");
    }
}

TEST_F(ImportBackupVaultTest, UnknownTargetsAndUnsafeBackupNamesAreRefused) {
    makeBackup("bk", uid(2), {});
    nlohmann::json reply = h.master("import_backupvault_into_existing_vault",
                                    {{"team_id", "local"},
                                     {"vault_uuid", uid(99)},
                                     {"backup_temp_path", backupRoot()},
                                     {"backup_vault_uuid", "bk"}},
                                    kPassword);
    EXPECT_EQ(reply["error"], "Can't access vault");
    reply = import("../backups/bk");
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(passwordOf(uid(2)), "<no item>");
}

} // namespace
} // namespace Ovelin
