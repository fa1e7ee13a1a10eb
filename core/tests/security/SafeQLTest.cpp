#include "security/SafeQL.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace Ovelin;

namespace {

using Row = std::tuple<std::string, std::int32_t, std::int64_t>;

class SafeQLTest : public ::testing::Test {
protected:
    OvelinTest::TestDir dir;
    std::string path = dir.file("nested/folder/aux.db");

    static std::string messageOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const safeql_exception& e) {
            return e.what();
        }
        return "no exception";
    }
};

TEST_F(SafeQLTest, KeyedOpenCreatesFolderAndRunsTypedStatements) {
    SafeQL db(path, "password", false);
    EXPECT_TRUE(db.isEncrypted());
    db.createTables({"CREATE TABLE t(name TEXT, small INTEGER, big INTEGER, note TEXT)"});
    db.executor_bind_single("INSERT INTO t(name, small, big) VALUES (?,?,?)",
                            std::make_tuple(std::string("a"), std::int32_t(-7), std::int64_t(1) << 40));
    db.executor_bind_multiple("INSERT INTO t(name) VALUES (?)", std::vector<std::string>{"b", "c"});

    auto rows = db.executor_ret<Row>("SELECT name, small, big FROM t ORDER BY name");
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(Row("a", -7, std::int64_t(1) << 40), rows[0]);
    EXPECT_EQ("c", std::get<0>(rows[2]));

    // NULL reads as the empty text; secure rows keep the text in secure blocks.
    auto notes = db.executor_bind_ret<secure_string>("SELECT note FROM t WHERE name = ?", std::string("a"));
    ASSERT_EQ(1u, notes.size());
    EXPECT_TRUE(notes[0].empty());
    EXPECT_TRUE(
        db.executor_bind_ret<std::string>("SELECT name FROM t WHERE name = ?", std::string("zz")).empty());

    // Only the first statement of a text runs; no-op updates succeed.
    db.executor_simple("DELETE FROM t WHERE name = 'a'; DELETE FROM t;");
    EXPECT_EQ(2u, db.read("SELECT name FROM t").size());
    db.executor_simple("UPDATE t SET small = 1 WHERE name = 'nobody'");

    std::ifstream in(path, std::ios::binary);
    std::string head(15, '\0');
    in.read(head.data(), 15);
    EXPECT_NE("SQLite format 3", head) << "a keyed file is encrypted on disk";
}

TEST_F(SafeQLTest, BulkWriteThatFailsPartWayLeavesNothingBehind) {
    SafeQL db(path, "password", false);
    db.createTables({"CREATE TABLE u(v TEXT UNIQUE)"});
    db.executor_bind_single("INSERT INTO u VALUES (?)", std::string("3"));
    const std::vector<std::tuple<std::string>> sets = {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}};
    const std::string message =
        messageOf([&] { db.executor_bind_multiple("INSERT INTO u VALUES (?)", sets); });
    EXPECT_EQ(0u, message.find("\n\tstep: ")) << message;
    EXPECT_NE(std::string::npos, message.find("UNIQUE"));
    EXPECT_EQ(std::vector<std::string>{"3"}, db.read("SELECT v FROM u ORDER BY v"));

    // The connection stays usable and an empty list changes nothing.
    db.executor_bind_multiple("INSERT INTO u VALUES (?)", std::vector<std::string>{});
    db.executor_bind_multiple("INSERT INTO u VALUES (?)", std::vector<std::string>{"9"});
    EXPECT_EQ(2u, db.read("SELECT v FROM u").size());
}

TEST_F(SafeQLTest, FailuresCarryTheirContextTexts) {
    SafeQL db(path, "password", false);
    db.createTables({"CREATE TABLE t(v TEXT)", "INSERT INTO t VALUES ('x')"});
    struct Case {
        std::function<void()> run;
        std::string begins;
    } cases[] = {
        {[&] { db.executor_simple("SELEC nonsense"); }, "\n\tPreparedStmt: "},
        {[&] { db.executor_simple("   "); }, "\n\tPreparedStmt: "},
        {[&] { db.executor_simple("SELECT v FROM t"); }, "\n\tstep: "},
        {[&] { db.executor_bind_single("INSERT INTO t VALUES (?)", std::make_tuple(std::string("a"), 1)); },
         "\n\tbind: failed to bind data"},
        {[&] { db.read("SELECT missing FROM t"); },
         "\n\tPreparedStmt: no such column: missing\n\tread: SELECT "
         "missing FROM t"},
    };
    for (const Case& c : cases) {
        const std::string message = messageOf(c.run);
        EXPECT_EQ(0u, message.find(c.begins)) << message;
    }
    // The throwing kinds are told apart.
    EXPECT_THROW(db.executor_simple("SELEC"), safeql_logic_error);
    EXPECT_THROW(db.executor_simple("SELECT v FROM t"), safeql_runtime_error);
}

