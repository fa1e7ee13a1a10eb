// Proves the bundled SQLCipher build encrypts: the file on disk is not a plain
// SQLite file, it reads back with the right raw key, and a wrong key is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

const char* kRightKey =
    "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\";";
const char* kWrongKey =
    "PRAGMA key = \"x'0000000000000000000000000000000000000000000000000000000000000001'\";";

Db open(const std::string& path) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(SQLITE_OK,
              sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    return Db(raw);
}

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

class SqlCipherBuild : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ovelin-sqlcipher-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "test.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(SqlCipherBuild, WritesEncryptedFileThatOnlyTheRightKeyReads) {
    {
        Db db = open(path);
        ASSERT_EQ(SQLITE_OK, exec(db.get(), kRightKey));
        ASSERT_EQ(SQLITE_OK, exec(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('secret value');"));
    }

    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    EXPECT_NE(std::string("SQLite format 3", 15), head.substr(0, 15));

    {
        Db db = open(path);
        ASSERT_EQ(SQLITE_OK, exec(db.get(), kRightKey));
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.get(), "SELECT v FROM t", -1, &st, nullptr));
        ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
        EXPECT_STREQ("secret value", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    {
        Db db = open(path);
        ASSERT_EQ(SQLITE_OK, exec(db.get(), kWrongKey));
        EXPECT_EQ(SQLITE_NOTADB, exec(db.get(), "SELECT count(*) FROM sqlite_master;"));
    }
}

TEST_F(SqlCipherBuild, ReportsCipherVersion) {
    Db db = open(path);
    std::string version;
    sqlite3_exec(
        db.get(), "PRAGMA cipher_version;",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
        },
        &version, nullptr);
    EXPECT_EQ('4', version.empty() ? '?' : version[0]);
}

} // namespace
