// Two real vault files that diverged, merged into each other.
#include "support/SyncFixture.h"

#include "items/Item.h"
#include "items/ItemField.h"
#include "items/ItemManager.h"
#include "sync/Synchronizer.h"
#include "vault/Vault.h"

#include <filesystem>
#include <fstream>

using namespace Ovelin;
using OvelinTest::SyncFixture;

class SynchronizerTest : public SyncFixture {
protected:
    static std::string t(std::int64_t offset) { return std::to_string(kBase + offset); }

    // The tables a merge writes, as text.
    static std::string contents(Vault& vault) {
        std::string all;
        for (const char* table : {"item", "itemfield", "folder", "folder_items", "custom_icon", "category",
                                  "template", "share_info", "password_history", "attachment"})
            all += std::string("== ") + table + "\n" + dump(vault, table);
        return all;
    }

    static void writeFile(const std::string& path) { std::ofstream(path) << "attachment file"; }

    static std::string historyRow(Vault& vault, const std::string& uuid, const std::string& password,
                                  std::int64_t updated, int deleted = 0) {
        return "INSERT INTO password_history(uuid,password,created_at,domain,deleted,extra,updated_at) "
               "VALUES('" +
               uuid + "',x'" + sealForVault(vault, password, uuid) + "'," + t(0) + ",'example.com'," +
               std::to_string(deleted) + ",''," + t(updated) + ")";
    }

    static std::string historyPassword(Vault& vault, const std::string& uuid) {
        return openForVault(
            vault,
            queryText(vault, "SELECT lower(hex(password)) FROM password_history WHERE uuid='" + uuid + "'"),
            uuid);
    }

    static std::string attachmentRow(const std::string& uuid, const std::string& item, int internal,
                                     std::int64_t updated, int deleted = 0) {
        return "INSERT INTO "
               "attachment(uuid,item_uuid,name,size,orde,mime,updated_at,created_at,deleted,internal,"
               "password,data,extra) VALUES('" +
               uuid + "','" + item + "','file.bin',4,0,'application/octet-stream'," + t(updated) + "," +
               t(0) + "," + std::to_string(deleted) + "," + std::to_string(internal) +
               ",x'0102',x'03040506','')";
    }
};

