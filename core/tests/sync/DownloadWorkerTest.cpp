#include "sync/adaptor/DownloadWorker.h"
#include "support/RemoteTestSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/FolderAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

namespace Ovelin {
namespace {

using nlohmann::json;
using namespace OvelinTest;

class DownloadWorkerTest : public ::testing::Test {
protected:
    TempFolder temp;
    DeliveryPump pump;
    std::unique_ptr<CloudMetaDb> store = std::make_unique<CloudMetaDb>(temp.path() + "syncmeta.db");
    std::unique_ptr<IRemoteAdaptor> adaptor;

    std::vector<std::string> progress;
    std::vector<std::string> done;

    DownloadWorker::Callback onProgress() {
        return [this](const std::string& text) { progress.push_back(text); };
    }
    DownloadWorker::Callback onDone() {
        return [this](const std::string& text) { done.push_back(text); };
    }

    std::string cloud() const { return temp.path() + "cloud/"; }
    std::string local(const std::string& name) const { return temp.path() + "vault/" + name; }
    // An attachment stored in the folder backend.
    AttachmentDownloadMeta stored(const std::string& uuid) {
        writeText(cloud() + "Ovelin/" + uuid + ".ovelinattach", "bytes of " + uuid);
        return {uuid, "/" + uuid + ".ovelinattach", local(uuid)};
    }
    ScriptedAdaptor& scripted(int remoteID) {
        adaptor = std::make_unique<ScriptedAdaptor>(remoteID);
        return static_cast<ScriptedAdaptor&>(*adaptor);
    }
    std::optional<int> statusOf(const std::string& uuid) {
        auto rows = store->executor_bind_ret<int>("select completed from download where uuid=?", uuid);
        return rows.empty() ? std::nullopt : std::optional<int>(rows.front());
    }
    void waitForDone(std::size_t count = 1) {
        ASSERT_TRUE(pump.runUntil([&] { return done.size() >= count; })) << "no end of queue";
    }
};

TEST_F(DownloadWorkerTest, DrainsTheQueueIntoPlaceWithProgress) {
    std::filesystem::create_directories(local(""));
    adaptor = std::make_unique<FolderAdaptor>(cloud());
    DownloadWorker worker(store.get(), &adaptor);
    worker.addNewDownload({stored("a"), stored("b"), {"", "/x.ovelinattach", local("x")}, stored("c")},
                          onProgress(), onDone());
    waitForDone();
    EXPECT_EQ(progress,
              (std::vector<std::string>{R"({"pending":3})", R"({"pending":2})", R"({"pending":1})"}));
    const json last = json::parse(done.front());
    EXPECT_EQ(last["uuid"], "c");
    EXPECT_EQ(last["path"], local("c"));
    EXPECT_EQ(last["copy_path"], local("c") + ".copy");
    for (const std::string uuid : {"a", "b", "c"}) {
        EXPECT_EQ(readText(local(uuid)), "bytes of " + uuid);
        EXPECT_FALSE(exists(local(uuid) + ".copy"));
        EXPECT_EQ(statusOf(uuid), 1);
    }
    EXPECT_EQ(store->executor_ret<int>("select count(*) from download").front(), 3);
    EXPECT_FALSE(worker.isRunning());

    // An empty list with nothing pending ends at once with an empty text.
    worker.addNewDownload({}, onProgress(), onDone());
    EXPECT_EQ(done.back(), "");
    // Queuing a known uuid again starts it afresh.
    std::filesystem::remove(local("a"));
    worker.addNewDownload({stored("a")}, onProgress(), onDone());
    waitForDone(3);
    EXPECT_EQ(readText(local("a")), "bytes of a");
}

TEST_F(DownloadWorkerTest, NotFoundAnswersMarkTheRowAndTheQueueGoesOn) {
    struct Case {
        int remoteID;
        std::string answer;
        bool notFound;
    };
    const Case cases[] = {
        {2, R"({"error_code":404,"error_state":7})", true},
        {2, R"({"error_code":400})", true},
        {2, R"({"error_code":409})", true},
        {6, R"({"error_code":405})", true}, // Box answers a missing file with 405
        {2, R"({"error_code":405})", false},
        {2, R"({"error":"refused"})", false},
        {2, R"({"error_code":-978,"error_string":"Empty file downloaded from cloud."})", false},
        {2, R"(["not an object"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.remoteID) + " " + c.answer);
        store->executor_simple("DROP TABLE IF EXISTS download");
        done.clear();
        ScriptedAdaptor& remote = scripted(c.remoteID);
        remote.downloadAnswers["/gone"] = c.answer;
        DownloadWorker worker(store.get(), &adaptor);
        worker.addNewDownload({{"gone", "/gone", local("gone")}, {"next", "/next", local("next")}},
                              onProgress(), onDone());
        waitForDone();
        EXPECT_FALSE(exists(local("gone") + ".copy"));
        EXPECT_FALSE(exists(local("gone")));
        if (c.notFound) {
            EXPECT_EQ(statusOf("gone"), -1);
            EXPECT_EQ(statusOf("next"), 1);
            EXPECT_EQ(readText(local("next")), "data:/next");
            EXPECT_FALSE(worker.isRunning());
            // The missing file is not asked for again within the same batch.
            EXPECT_EQ(remote.calls(), (std::vector<std::string>{"download /gone", "download /next"}));
        } else {
            // Fatal: the failure reaches the done callback and the queue stays stopped.
            EXPECT_EQ(statusOf("gone"), 0);
            EXPECT_EQ(statusOf("next"), 0);
            EXPECT_EQ(json::parse(done.front())["uuid"], "gone");
            EXPECT_TRUE(worker.isRunning());
            worker.addNewDownload({{"more", "/more", local("more")}}, onProgress(), onDone());
            EXPECT_EQ(statusOf("more"), 0);
            EXPECT_EQ(remote.calls(), std::vector<std::string>{"download /gone"});
        }
    }
}

TEST_F(DownloadWorkerTest, StatusQueryReportsAndRetriesMissingFiles) {
    ScriptedAdaptor& remote = scripted(2);
    remote.downloadAnswers["/late"] = R"({"error_code":404})";
    DownloadWorker worker(store.get(), &adaptor);
    worker.addNewDownload({{"late", "/late", local("late")}, {"here", "/here", local("here")}}, onProgress(),
                          onDone());
    waitForDone();
    EXPECT_EQ(worker.checkStatusOfAttachmentDownload("here"), 1);
    EXPECT_EQ(worker.checkStatusOfAttachmentDownload("unknown"), 0);
    EXPECT_EQ(remote.calls().size(), 2u); // the status queries started nothing to fetch
    waitForDone(2);                       // the unknown uuid ran an empty pass

    remote.downloadAnswers.clear(); // the file has reached the cloud meanwhile
    EXPECT_EQ(worker.checkStatusOfAttachmentDownload("late"), -1);
    ASSERT_TRUE(pump.runUntil([&] { return statusOf("late") == 1; }));
    EXPECT_EQ(readText(local("late")), "data:/late");
    EXPECT_EQ(remote.calls().back(), "download /late");
}

TEST_F(DownloadWorkerTest, AFileThatCannotBeMovedIntoPlaceIsNotReportedDone) {
    scripted(2);
    std::filesystem::create_directories(local("taken")); // a folder sits where the file belongs
    DownloadWorker worker(store.get(), &adaptor);
    worker.addNewDownload({{"taken", "/taken", local("taken")}}, onProgress(), onDone());
    waitForDone();
    EXPECT_EQ(json::parse(done.front())["error_code"], -987);
    EXPECT_EQ(statusOf("taken"), 0);
    EXPECT_FALSE(exists(local("taken") + ".copy"));
    EXPECT_TRUE(std::filesystem::is_directory(local("taken")));
}

TEST_F(DownloadWorkerTest, RowsAddedWhileRunningJoinTheBatchAndReportToTheNewCallbacks) {
    scripted(2);
    DownloadWorker worker(store.get(), &adaptor);
    std::vector<std::string> firstDone;
    worker.addNewDownload({{"one", "/one", local("one")}}, onProgress(),
                          [&](const std::string& text) { firstDone.push_back(text); });
    ASSERT_TRUE(worker.isRunning());
    worker.addNewDownload({{"two", "/two", local("two")}}, onProgress(), onDone());
    waitForDone();
    EXPECT_TRUE(firstDone.empty());
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(statusOf("one"), 1);
    EXPECT_EQ(statusOf("two"), 1);
    EXPECT_EQ(static_cast<ScriptedAdaptor&>(*adaptor).calls().size(), 2u);
}

TEST_F(DownloadWorkerTest, PendingRowsResumeWhenAWorkerStarts) {
    // A queue written by an earlier version, before rows carried their time.
    store->executor_simple(
        "CREATE TABLE download(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
        "NULL,src_path TEXT,destination_path TEXT,completed INTEGER, UNIQUE(uuid) ON CONFLICT "
        "REPLACE);");
    store->executor_bind_single(
        "INSERT INTO download(uuid,src_path,destination_path,completed) VALUES(?,?,?,0)",
        std::make_tuple(std::string("old"), std::string("/old"), local("old")));
    scripted(2);
    DownloadWorker worker(store.get(), &adaptor);
    ASSERT_TRUE(pump.runUntil([&] { return statusOf("old") == 1; }));
    EXPECT_EQ(readText(local("old")), "data:/old");
    EXPECT_TRUE(done.empty()); // resumed without callbacks
    const auto columns = store->executor_ret<std::tuple<int, std::string>>("PRAGMA table_info(download);");
    EXPECT_EQ(std::get<1>(columns.back()), "updated_at");
}

TEST_F(DownloadWorkerTest, OneOffTransfersHandBackTheAdaptorResult) {
    scripted(2);
    DownloadWorker worker(store.get(), &adaptor);
    std::vector<std::string> results;
    worker.downloadFile("/vault.ovelindbsync", local("vault.copy"),
                        [&](const std::string& text) { results.push_back(text); });
    ASSERT_TRUE(pump.runUntil([&] { return results.size() == 1; }));
    worker.fetchFileMeta("/vault.ovelindbsync", [&](const std::string& text) { results.push_back(text); });
    ASSERT_TRUE(pump.runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{R"({"revision":"1"})", R"({"revision":"3","modified":3})"}));
    EXPECT_EQ(readText(local("vault.copy")), "data:/vault.ovelindbsync");
}

} // namespace
} // namespace Ovelin
