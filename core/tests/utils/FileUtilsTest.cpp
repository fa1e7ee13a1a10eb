#include "utils/FileUtils.h"

#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "security/ByteArray.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <sys/time.h>

using namespace Ovelin;
using Ovelin::Testing::FileSizeLimit;
using Ovelin::Testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> capturedLines;

void captureLine(const char* line) {
    capturedLines.emplace_back(line);
}

// Everything the logger writes while it lives, at Debug level.
class LogCapture {
public:
    LogCapture() {
        capturedLines.clear();
        Logger::setLevel(LogLevel::Debug);
        Logger::setLogSink(&captureLine);
    }
    ~LogCapture() {
        Logger::setLogSink(nullptr);
        Logger::setLevel(LogLevel::Verbose);
    }
    bool contains(const std::string& text) const {
        for (const auto& line : capturedLines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<SecureMemory::ByteArray> bytesOf(const std::string& text) {
    return std::make_unique<SecureMemory::ByteArray>(text.data(), static_cast<std::int32_t>(text.size()));
}

class FileUtilsTest : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(FileUtilsTest, PathTexts) {
    EXPECT_EQ(FileUtils::pathSeparator(), "/");
    EXPECT_EQ(FileUtils::joinDirectoryPath("C:/data", "Vaults"), "C:/data/Vaults/");
    EXPECT_EQ(FileUtils::joinDirectoryPath("C:/data/", "Vaults"), "C:/data/Vaults/");
    const struct {
        const char* path;
        const char* name;
    } names[] = {{"C:\\a\\b.txt", "b.txt"}, {"C:/a/b.txt", "b.txt"}, {"b.txt", ""}, {"C:/a/", ""}, {"", ""}};
    for (const auto& c : names) {
        EXPECT_EQ(FileUtils::getFileName(c.path), c.name) << c.path;
    }
    const std::string folder = temp.path("tmp") + "/";
    EXPECT_EQ(FileUtils::getFilePathInDirectory("x.bin", folder), folder + "x.bin");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(FileUtilsTest, ExistenceSizeAndTimes) {
    const std::string file = temp.write("f.bin", "12345");
    const std::string empty = temp.write("empty.bin", "");
    const std::string missing = temp.path("missing");
    EXPECT_TRUE(FileUtils::fileExists(file));
    EXPECT_FALSE(FileUtils::fileExists(temp.path()));
    EXPECT_FALSE(FileUtils::fileExists(missing));
    EXPECT_TRUE(FileUtils::directoryExists(temp.path()));
    EXPECT_FALSE(FileUtils::directoryExists(file));

    EXPECT_EQ(FileUtils::getFileSize(file), 5);
    EXPECT_EQ(FileUtils::getFileSize(empty), 0);
    EXPECT_EQ(FileUtils::getFileSize(missing), 0);

    // A modification time past 2038 must survive as 64-bit seconds.
    const std::int64_t future = 4102444800; // 2100-01-01
    struct timeval times[2] = {{static_cast<time_t>(future), 0}, {static_cast<time_t>(future), 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    EXPECT_EQ(FileUtils::getLastModifiedTime(file), future);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(FileUtils::getCreationTime(empty)), static_cast<double>(now), 5.0);
    EXPECT_EQ(FileUtils::getLastModifiedTime(missing), -1);
    EXPECT_EQ(FileUtils::getCreationTime(missing), -1);
}

TEST_F(FileUtilsTest, RecognisesSqliteHeaders) {
    const struct {
        std::string content;
        bool sqlite;
    } cases[] = {{std::string("SQLite format 3\0", 16), true},
                 {"sqlite", true},
                 {"SQLITE\nrest", true},
                 {"", false},
                 {"\nSQLite format 3", false},
                 {"SQL\nite", false},
                 {"SQLit", false},
                 {"encrypted bytes", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::isSQLiteFile(temp.write("db", c.content)), c.sqlite) << c.content;
    }
    EXPECT_FALSE(FileUtils::isSQLiteFile(temp.path("missing")));
}

TEST_F(FileUtilsTest, CreatesDirectoriesOnlyWhereTheyCanExist) {
    const std::string accented = temp.path("Jos\xc3\xa9 M\xc3\xbcller");
    EXPECT_TRUE(FileUtils::createDirectory(accented, true));
    EXPECT_TRUE(fs::is_directory(accented));
    EXPECT_TRUE(FileUtils::createDirectory(accented, true)); // exists already
    EXPECT_FALSE(FileUtils::createDirectory(temp.path("a/b/c")));
    EXPECT_TRUE(FileUtils::createDirectories(temp.path("a/b/c"), true));
    EXPECT_TRUE(fs::is_directory(temp.path("a/b/c")));
    temp.write("blocker", "file");
    EXPECT_FALSE(FileUtils::createDirectory(temp.path("blocker")));
    EXPECT_FALSE(FileUtils::createDirectories(temp.path("blocker/below")));

    std::vector<std::string> subdirectories = FileUtils::listSubdirectories(temp.path());
    std::sort(subdirectories.begin(), subdirectories.end());
    ASSERT_EQ(subdirectories.size(), 2u);
    EXPECT_EQ(fs::path(subdirectories[0]), fs::path(accented));
    EXPECT_EQ(fs::path(subdirectories[1]), fs::path(temp.path("a")));
    EXPECT_TRUE(FileUtils::listSubdirectories(temp.path("missing")).empty());
}

TEST_F(FileUtilsTest, CopiesDirectoryTrees) {
    temp.write("src/top.txt", "top");
    temp.write("src/sub/inner.txt", "inner");
    temp.write("src/sub/deeper/deep.txt", "deep");
    temp.write("dst-existing/top.txt", "old");

    ASSERT_TRUE(FileUtils::copyDirectory(temp.path("src"), temp.path("dst") + "/"));
    EXPECT_EQ(TempDir::read(temp.path("dst/top.txt")), "top");
    EXPECT_EQ(TempDir::read(temp.path("dst/sub/inner.txt")), "inner");
    EXPECT_EQ(TempDir::read(temp.path("dst/sub/deeper/deep.txt")), "deep");

    ASSERT_TRUE(FileUtils::copyDirectory(temp.path("src"), temp.path("dst-existing") + "/", true));
    EXPECT_EQ(namesIn(temp.path("dst-existing")), std::vector<std::string>{"top.txt"});
    EXPECT_EQ(TempDir::read(temp.path("dst-existing/top.txt")), "top");

    EXPECT_TRUE(FileUtils::copyDirectory(temp.path("missing"), temp.path("made") + "/"));
    EXPECT_TRUE(fs::is_directory(temp.path("made")));
    EXPECT_FALSE(FileUtils::copyDirectory(temp.path("src"), temp.path("no/parent") + "/"));
}

TEST_F(FileUtilsTest, DeletesDirectoriesButNeverShortPaths) {
    temp.write("tree/a/b.txt", "x");
    temp.write("tree/c.txt", "y");
    temp.write("keep/one.txt", "1");
    temp.write("keep/two/three.txt", "3");

    LogCapture log;
    for (const std::string shortPath : {"/", "C:/", "D:/x", "/tmp", ""}) {
        EXPECT_FALSE(FileUtils::deleteDirectory(shortPath)) << shortPath;
    }
    EXPECT_TRUE(log.contains("Attention you are trying to delete a directory whose length is less than 4"));
    EXPECT_TRUE(fs::exists("/tmp"));

    EXPECT_TRUE(FileUtils::deleteDirectory(temp.path("tree")));
    EXPECT_FALSE(fs::exists(temp.path("tree")));
    EXPECT_TRUE(FileUtils::deleteDirectory(temp.path("never/was/here")));

    EXPECT_TRUE(FileUtils::deleteDirectoryContents(temp.path("keep")));
    EXPECT_TRUE(fs::is_directory(temp.path("keep")));
    EXPECT_TRUE(fs::is_empty(temp.path("keep")));
    EXPECT_TRUE(FileUtils::deleteDirectoryContents(temp.path("missing")));
}

TEST_F(FileUtilsTest, CopiesAndMovesFiles) {
    const std::string source = temp.write("source.txt", std::string(200000, 's'));
    const std::string target = temp.write("target.txt", "old target");

    EXPECT_FALSE(FileUtils::copyFile(temp.path("missing"), target));
    EXPECT_EQ(TempDir::read(target), "old target");

    EXPECT_TRUE(FileUtils::copyFile(source, target));
    EXPECT_EQ(TempDir::read(target), std::string(200000, 's'));

    const std::string empty = temp.write("empty.txt", "");
    EXPECT_TRUE(FileUtils::copyFile(empty, target, false, true));
    EXPECT_EQ(TempDir::read(target), "");

    EXPECT_TRUE(FileUtils::copyFile(source, temp.path("moved.txt"), true));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(fs::file_size(temp.path("moved.txt")), 200000u);

    EXPECT_FALSE(FileUtils::copyFile(temp.path("moved.txt"), temp.path("no/folder/x.txt")));
    fs::create_directories(temp.path("dir-target"));
    EXPECT_FALSE(FileUtils::copyFile(temp.path("moved.txt"), temp.path("dir-target"), false, true));
    EXPECT_TRUE(fs::exists(temp.path("moved.txt")));
}

TEST_F(FileUtilsTest, FailedCopyLeavesTheOldTarget) {
    const std::string source = temp.write("big.bin", std::string(100000, 'b'));
    const std::string target = temp.write("out/target.bin", "precious");
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(FileUtils::copyFile(source, target));
    }
    EXPECT_EQ(TempDir::read(target), "precious");
    EXPECT_EQ(namesIn(temp.path("out")), std::vector<std::string>{"target.bin"});
}

TEST_F(FileUtilsTest, DeleteFileReportsWhetherAFileIsLeft) {
    const std::string file = temp.write("f.txt", "x");
    EXPECT_TRUE(FileUtils::deleteFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(FileUtils::deleteFile(temp.path("missing")));
    fs::create_directories(temp.path("dir"));
    EXPECT_TRUE(FileUtils::deleteFile(temp.path("dir")));
    EXPECT_TRUE(fs::is_directory(temp.path("dir")));
}

TEST_F(FileUtilsTest, UniqueFilePathsAccumulateNumbers) {
    const std::string report = temp.path("report.pdf");
    EXPECT_EQ(FileUtils::getUniqueFilePath(report), report);
    temp.write("report.pdf", "");
    EXPECT_EQ(FileUtils::getUniqueFilePath(report), temp.path("report(1).pdf"));
    temp.write("report(1).pdf", "");
    EXPECT_EQ(FileUtils::getUniqueFilePath(report), temp.path("report(1)(2).pdf"));

    temp.write("notes", "");
    temp.write("notes(1)", "");
    EXPECT_EQ(FileUtils::getUniqueFilePath(temp.path("notes")), temp.path("notes(1)(2)"));

    // A directory does not take a name; a dot in the folder is left alone.
    fs::create_directories(temp.path("photo.jpg"));
    EXPECT_EQ(FileUtils::getUniqueFilePath(temp.path("photo.jpg")), temp.path("photo.jpg"));
    temp.write("v1.2/a.b.c", "");
    EXPECT_EQ(FileUtils::getUniqueFilePath(temp.path("v1.2/a.b.c")), temp.path("v1.2/a(1).b.c"));
}

TEST_F(FileUtilsTest, ReadsWholeFilesAndPrefixes) {
    const std::string seventeen = temp.write("17.bin", "0123456789abcdefX");
    const std::string sixteen = temp.write("16.bin", "0123456789abcdef");

    auto whole = FileUtils::readBytesFromFile(seventeen);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->length, 17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole->data), 17), "0123456789abcdefX");
    EXPECT_EQ(whole->data[17], 0);

    auto first = FileUtils::readFirstBytesFromFile(seventeen, 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first->data), 16), "0123456789abcdef");
    EXPECT_EQ(first->data[16], 0);