// The main road: a vault copied to a second device, changed on both sides,
// merged. Newer changes win per row (and per field inside an item), one-side
// rows cross, deletions travel as newer rows, and a second merge finds
// nothing left to do.
TEST_F(SynchronizerTest, DivergedCopiesConvergeAndASecondMergeChangesNothing) {
    const std::string X = uid(1), Y = uid(2), Z = uid(3), A1 = uid(4), B1 = uid(5);
    const std::string attB = uid(20), attA = uid(21), attInline = uid(22);
    const std::string H1 = uid(30), H2 = uid(31), H3 = uid(32);
    auto a = createVault("a");
    addLogin(*a, X, "Mail", "s3cret");
    addLogin(*a, Y, "Bank", "bankpw");
    addLogin(*a, Z, "Shop", "shoppw");
    exec(*a,
         "INSERT INTO folder(uuid,title,icon,updated_at,deleted,parent_uuid,extra) VALUES('F1','Work','f'," +
             t(0) + ",0,'','')");
    exec(*a, "INSERT INTO folder_items(folder_uuid,item_uuid,updated_at,deleted,extra) VALUES('F1','" + X +
                 "'," + t(0) + ",0,'')");
    exec(*a, historyRow(*a, H1, "old-one", 0));
    auto b = copyVault(*a, "b");

    // First device: a title edit, a new item, a deleted item, a folder, an
    // icon, a history entry and an attachment of each kind.
    exec(*a, "UPDATE item SET title='Mail (work)', meta_updated_at=" + t(100) + " WHERE uuid='" + X + "'");
    addLogin(*a, A1, "Only A", "apw", kBase + 50);
    exec(*a, "UPDATE item SET trashed=1, deleted=1, meta_updated_at=" + t(300) + " WHERE uuid='" + Z + "'");
    exec(*a,
         "INSERT INTO folder(uuid,title,icon,updated_at,deleted,parent_uuid,extra) VALUES('F2','Home','f'," +
             t(60) + ",0,'F1','x')");
    exec(*a, "INSERT INTO custom_icon(uuid,data,updated_at,deleted,type,extra) VALUES('I1',x'89504e47'," +
                 t(70) + ",0,'1','')");
    exec(*a, historyRow(*a, H2, "a-gen", 80));
    exec(*a, attachmentRow(attA, A1, 0, 90));
    exec(*a, attachmentRow(attInline, A1, 1, 90));
    writeFile(folder("a") + attA + ".ovelinattach");

    // Second device: the password of the same item, a new item, a trashed
    // item, a renamed folder, a new link, an icon without data, a deleted
    // history entry, an external attachment.
    setPassword(*b, X, "n3w-pass", kBase + 200);
    addLogin(*b, B1, "Only B", "bpw", kBase + 40);
    exec(*b, "UPDATE item SET trashed=1, meta_updated_at=" + t(220) + " WHERE uuid='" + Y + "'");
    exec(*b,
         "UPDATE folder SET title='Work (renamed)', extra='e', updated_at=" + t(240) + " WHERE uuid='F1'");
    exec(*b, "INSERT INTO folder_items(folder_uuid,item_uuid,updated_at,deleted,extra) VALUES('F1','" + B1 +
                 "'," + t(41) + ",0,'ignored')");
    exec(*b, "INSERT INTO custom_icon(uuid,data,updated_at,deleted,type,extra) VALUES('I2',x''," + t(71) +
                 ",0,'2','')");
    exec(*b, "UPDATE password_history SET deleted=1, updated_at=" + t(250) + " WHERE uuid='" + H1 + "'");
    exec(*b, historyRow(*b, H3, "b-gen", 81));
    exec(*b, attachmentRow(attB, B1, 0, 95));

    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_EQ(result["real_sync_result"].get<int>() & (Synchronizer::kBothChanged | Synchronizer::kFailed),
              Synchronizer::kBothChanged)
        << result.dump();
    EXPECT_EQ(result["itemAddedCount"], 1);
    EXPECT_EQ(result["itemDeletedCount"], 1);
    EXPECT_EQ(result["itemModifiedCount"], 0);
    EXPECT_EQ(result["attAddedCount"], 1);
    EXPECT_EQ(result["attachment_download"], nlohmann::json::array({attB}));
    EXPECT_EQ(result["attachment_upload"], nlohmann::json::array({attA}));

    for (Vault* vault : {a.get(), b.get()}) {
        SCOPED_TRACE(vault->getFolder());
        // The title of one side and the password of the other both survive.
        EXPECT_EQ(titleOf(*vault, X), "Mail (work)");
        EXPECT_EQ(passwordOf(*vault, X), "n3w-pass");
        EXPECT_EQ(passwordOf(*vault, A1), "apw");
        EXPECT_EQ(passwordOf(*vault, B1), "bpw");
        EXPECT_EQ(queryInt(*vault, "SELECT trashed FROM item WHERE uuid='" + Y + "'"), 1);
        EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM item WHERE uuid='" + Z + "'"), 1);
        EXPECT_EQ(queryText(*vault, "SELECT title||'/'||extra FROM folder WHERE uuid='F1'"),
                  "Work (renamed)/e");
        EXPECT_EQ(queryText(*vault, "SELECT parent_uuid||'/'||extra FROM folder WHERE uuid='F2'"), "F1/x");
        EXPECT_EQ(queryText(*vault, "SELECT hex(data) FROM custom_icon WHERE uuid='I1'"), "89504E47");
        EXPECT_EQ(queryText(*vault, "SELECT typeof(data) FROM custom_icon WHERE uuid='I2'"), "blob");
        EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM password_history WHERE uuid='" + H1 + "'"), 1);
        EXPECT_EQ(historyPassword(*vault, H2), "a-gen");
        EXPECT_EQ(historyPassword(*vault, H3), "b-gen");
        EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM attachment"), 3);
        for (const char* table : {"item", "folder", "password_history", "attachment"})
            EXPECT_EQ(queryInt(*vault, std::string("SELECT count(*) - count(DISTINCT uuid) FROM ") + table),
                      0)
                << table;
    }
    // Both items now carry the later field time.
    EXPECT_EQ(queryInt(*a, "SELECT field_updated_at FROM item WHERE uuid='" + X + "'"), kBase + 200);
    EXPECT_EQ(queryInt(*b, "SELECT field_updated_at FROM item WHERE uuid='" + X + "'"), kBase + 200);
    // A link crosses without its extra text.
    EXPECT_EQ(queryText(*a, "SELECT extra FROM folder_items WHERE item_uuid='" + B1 + "'"), "");

    // Once the downloaded file is in place, merging again (either way round)
    // finds nothing to do and writes nothing.
    writeFile(folder("a") + attB + ".ovelinattach");
    const std::string before[2] = {contents(*a), contents(*b)};
    for (const auto& [first, second, path] : {std::tuple{a, b, folder("a")}, std::tuple{b, a, folder("b")}}) {
        if (first == b)
            writeFile(folder("b") + attA + ".ovelinattach"), writeFile(folder("b") + attB + ".ovelinattach");
        const nlohmann::json again = merge(first, second, path);
        EXPECT_EQ(again, nlohmann::json::parse(R"({"real_sync_result":1,"attachment_download":[],
            "attachment_upload":[],"itemAddedCount":0,"itemDeletedCount":0,"itemModifiedCount":0,
            "attAddedCount":0,"attModifiedCount":0,"attDeletedCount":0})"));
    }
    EXPECT_EQ(contents(*a), before[0]);
    EXPECT_EQ(contents(*b), before[1]);
}

