// The sync file: one body of meta text, zero padding to 1024 bytes and the
// database, built and taken apart by the file handler.
#include "sync/OvelinDBFileHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace Ovelin;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string metaOfSize(std::size_t size) {
    std::string meta = "{\"vault_name\": \"";
    const std::string tail = "\"}";
    meta += std::string(size - meta.size() - tail.size(), 'v');
    return meta + tail;
}

std::string databaseBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) % 256); // zero bytes included
    return bytes;
}

} // namespace

class SyncFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ovelin-syncfile-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        handler = std::make_unique<OvelinDBFileHandler>(dir.string() + "/work/", "dropbox");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void setParts(const std::string& meta, const std::string& db) {
        writeAll(handler->dbAndMetaFilePaths().first, db);
        writeAll(handler->dbAndMetaFilePaths().second, meta);
    }

    std::filesystem::path dir;
    std::unique_ptr<OvelinDBFileHandler> handler;
};

TEST_F(SyncFileTest, HandlerNamesItsWorkingFilesAndCreatesTheFolder) {
    const std::string folder = dir.string() + "/work/";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(handler->syncFilePath(), folder + "dropbox.ovelindbsync");
    EXPECT_EQ(handler->uploadFilePath(), folder + "dropbox.ovelindbupload");
    EXPECT_EQ(handler->dbAndMetaFilePaths(),
              std::make_pair(folder + "dropbox.ovelindb", folder + "dropbox.json"));
}

TEST_F(SyncFileTest, JoinLaysOutMetaPaddingAndDatabaseAndSplitRestoresBothExactly) {
    struct Case {
        std::size_t metaSize, dbSize;
    } cases[] = {{1000, 40960}, {1023, 5}, {2, 0}, {700, 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.metaSize << "/" << c.dbSize);
        // Whitespace and key order of the meta text travel unchanged.
        const std::string meta = c.metaSize == 2 ? std::string("{}") : metaOfSize(c.metaSize);
        const std::string db = databaseBytes(c.dbSize);
        setParts(meta, db);
        ASSERT_TRUE(handler->join());

        const std::string body = readAll(handler->uploadFilePath());
        ASSERT_EQ(body.size(), 1024 + c.dbSize);
        EXPECT_EQ(body.substr(0, meta.size()), meta);
        EXPECT_EQ(body.substr(meta.size(), 1024 - meta.size()), std::string(1024 - meta.size(), '\0'));
        EXPECT_EQ(body.substr(1024), db);

        // The uploaded body comes back as the downloaded copy.
        std::filesystem::copy_file(handler->uploadFilePath(), handler->syncFilePath(),
                                   std::filesystem::copy_options::overwrite_existing);
        setParts("stale", "stale");
        ASSERT_TRUE(handler->split());
        EXPECT_EQ(readAll(handler->dbAndMetaFilePaths().second), meta);
        EXPECT_EQ(readAll(handler->dbAndMetaFilePaths().first), db);
    }
}

TEST_F(SyncFileTest, JoinRefusesMissingPartsAndMetaThatLeavesNoZeroByte) {
    writeAll(handler->uploadFilePath(), "previous upload");
    // Nothing to join yet.
    EXPECT_FALSE(handler->join());
    for (std::size_t size : {std::size_t(1024), std::size_t(1500)}) {
        setParts(metaOfSize(size), databaseBytes(10));
        EXPECT_FALSE(handler->join()) << size;
    }
    // A refused join leaves the previous upload file as it was.
    EXPECT_EQ(readAll(handler->uploadFilePath()), "previous upload");
}

TEST_F(SyncFileTest, JoinReplacesAPreviousUploadFileCompletely) {
    writeAll(handler->uploadFilePath(), std::string(100000, 'x'));
    setParts("{}", "db");
    ASSERT_TRUE(handler->join());
    EXPECT_EQ(readAll(handler->uploadFilePath()).size(), 1026u);
}

TEST_F(SyncFileTest, SplitRejectsMissingEmptyAndUnreadableSyncFiles) {
    const auto [db, meta] = handler->dbAndMetaFilePaths();
    setParts("{\"keep\":1}", "keep");
    // Missing and empty copies leave the parts untouched.
    EXPECT_FALSE(handler->split());
    writeAll(handler->syncFilePath(), "");
    EXPECT_FALSE(handler->split());
    EXPECT_FALSE(handler->splitFile(handler->syncFilePath(), db, meta));
    EXPECT_FALSE(handler->splitFile(dir.string() + "/nothing", db, meta));
    EXPECT_FALSE(handler->splitFile(dir.string() + "/work", db, meta)); // a folder is no file
    EXPECT_EQ(readAll(meta), "{\"keep\":1}");
    EXPECT_EQ(readAll(db), "keep");
}

TEST_F(SyncFileTest, SplitFailsWhenTheHeaderHoldsNoJson) {
    // A header of zero bytes (empty meta) and a header of garbage.
    for (const std::string& header :
         {std::string(1024, '\0'), std::string("not json") + std::string(1016, '\0')}) {
        writeAll(handler->syncFilePath(), header + "database");
        EXPECT_FALSE(handler->split());
    }
}

TEST_F(SyncFileTest, SplitOfABareHeaderGivesAnEmptyDatabase) {
    writeAll(handler->syncFilePath(), std::string("{\"a\":1}") + std::string(1017, '\0'));
    ASSERT_TRUE(handler->split());
    EXPECT_EQ(readAll(handler->dbAndMetaFilePaths().first), "");
    EXPECT_EQ(readAll(handler->dbAndMetaFilePaths().second), "{\"a\":1}");
}

TEST_F(SyncFileTest, SplitFileServesExplicitPathsAndCopyForRestoreOverwritesTheVaultFiles) {
    const std::string other = dir.string() + "/other/";
    std::filesystem::create_directories(other);
    writeAll(other + "in.ovelindbsync", std::string("{\"b\":2}") + std::string(1017, '\0') + "DATA");
    ASSERT_TRUE(handler->splitFile(other + "in.ovelindbsync", other + "out.db", other + "out.json"));
    EXPECT_EQ(readAll(other + "out.db"), "DATA");
    EXPECT_EQ(readAll(other + "out.json"), "{\"b\":2}");

    setParts("{\"c\":3}", "NEW");
    writeAll(other + "vault.ovelindb", "OLD DATABASE THAT IS LONGER");
    ASSERT_TRUE(handler->copyForRestore(other));
    EXPECT_EQ(readAll(other + "vault.ovelindb"), "NEW");
    EXPECT_EQ(readAll(other + "vault.json"), "{\"c\":3}");
    // Without parts nothing is copied.
    std::filesystem::remove(handler->dbAndMetaFilePaths().first);
    EXPECT_FALSE(handler->copyForRestore(dir.string() + "/fresh/"));
}
