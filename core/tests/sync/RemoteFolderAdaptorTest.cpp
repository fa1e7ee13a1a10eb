#include "support/RemoteTestSupport.h"
#include "sync/adaptor/FolderAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

#include <sys/stat.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using namespace OvelinTest;

std::int64_t mtimeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) : -1;
}

void setMtimeBack(const std::string& path, int seconds) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
}

class RemoteFolderAdaptorTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string sync() const { return temp.path() + "sync"; } // no trailing "/"
    std::string app() const { return temp.path() + "sync/Ovelin"; }
    std::string local(const std::string& name) const { return temp.path() + "local/" + name; }
};

TEST_F(RemoteFolderAdaptorTest, FolderPathGetsOneTrailingSeparator) {
    EXPECT_EQ(FolderAdaptor("C:/Sync").getFolderPath(), "C:/Sync/");
    EXPECT_EQ(FolderAdaptor("C:/Sync/").getFolderPath(), "C:/Sync/");
    EXPECT_EQ(FolderAdaptor("C:\\Sync\\").getFolderPath(), "C:\\Sync\\/");
    EXPECT_EQ(FolderAdaptor("").getFolderPath(), "");
    EXPECT_EQ(FolderAdaptor("C:/Sync").appFolderPath(), "C:/Sync/Ovelin");
}

TEST_F(RemoteFolderAdaptorTest, SyncFileAndAttachmentRoundTripWithRevisions) {
    std::filesystem::create_directories(sync());
    FolderAdaptor adaptor(sync());
    for (const std::string remote : {"/vault.ovelindbsync", "/7f1c.ovelinattach"}) {
        SCOPED_TRACE(remote);
        writeText(local("out"), "content of " + remote);
        const json uploaded = json::parse(adaptor.upload(local("out"), remote));
        ASSERT_FALSE(uploaded.contains("error_code")) << uploaded;
        const std::string stored = app() + remote;
        EXPECT_EQ(readText(stored), "content of " + remote);
        EXPECT_EQ(uploaded["revision"], std::to_string(mtimeOf(stored)));

        const json meta = json::parse(adaptor.getFileMeta(remote));
        EXPECT_EQ(meta, (json{{"modified", mtimeOf(stored)}, {"revision", std::to_string(mtimeOf(stored))}}));

        const json downloaded = json::parse(adaptor.download(remote, local("in")));
        EXPECT_EQ(downloaded, (json{{"error_state", 7},
                                    {"modified", mtimeOf(stored)},
                                    {"revision", std::to_string(mtimeOf(stored))}}));
        EXPECT_EQ(readText(local("in")), "content of " + remote);

        // Rewriting the stored file gives it a new revision.
        setMtimeBack(stored, 30);
        const std::string older = json::parse(adaptor.getFileMeta(remote))["revision"];
        writeText(local("out"), "second version");
        const json again = json::parse(adaptor.upload(local("out"), remote));
        EXPECT_NE(again["revision"], older);
        EXPECT_EQ(readText(stored), "second version");
    }
    // Nothing but the two files is left in the program's folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(app()))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(RemoteFolderAdaptorTest, DownloadFailuresLeaveTheLocalFileAlone) {
    std::filesystem::create_directories(app());
    FolderAdaptor adaptor(sync());
    writeText(local("keep"), "local copy");

    EXPECT_EQ(adaptor.download("/missing.ovelinattach", local("keep")),
              R"({"error_code":404,"error_state":7})");

    writeText(app() + "/empty.ovelinattach", "");
    const json empty = json::parse(adaptor.download("/empty.ovelinattach", local("keep")));
    EXPECT_EQ(empty["error_code"], -978);
    EXPECT_EQ(empty["error_string"], "Empty file downloaded from cloud.");
    EXPECT_EQ(readText(local("keep")), "local copy");

    writeText(app() + "/vault.ovelindbsync", "remote data");
    const std::string unwritable = temp.path() + "no-such-folder/vault.copy";
    const json blocked = json::parse(adaptor.download("/vault.ovelindbsync", unwritable));
    EXPECT_EQ(blocked["error_code"], -987);
    EXPECT_FALSE(exists(temp.path() + "no-such-folder"));
}

TEST_F(RemoteFolderAdaptorTest, UploadFailures) {
    FolderAdaptor adaptor(sync());
    // The local file is gone: nothing is written.
    EXPECT_EQ(
        json::parse(adaptor.upload(local("gone"), "/a.ovelinattach")),
        (json{{"error_code", -988}, {"error_state", 8}, {"error_string", "Local File does not exists."}}));
    EXPECT_FALSE(exists(app() + "/a.ovelinattach"));

    // The target's folder does not exist: the copy fails and leaves no temporary file.
    writeText(local("out"), "data");
    EXPECT_EQ(json::parse(adaptor.upload(local("out"), "/sub/a.ovelinattach"))["error_code"], 500);
    for (const auto& entry : std::filesystem::directory_iterator(app()))
        ADD_FAILURE() << "left behind: " << entry.path();

    // The configured folder is a file: the program's folder cannot be made.
    writeText(temp.path() + "blocker", "x");
    FolderAdaptor blocked(temp.path() + "blocker");
    EXPECT_EQ(blocked.upload(local("out"), "/a.ovelinattach"), R"({"error_code":-977})");
    EXPECT_EQ(blocked.createFolder("ignored"), R"({"error_code":-977,"error_state":6})");
}