    EXPECT_FALSE(FileUtils::readFirstBytesFromFile(sixteen, 16));
    EXPECT_FALSE(FileUtils::readBytesFromFile(temp.write("empty", "")));
    EXPECT_FALSE(FileUtils::readBytesFromFile(temp.path("missing")));
    EXPECT_FALSE(FileUtils::readBytesFromFile(temp.path()));
    EXPECT_FALSE(FileUtils::readFirstBytesFromFile(temp.path("missing"), 1));
}

TEST_F(FileUtilsTest, OpenAndCloseHandles) {
    FILE* out = FileUtils::openFile(temp.path("h.bin"), true);
    ASSERT_NE(out, nullptr);
    std::fputs("handle", out);
    EXPECT_EQ(FileUtils::closeFile(out), 0);
    FILE* in = FileUtils::openFile(temp.path("h.bin"), false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(FileUtils::closeFile(in), 0);
    EXPECT_EQ(FileUtils::openFile(temp.path("missing"), false), nullptr);
    EXPECT_EQ(FileUtils::openFile(temp.path("no/folder/x"), true), nullptr);
}

TEST_F(FileUtilsTest, WriteBytesReportsEveryFailureAndKeepsTheOldFile) {
    const std::string target = temp.write("out/data.bin", "old content");
    EXPECT_TRUE(FileUtils::writeBytesToFile(bytesOf("new content"), target));
    EXPECT_EQ(TempDir::read(target), "new content");

    auto none = std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    EXPECT_TRUE(FileUtils::writeBytesToFile(none, temp.path("out/empty.bin")));
    EXPECT_EQ(fs::file_size(temp.path("out/empty.bin")), 0u);

    EXPECT_FALSE(FileUtils::writeBytesToFile(bytesOf("x"), temp.path("missing/data.bin")));
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(FileUtils::writeBytesToFile(bytesOf(std::string(8192, 'n')), target));
    }
    EXPECT_EQ(TempDir::read(target), "new content");
    EXPECT_EQ(namesIn(temp.path("out")), (std::vector<std::string>{"data.bin", "empty.bin"}));
}

