#include "utils/ZipArchive.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Ovelin;
using Ovelin::Testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Writes a real archive straight through libzip, independent of ZipArchive, so that
// names ZipArchive would never produce (climbing entries, folder entries) can be tested.
void writeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, name.c_str(), 0), 0);
            continue;
        }
        // libzip copies nothing here: the buffers outlive the close below.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class ZipArchiveTest : public ::testing::Test {
protected:
    TempDir temp;
    std::string archivePath = temp.path("archive.zip");
    std::string destination = temp.path("out");

    void SetUp() override { fs::create_directories(destination); }
};

TEST_F(ZipArchiveTest, ExtractAllRecreatesFoldersAndContent) {
    const std::string big(5000, 'x'); // spans several read chunks
    writeArchive(archivePath,
                 {{"a/b/c.txt", "deep"}, {"top.txt", big}, {"empty.bin", ""}, {"only/folder/", ""}});

    ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
    ASSERT_TRUE(archive.extractAll(destination));

    EXPECT_EQ(TempDir::read(destination + "/a/b/c.txt"), "deep");
    EXPECT_EQ(TempDir::read(destination + "/top.txt"), big);
    EXPECT_TRUE(fs::is_regular_file(destination + "/empty.bin"));
    EXPECT_EQ(fs::file_size(destination + "/empty.bin"), 0u);
    EXPECT_TRUE(fs::is_directory(destination + "/only/folder"));
}

TEST_F(ZipArchiveTest, EntryThatClimbsOutStopsExtractionWithoutWritingIt) {
    const std::vector<std::string> climbing = {"../evil.txt", "..\\evil.txt", "a/../../evil.txt", "sub/.."};
    for (const auto& name : climbing) {
        SCOPED_TRACE(name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        writeArchive(archivePath, {{"first.txt", "1"}, {name, "owned"}, {"last.txt", "3"}});

        ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
        EXPECT_FALSE(archive.extractAll(destination));
        EXPECT_FALSE(archive.extractFolder("a", destination));

        EXPECT_EQ(TempDir::read(destination + "/first.txt"), "1"); // listed before: already out
        EXPECT_FALSE(fs::exists(destination + "/last.txt"));
        EXPECT_FALSE(fs::exists(temp.path("evil.txt")));
        EXPECT_FALSE(fs::exists(temp.path("..\\evil.txt")));
        EXPECT_FALSE(fs::exists(fs::path(temp.path()).parent_path() / "evil.txt"));
    }
}

TEST_F(ZipArchiveTest, DamagedEntryDataFailsExtraction) {
    {
        int error = 0;
        zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        static const std::string content = "stored-data-that-will-be-damaged";
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, "data.txt", source, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::string bytes = TempDir::read(archivePath);
    const auto at = bytes.find("will-be-damaged");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'W';
    temp.write("archive.zip", bytes);

    ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
    EXPECT_FALSE(archive.extractAll(destination));
    EXPECT_FALSE(fs::exists(destination + "/data.txt"));
}

TEST_F(ZipArchiveTest, ExtractFolderFlattensEntriesBelowThePrefix) {
    writeArchive(archivePath, {{"Ovelin/", ""},
                               {"Ovelin/vault.json", "{}"},
                               {"Ovelin/deep/er/data.bin", "deep"},
                               {"Other/skip.txt", "no"},
                               {"Ovelinx/skip.txt", "no"},
                               {"root.txt", "no"}});
    for (const std::string prefix : {"Ovelin", "Ovelin/"}) {
        SCOPED_TRACE(prefix);
        fs::remove_all(destination);
        fs::create_directories(destination);

        ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
        ASSERT_TRUE(archive.extractFolder(prefix, destination + "/"));

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(destination)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"data.bin", "vault.json"}));
        EXPECT_EQ(TempDir::read(destination + "/vault.json"), "{}");
    }
}