// Two vaults made separately have different identities and item keys: every
// sealed value that crosses must open with the receiving vault's keys.
TEST_F(SynchronizerTest, SecretsCrossingBetweenDifferentVaultsOpenWithTheReceivingKeys) {
    const std::string W = uid(7), HB = uid(30), HD = uid(31);
    auto a = createVault("a");
    auto b = createVault("b");
    ASSERT_NE(a->getIdentityUuid(), b->getIdentityUuid());
    addLogin(*b, W, "Imported", "w-pass");
    // A history of two entries on the field, one stored in the clear.
    exec(*b,
         "UPDATE itemfield SET history='[{\"value\":\"plain-old\",\"updated_at\":5,\"encrypted\":false}]' "
         "WHERE item_uuid='" +
             W + "'");
    exec(*b, historyRow(*b, HB, "generated", 10));
    exec(*b, historyRow(*b, HD, "gone", 11, 1));

    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_EQ(result["real_sync_result"].get<int>() & Synchronizer::kFailed, 0) << result.dump();
    EXPECT_EQ(result["itemAddedCount"], 1);
    EXPECT_EQ(passwordOf(*a, W), "w-pass");
    EXPECT_EQ(historyPassword(*a, HB), "generated");
    // A deleted entry crosses with its blob untouched.
    EXPECT_EQ(queryText(*a, "SELECT hex(password) FROM password_history WHERE uuid='" + HD + "'"),
              queryText(*b, "SELECT hex(password) FROM password_history WHERE uuid='" + HD + "'"));
    // The field history written by the merge is sealed entry by entry.
    const auto history = nlohmann::json::parse(
        queryText(*a, "SELECT history FROM itemfield WHERE item_uuid='" + W + "' AND item_field_uid=12"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["encrypted"], true);
    EXPECT_EQ(history[0]["updated_at"], 5);
    EXPECT_NE(history[0]["value"], "plain-old");
}

// A history entry whose sealed password does not open with its vault's key
// stops the password history step with a failure; nothing is reported as
// merged.
TEST_F(SynchronizerTest, PasswordHistoryThatCannotBeResealedFailsTheStep) {
    auto a = createVault("a");
    auto b = createVault("b");
    exec(*b, "INSERT INTO password_history(uuid,password,created_at,domain,deleted,extra,updated_at) VALUES("
             "'" +
                 uid(30) + "',x'00112233445566778899aabbccddeeff0011',1,'d',0,'',5)");
    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_NE(result["real_sync_result"].get<int>() & Synchronizer::kFailed, 0);
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM password_history WHERE uuid='" + uid(30) + "'"), 0);
}

// Decisions of the list merge on single rows, each case starting from one
// common copy.
TEST_F(SynchronizerTest, ListMergeDecisions) {
    struct Case {
        const char* what;
        std::string onFirst;  // SQL run on the first vault after the copy
        std::string onSecond; // SQL run on the second vault
        int code;             // expected real_sync_result
        std::string query;    // evaluated on both vaults afterwards
        std::string first;
        std::string second;
    };
    const std::string cat = "INSERT INTO category(uuid,title,icon,updated_at,deleted,extra) VALUES('C9','";
    const Case cases[] = {
        {"category only in the second vault", "", cat + "Cards','c'," + t(5) + ",0,'')", 5,
         "SELECT title FROM category WHERE uuid='C9'", "Cards", "Cards"},
        {"folder newer in the first vault",
         "UPDATE folder SET title='New' , updated_at=" + t(9) + " WHERE uuid='F'", "", 3,
         "SELECT title FROM folder WHERE uuid='F'", "New", "New"},
        {"equal times keep different contents", "UPDATE folder SET title='One' WHERE uuid='F'",
         "UPDATE folder SET title='Two' WHERE uuid='F'", 1, "SELECT title FROM folder WHERE uuid='F'", "One",
         "Two"},
        {"a deletion travels as a newer row", "",
         "UPDATE folder SET deleted=1, updated_at=" + t(9) + " WHERE uuid='F'", 5,
         "SELECT count(*)||':'||sum(deleted) FROM folder WHERE uuid='F'", "1:1", "1:1"},
        {"a link with equal times keeps its own deleted flag", "UPDATE folder_items SET deleted=1", "", 1,
         "SELECT deleted FROM folder_items", "1", "0"},
        {"a newer link overwrites and empties extra", "UPDATE folder_items SET updated_at=" + t(9),
         "UPDATE folder_items SET extra='keep?'", 3, "SELECT extra||':'||updated_at FROM folder_items",
         ":" + t(9), ":" + t(9)},
        {"two tables each writing one way", cat + "Mine','c'," + t(5) + ",0,'')",
         "INSERT INTO template(uuid,title,cateogry_uuid,icon,field_json,updated_at,deleted,extra) VALUES("
         "'T9','Tpl','C9','i','[1]'," +
             t(6) + ",0,'')",
         7, "SELECT count(*) FROM template WHERE uuid='T9' AND field_json='[1]' AND cateogry_uuid='C9'", "1",
         "1"},
        {"one table writing both ways", cat + "Mine','c'," + t(5) + ",0,'')",
         "INSERT INTO category(uuid,title,icon,updated_at,deleted,extra) VALUES('C8','Theirs','c'," + t(6) +
             ",0,'')",
         9, "SELECT count(*) FROM category WHERE uuid IN ('C8','C9')", "2", "2"},
        {"a shared password emptied on one side is emptied on the other",
         "INSERT INTO share_info(uuid,title,value,updated_at,deleted) VALUES('P','t','pw'," + t(1) + ",0)",
         "INSERT INTO share_info(uuid,title,value,updated_at,deleted) VALUES('P','t',''," + t(2) + ",1)", 5,
         "SELECT value||':'||deleted FROM share_info WHERE uuid='P'", ":1", ":1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(n++);
        auto a = createVault(name + "a");
        exec(*a,
             "INSERT INTO folder(uuid,title,icon,updated_at,deleted,parent_uuid,extra) VALUES('F','f','i'," +
                 t(0) + ",0,'','')");
        addLogin(*a, uid(1), "Linked", "pw");
        exec(*a, "INSERT INTO folder_items(folder_uuid,item_uuid,updated_at,deleted,extra) VALUES('F','" +
                     uid(1) + "'," + t(0) + ",0,'')");
        auto b = copyVault(*a, name + "b");
        if (!c.onFirst.empty())
            exec(*a, c.onFirst);
        if (!c.onSecond.empty())
            exec(*b, c.onSecond);
        const nlohmann::json result = merge(a, b, folder(name + "a"));
        EXPECT_EQ(result["real_sync_result"], c.code) << result.dump();
        EXPECT_EQ(queryText(*a, c.query), c.first);
        EXPECT_EQ(queryText(*b, c.query), c.second);
    }
}

// The item row follows its own time and the field time follows the later
// copy; the counters describe what happened to the first vault.
TEST_F(SynchronizerTest, ItemDecisionTable) {
    struct Case {
        const char* what;
        std::int64_t firstMeta, firstField, secondMeta, secondField;
        int secondTrashed;
        int code;
        const char* title;      // in both vaults afterwards
        std::int64_t fieldTime; // field_updated_at in both vaults afterwards
        int modified, deleted;
    };
    const Case cases[] = {
        {"equal times", 10, 10, 10, 10, 0, 1, "base", 10, 0, 0},
        {"second field later only", 10, 10, 10, 30, 0, 5, "base", 30, 1, 0},
        {"first field later only", 10, 30, 10, 10, 0, 3, "base", 30, 0, 0},
        {"first row later, second field later", 20, 10, 10, 30, 0, 9, "first", 30, 0, 0},
        {"second row later and trashed", 10, 10, 20, 10, 1, 5, "second", 10, 0, 1},
        {"second row later, first field later", 10, 40, 20, 10, 0, 9, "second", 40, 1, 0},
        {"negative field time of the second copy counts as 0", 10, 10, 10, -5, 0, 3, "base", 10, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "item" + std::to_string(n++);
        const std::string X = uid(1);
        auto a = createVault(name + "a");
        addLogin(*a, X, "base", "pw");
        auto b = copyVault(*a, name + "b");
        exec(*a, "UPDATE item SET title='" + std::string(c.firstMeta > c.secondMeta ? "first" : "base") +
                     "', meta_updated_at=" + std::to_string(c.firstMeta) +
                     ", field_updated_at=" + std::to_string(c.firstField));
        exec(*b, "UPDATE item SET title='" + std::string(c.secondMeta > c.firstMeta ? "second" : "base") +
                     "', trashed=" + std::to_string(c.secondTrashed) + ", meta_updated_at=" +
                     std::to_string(c.secondMeta) + ", field_updated_at=" + std::to_string(c.secondField));
        const nlohmann::json result = merge(a, b, folder(name + "a"));
        EXPECT_EQ(result["real_sync_result"], c.code) << result.dump();
        EXPECT_EQ(result["itemModifiedCount"], c.modified);
        EXPECT_EQ(result["itemDeletedCount"], c.deleted);
        for (Vault* vault : {a.get(), b.get()}) {
            EXPECT_EQ(titleOf(*vault, X), c.title);
            if (c.secondField >= 0)
                EXPECT_EQ(queryInt(*vault, "SELECT field_updated_at FROM item"), c.fieldTime);
        }
    }
}

// Field copies: the newer one wins with the union of both histories; equal
// times leave both, except that a compromised-password verdict travels.
TEST_F(SynchronizerTest, FieldHistoriesUniteAndVerdictsTravel) {
    const std::string X = uid(1);
    auto a = createVault("a");
    addLogin(*a, X, "Mail", "pw");
    auto b = copyVault(*a, "b");
    exec(*a, "UPDATE itemfield SET "
             "history='[{\"value\":\"a\",\"updated_at\":100},{\"value\":\"b\",\"updated_at\":200}]'");
    exec(*b, "UPDATE itemfield SET "
             "history='[{\"value\":\"b\",\"updated_at\":200},{\"value\":\"c\",\"updated_at\":300},"
             "{\"value\":\"a\",\"updated_at\":200}]'");
    setPassword(*b, X, "newer", kBase + 10);
    merge(a, b, folder("a"));
    // The newer copy travels with the union of both histories; the copy it
    // came from stays as it was.
    EXPECT_EQ(passwordOf(*b, X), "newer");
    {
        Vault* vault = a.get();
        auto item = vault->itemManager()->getItemForUuid(X);
        ASSERT_TRUE(item);
        std::vector<std::pair<std::int64_t, std::string>> entries;
        for (const auto& field : item->fields)
            for (const auto& entry : field->history)
                entries.emplace_back(entry->updated_at, entry->value->c_str());
        EXPECT_EQ(entries, (std::vector<std::pair<std::int64_t, std::string>>{
                               {100, "a"}, {200, "a"}, {200, "b"}, {300, "c"}}));
        EXPECT_EQ(passwordOf(*vault, X), "newer");
    }

    struct Verdict {
        const char* what;
        int firstStrength;
        std::int64_t firstChecked;
        int secondStrength;
        std::int64_t secondChecked;
        int excluded;
        const char* expected; // "strength:checked" of first and second afterwards
    };
    const Verdict verdicts[] = {
        {"first compromised and later", -2, 500, 3, 400, 0, "-2:500 -2:500"},
        {"second checked later", -2, 500, 3, 600, 0, "3:600 3:600"},
        {"later copy excluded", -2, 500, 3, 600, 1, "-2:500 3:600"},
        {"nobody compromised", 2, 500, 3, 600, 0, "2:500 3:600"},
    };
    for (const Verdict& v : verdicts) {
        SCOPED_TRACE(v.what);
        exec(*a, "UPDATE itemfield SET strength=" + std::to_string(v.firstStrength) +
                     ", pwned_check_time=" + std::to_string(v.firstChecked) + ", hash='h', excluded=0");
        exec(*b, "UPDATE itemfield SET strength=" + std::to_string(v.secondStrength) + ", pwned_check_time=" +
                     std::to_string(v.secondChecked) + ", hash='h', excluded=" + std::to_string(v.excluded));
        const nlohmann::json result = merge(a, b, folder("a"));
        EXPECT_EQ(result["real_sync_result"], 1);
        const std::string sql = "SELECT strength||':'||pwned_check_time FROM itemfield";
        EXPECT_EQ(queryText(*a, sql) + " " + queryText(*b, sql), v.expected);
    }
}

// A newer field copy whose sealed password does not open is not written
// over the other vault's copy, which would lose the password there.
TEST_F(SynchronizerTest, ANewerFieldThatDoesNotOpenKeepsTheOtherCopy) {
    const std::string X = uid(1);
    auto a = createVault("a");
    addLogin(*a, X, "Mail", "good-pw");
    auto b = copyVault(*a, "b");
    exec(*b, "UPDATE itemfield SET value='00112233445566778899aabbccddeeff0011', updated_at=" + t(50));
    merge(a, b, folder("a"));
    EXPECT_EQ(passwordOf(*a, X), "good-pw");
}

TEST_F(SynchronizerTest, AVaultThatIsNotOpenFailsWithTheBareRecord) {
    auto a = createVault("a");
    auto b = createVault("b");
    const std::string before = dump(*a, "item") + dump(*a, "category");
    b->close();
    EXPECT_EQ(Synchronizer(a, b, folder("a")).sync(), R"({"real_sync_result":16})");
    EXPECT_EQ(Synchronizer(b, a, folder("b")).sync(), R"({"real_sync_result":16})");
    EXPECT_EQ(dump(*a, "item") + dump(*a, "category"), before);
}

// A row that names a file by something other than a uuid is merged, but its
// name never reaches the transfer lists.
TEST_F(SynchronizerTest, AttachmentNamesThatAreNotUuidsAreNeverListedForTransfer) {
    auto a = createVault("a");
    auto b = createVault("b");
    exec(*b, attachmentRow("../../escape", uid(1), 0, 5));
    exec(*a, attachmentRow("../elsewhere", uid(1), 0, 5));
    const nlohmann::json result = merge(a, b, folder("a"));
    EXPECT_EQ(result["attachment_download"], nlohmann::json::array());
    EXPECT_EQ(result["attachment_upload"], nlohmann::json::array());
    EXPECT_EQ(queryInt(*a, "SELECT count(*) FROM attachment"), 2);
}