TEST_F(FileUtilsTest, ReadsTheFirstJsonValueLeniently) {
    const struct {
        std::string content;
        nlohmann::json expected;
    } cases[] = {
        {R"({"a": 1} {"b": 2})", {{"a", 1}}},
        {"[1, 2]\ntrailing garbage \x01\x02", {1, 2}},
        {"\xef\xbb\xbf{\"bom\": true}", {{"bom", true}}},
        {"", nullptr},
        {"{\"a\": ", nullptr},
        {"null", nullptr},
        {"// comment\n{}", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtils::readJSONFromFilePath(temp.write("in.json", c.content)), c.expected) << c.content;
    }

    LogCapture log;
    EXPECT_TRUE(FileUtils::readJSONFromFilePath(temp.path("missing.json")).is_null());
    EXPECT_TRUE(log.contains(" 140   file could not be opened   " + temp.path("missing.json") + " "));
    EXPECT_TRUE(FileUtils::readJSONFromFilePath(temp.write("empty.json", "")).is_null());
    EXPECT_TRUE(log.contains("parse error"));
}

TEST_F(FileUtilsTest, WritesPrettyJsonThroughAReplacement) {
    const std::string path = temp.path("vault.json");
    ASSERT_TRUE(FileUtils::writeJSONToFilePath(
        path, {{"b", 1}, {"a", {1, 2}}, {"e", nlohmann::json::object()}, {"n", "Jos\xc3\xa9"}}));
    EXPECT_EQ(TempDir::read(path), "{\n"
                                   "    \"a\": [\n"
                                   "        1,\n"
                                   "        2\n"
                                   "    ],\n"
                                   "    \"b\": 1,\n"
                                   "    \"e\": {},\n"
                                   "    \"n\": \"Jos\xc3\xa9\"\n"
                                   "}\n");
    EXPECT_EQ(FileUtils::readJSONFromFilePath(path)["b"], 1);

    EXPECT_FALSE(FileUtils::writeJSONToFilePath(temp.path("missing/vault.json"), {{"a", 1}}));

    // Neither a failed write nor a value that cannot be written touches the old file.
    const std::string before = TempDir::read(path);
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(FileUtils::writeJSONToFilePath(path, {{"big", std::string(4096, 'x')}}));
    }
    EXPECT_THROW(FileUtils::writeJSONToFilePath(path, {{"bad", "\xff\xfe"}}), nlohmann::json::type_error);
    EXPECT_EQ(TempDir::read(path), before);
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"vault.json"});
}