TEST_F(SafeQLTest, CreateTablesStopsAtTheFailingStatementAndNamesIt) {
    SafeQL db(path, "password", false);
    const std::string bad = "CREATE TABLE broken(";
    const std::string message = messageOf([&] {
        db.createTables({"CREATE TABLE IF NOT EXISTS a(v)", "CREATE TABLE IF NOT EXISTS b(v)", bad,
                         "CREATE TABLE IF NOT EXISTS c(v)"});
    });
    EXPECT_NE(std::string::npos, message.find("\n\tcreateTables: " + bad)) << message;
    const auto tables = db.read("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), tables);
}

TEST_F(SafeQLTest, WrongKeyOpensButFailsAtTheFirstSchemaRead) {
    {
        SafeQL db(path, "right", false);
        db.createTables({"CREATE TABLE t(v)"});
    }
    SafeQL wrong(path, "wrong", false);
    std::string message;
    try {
        wrong.read("SELECT count(*) FROM sqlite_master;");
    } catch (const safeql_exception& e) {
        message = e.what();
    }
    EXPECT_NE(std::string::npos, message.find("file is not a database")) << message;
    EXPECT_FALSE(wrong.verifyKey());
    EXPECT_THROW(wrong.createTables({"CREATE TABLE IF NOT EXISTS t(v)"}), safeql_exception);
    SafeQL right(path, "right", false);
    EXPECT_TRUE(right.verifyKey());

    // Garbage on disk is not a database either.
    const std::string junk = dir.file("junk.db");
    std::ofstream(junk) << std::string(5000, 'j');
    SafeQL garbage(junk, "right", false);
    EXPECT_FALSE(garbage.verifyKey());
}

TEST_F(SafeQLTest, ForeignKeysOnlyOnCurrentFormatKeyedConnections) {
    const std::vector<std::string> schema = {
        "CREATE TABLE IF NOT EXISTS parent(id TEXT PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS child(pid TEXT, FOREIGN KEY(pid) REFERENCES parent(id))",
    };
    {
        SafeQL db(path, "pw", false);
        db.createTables(schema);
        EXPECT_THROW(db.executor_simple("INSERT INTO child VALUES ('orphan')"), safeql_runtime_error);
    }
    // A file written in SQLCipher 3 format, opened in compatibility mode.
    const std::string old = dir.file("old.db");
    {
        sqlite3* raw = nullptr;
        sqlite3_open(old.c_str(), &raw);
        sqlite3_key(raw, "pw", 2);
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(raw,
                               "PRAGMA cipher_compatibility = 3; CREATE TABLE parent(id TEXT PRIMARY "
                               "KEY); CREATE TABLE child(pid TEXT, FOREIGN KEY(pid) REFERENCES "
                               "parent(id));",
                               nullptr, nullptr, nullptr));
        sqlite3_close(raw);
    }
    SafeQL compat(old, "pw", true);
    EXPECT_TRUE(compat.compatibilityMode());
    compat.executor_simple("INSERT INTO child VALUES ('orphan')");
    EXPECT_EQ(1u, compat.read("SELECT pid FROM child").size());
    SafeQL current(old, "pw", false);
    EXPECT_FALSE(current.verifyKey()) << "the old format does not open with current settings";
}

TEST_F(SafeQLTest, PlainAndEmptyKeyOpensWriteOrdinarySqliteFiles) {
    for (bool keyedWithEmptyKey : {false, true}) {
        const std::string file = dir.file(keyedWithEmptyKey ? "empty-key.db" : "plain.db");
        {
            std::optional<SafeQL> db;
            if (keyedWithEmptyKey)
                db.emplace(file, "", false);
            else
                db.emplace(file);
            EXPECT_EQ(keyedWithEmptyKey, db->isEncrypted());
            db->createTables({"CREATE TABLE t(v)"});
        }
        std::ifstream in(file, std::ios::binary);
        std::string head(15, '\0');
        in.read(head.data(), 15);
        EXPECT_EQ("SQLite format 3", head);
    }
    try {
        SafeQL db(dir.path().string() + "/a-folder-not-a-file/", "pw", false);
        FAIL() << "a folder cannot be opened as a database";
    } catch (const safeql_runtime_error& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("\n\tSafeQL: error Opening Encrypted database"));
    }
}

TEST_F(SafeQLTest, RecursiveLockLetsAnExecutorRunInsideAnother) {
    SafeQL db(path, "pw", false);
    db.createTables({"CREATE TABLE t(v)"});
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            db.executor_bind_single("INSERT INTO t VALUES (?)", i);
    });
    for (int i = 0; i < 50; ++i)
        db.executor_bind_multiple("INSERT INTO t VALUES (?)", std::vector<std::tuple<int>>{{i}, {i}});
    other.join();
    EXPECT_EQ(150u, db.read("SELECT v FROM t").size());
}

} // namespace