TEST_F(RemoteFolderAdaptorTest, FileMetaDistinguishesMissingFolderFromMissingFile) {
    FolderAdaptor adaptor(sync());
    EXPECT_EQ(adaptor.getFileMeta("/vault.ovelindbsync"), R"({"error_code":-977,"error_state":4})");

    std::filesystem::create_directories(sync());
    EXPECT_EQ(adaptor.getFileMeta("/vault.ovelindbsync"), R"({"error_code":404,"error_state":4})");
    EXPECT_EQ(adaptor.createFolder("ignored"), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(app()));
    EXPECT_EQ(adaptor.getFileMeta("/vault.ovelindbsync"), R"({"error_code":404,"error_state":4})");
    // The writability probe cleans up after itself.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sync()))
        ++entries;
    EXPECT_EQ(entries, 1);

    writeText(temp.path() + "plainfile", "x");
    EXPECT_EQ(FolderAdaptor(temp.path() + "plainfile").getFileMeta("/vault.ovelindbsync"),
              R"({"error_code":-977,"error_state":4})");
}

TEST_F(RemoteFolderAdaptorTest, FolderMetaLooksBesideTheProgramFolder) {
    std::filesystem::create_directories(sync() + "/shared");
    FolderAdaptor adaptor(sync());
    const json found = json::parse(adaptor.getFolderMeta("/shared"));
    EXPECT_EQ(found["error_state"], 4);
    EXPECT_EQ(found["modified"], mtimeOf(sync() + "/shared"));
    EXPECT_FALSE(found.contains("error_code"));
    EXPECT_EQ(adaptor.getFolderMeta("/absent"), R"({"error_code":404,"error_state":4})");
}

TEST_F(RemoteFolderAdaptorTest, DeleteRemovesTheStoredFile) {
    writeText(app() + "/a.ovelinattach", "data");
    writeText(app() + "/b.ovelinattach", "data");
    FolderAdaptor adaptor(sync());
    EXPECT_EQ(adaptor.deleteFile("/a.ovelinattach"), "{}");
    EXPECT_FALSE(exists(app() + "/a.ovelinattach"));
    EXPECT_TRUE(exists(app() + "/b.ovelinattach"));
    EXPECT_EQ(adaptor.deleteFile("/a.ovelinattach"), "{}"); // already gone
    std::filesystem::create_directories(app() + "/folder");
    EXPECT_EQ(json::parse(adaptor.deleteFile("/folder"))["error_code"], 500);
}

TEST_F(RemoteFolderAdaptorTest, RemotePathsNeverLeaveTheProgramFolder) {
    writeText(temp.path() + "secret", "outside");
    writeText(local("out"), "data");
    FolderAdaptor adaptor(sync());
    for (const std::string remote : {"/../../secret", "/..\\..\\secret", "/a/../../../secret"}) {
        SCOPED_TRACE(remote);
        EXPECT_EQ(json::parse(adaptor.download(remote, local("in")))["error_code"], 400);
        EXPECT_FALSE(exists(local("in")));
        EXPECT_EQ(json::parse(adaptor.upload(local("out"), remote))["error_code"], 400);
        EXPECT_EQ(json::parse(adaptor.deleteFile(remote))["error_code"], 400);
        EXPECT_EQ(json::parse(adaptor.getFileMeta(remote))["error_code"], 404);
        EXPECT_EQ(readText(temp.path() + "secret"), "outside");
    }
    // A name that merely contains dots is an ordinary file.
    EXPECT_FALSE(json::parse(adaptor.upload(local("out"), "/a..b.ovelinattach")).contains("error_code"));
}

TEST_F(RemoteFolderAdaptorTest, ClearingRemovesTheProgramFolder) {
    writeText(app() + "/vault.ovelindbsync", "data");
    writeText(sync() + "/mine.txt", "not ours");
    FolderAdaptor adaptor(sync());
    EXPECT_TRUE(adaptor.clearAllDataFromAdaptor());
    EXPECT_FALSE(exists(app()));
    EXPECT_TRUE(exists(sync() + "/mine.txt"));
    EXPECT_TRUE(adaptor.clearAllDataFromAdaptor());
}

TEST_F(RemoteFolderAdaptorTest, UserInformationKeepsTheFolderAroundTheProgramFolder) {
    std::filesystem::create_directories(temp.path() + "Box/Ovelin");
    std::filesystem::create_directories(temp.path() + "Box/ovelin");
    const std::string box = temp.path() + "Box";
    struct Case {
        std::string chosen;
        std::string stored;
    };
    const Case cases[] = {
        {box + "/Ovelin", box},
        {box + "/ovelin", box + "/ovelin"},
        {box + "/Ovelin/", box + "/Ovelin/"},
        {box, box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const json answer =
            FolderAdaptor::prepareUserInformation({{"cloud_id", 8}, {"auth_result_url", c.chosen}});
        EXPECT_EQ(
            answer,
            (json{
                {"result", true}, {"cloud_id", 8}, {"cloud", "Folder Sync"}, {"auth_result_url", c.stored}}));
    }
    EXPECT_EQ(FolderAdaptor::prepareUserInformation({{"cloud_id", 8}, {"auth_result_url", box + "/none"}}),
              (json{{"result", false},
                    {"error", "Directory does not exist or is not reachable"},
                    {"error_code", -977}}));
    EXPECT_THROW(FolderAdaptor::prepareUserInformation({{"auth_result_url", box}}), json::type_error);
    EXPECT_THROW(FolderAdaptor::prepareUserInformation({{"cloud_id", "8"}, {"auth_result_url", box}}),
                 json::type_error);
    EXPECT_THROW(FolderAdaptor::prepareUserInformation({{"cloud_id", 8}, {"auth_result_url", 5}}),
                 json::type_error);
}

} // namespace
} // namespace Ovelin