class TempFileTest : public FileUtilsTest {
protected:
    std::string folder = temp.path("tmpfiles");
    void SetUp() override { Config::instance().init({{"temp_path", folder}}); }
    void TearDown() override { Config::instance().init({{"temp_path", ""}}); }
};

TEST_F(TempFileTest, CreatesFreshNamedFilesInTheTemporaryFolder) {
    std::string first;
    auto [handle, path] = FileUtils::createTempFile(first);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(path, first);
    EXPECT_TRUE(std::regex_match(
        path, std::regex(std::regex_replace(folder, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                         "/ov_multi(0|[1-9][0-9]*)\\.txt")))
        << path;
    std::fputs("body", handle);
    std::rewind(handle);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, 4, handle), 4u); // readable as well
    EXPECT_STREQ(buffer, "body");
    EXPECT_EQ(FileUtils::closeFile(handle), 0);

    std::string second;
    auto [other, otherPath] = FileUtils::createTempFile(second);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(otherPath, path);
    FileUtils::closeFile(other);
}

TEST_F(TempFileTest, AClashingNameIsNeverOpenedButRetried) {
    fs::create_directories(folder);
    temp.write("tmpfiles/ov_multi7.txt", "someone else's body");
    std::vector<std::uint32_t> numbers = {7, 8};
    std::string path;
    auto [handle, chosen] = FileUtils::createTempFile(path, [&] {
        std::uint32_t n = numbers.front();
        numbers.erase(numbers.begin());
        return n;
    });
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(chosen, folder + "/ov_multi8.txt");
    std::fputs("mine", handle);
    FileUtils::closeFile(handle);
    EXPECT_EQ(TempDir::read(folder + "/ov_multi7.txt"), "someone else's body");
    EXPECT_EQ(TempDir::read(chosen), "mine");

    // Four clashes in a row: no handle, and the last name tried.
    std::string last;
    auto [none, lastPath] = FileUtils::createTempFile(last, [] { return 7u; });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(last, folder + "/ov_multi7.txt");
}

TEST_F(TempFileTest, AnUncreatableFolderGivesNoHandleAfterFourAttempts) {
    temp.write("tmpfiles", "a file where the folder should be");
    std::uint32_t next = 1;
    std::string path;
    auto [handle, chosen] = FileUtils::createTempFile(path, [&] { return next++; });
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(path, folder + "/ov_multi4.txt");
    EXPECT_EQ(chosen, path);
}

} // namespace