TEST_F(ZipArchiveTest, ExtractionNeedsAnExistingDestination) {
    writeArchive(archivePath, {{"a/b.txt", "x"}, {"c.txt", "y"}});
    ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
    EXPECT_FALSE(archive.extractAll(""));
    EXPECT_FALSE(archive.extractAll(temp.path("missing")));
    EXPECT_FALSE(fs::exists(temp.path("missing")));

    // A file where a folder entry must go is a failure, not a silent skip.
    temp.write("out/a", "file in the way");
    EXPECT_FALSE(archive.extractAll(destination));
}

TEST_F(ZipArchiveTest, AddedFilesAreWrittenAtCloseAndReplaceSameName) {
    const std::string first = temp.write("first.txt", "first");
    const std::string second = temp.write("second.txt", "second");
    {
        ZipArchive archive(archivePath, ZipArchive::Mode::CreateTruncate);
        EXPECT_THROW(
            {
                try {
                    archive.addFile("", first);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Dest or Src is empty");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_THROW(archive.addFile("x.txt", ""), std::runtime_error);
        archive.addFile("Ovelin/backup.info", first);
        archive.addFile("Ovelin/backup.info", second);
        archive.addFile("vault.json", first);
        EXPECT_FALSE(fs::exists(archivePath)); // nothing on disk before close
        EXPECT_TRUE(archive.close());
    }

    ZipArchive archive(archivePath, ZipArchive::Mode::ReadOnly);
    EXPECT_TRUE(archive.hasEntry("Ovelin/backup.info"));
    EXPECT_FALSE(archive.hasEntry("backup.info"));
    EXPECT_FALSE(archive.hasEntry("ovelin/backup.info"));
    ASSERT_TRUE(archive.extractAll(destination));
    EXPECT_EQ(TempDir::read(destination + "/Ovelin/backup.info"), "second");
    EXPECT_EQ(TempDir::read(destination + "/vault.json"), "first");
}

TEST_F(ZipArchiveTest, CloseReportsAnArchiveThatCouldNotBeWritten) {
    const std::string source = temp.write("data.txt", "data");
    temp.write("archive.zip", "previous content");
    ZipArchive archive(archivePath, ZipArchive::Mode::CreateTruncate);
    archive.addFile("data.txt", source);
    fs::remove(source); // the source is only read while the archive is written

    EXPECT_FALSE(archive.close());
    EXPECT_FALSE(archive.close());
    EXPECT_EQ(TempDir::read(archivePath), "previous content");

    // An archive whose folder does not exist opens (nothing is written yet) but cannot close.
    const std::string kept = temp.write("kept.txt", "kept");
    ZipArchive nowhere(temp.path("no/such/folder/new.zip"), ZipArchive::Mode::CreateTruncate);
    nowhere.addFile("kept.txt", kept);
    EXPECT_FALSE(nowhere.close());
}

TEST_F(ZipArchiveTest, OpeningFailuresThrowWithThePath) {
    const std::string missing = temp.path("missing.zip");
    try {
        ZipArchive archive(missing, ZipArchive::Mode::ReadOnly);
        FAIL() << "opened a missing archive";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to open output file " + missing + ": ", 0), 0u)
            << e.what();
    }
    temp.write("notzip.zip", "this is not a zip archive at all");
    EXPECT_THROW(ZipArchive(temp.path("notzip.zip"), ZipArchive::Mode::ReadOnly), std::runtime_error);
}

TEST(ZipArchiveSplitPath, CutsAtTheLastSlash) {
    using Parts = std::pair<std::string, std::string>;
    EXPECT_EQ(ZipArchive::splitPath("d/a/b.txt"), (Parts{"d/a/", "b.txt"}));
    EXPECT_EQ(ZipArchive::splitPath("d/a/"), (Parts{"d/a/", ""}));
    EXPECT_EQ(ZipArchive::splitPath("b.txt"), (Parts{"", "b.txt"}));
}

} // namespace
