#include "sync/adaptor/UploadWorker.h"
#include "support/RemoteTestSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/FolderAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace Ovelin {
namespace {

using nlohmann::json;
using namespace OvelinTest;

class UploadWorkerTest : public ::testing::Test {
protected:
    TempFolder temp;
    DeliveryPump pump;
    std::unique_ptr<CloudMetaDb> store = std::make_unique<CloudMetaDb>(temp.path() + "syncmeta.db");
    std::unique_ptr<IRemoteAdaptor> adaptor;
    std::vector<std::string> ends;

    UploadWorker::Callback onEnd() {
        return [this](const std::string& text) { ends.push_back(text); };
    }
    std::string cloud() const { return temp.path() + "cloud/"; }
    std::string local(const std::string& name) const { return temp.path() + "vault/" + name; }
    // An attachment file of the vault, to be sent as /<uuid>.ovelinattach.
    AttachmentUploadMeta attachment(const std::string& uuid) {
        writeText(local(uuid), "bytes of " + uuid);
        return {uuid, local(uuid), "/" + uuid + ".ovelinattach"};
    }
    ScriptedAdaptor& scripted() {
        adaptor = std::make_unique<ScriptedAdaptor>(2);
        return static_cast<ScriptedAdaptor&>(*adaptor);
    }
    std::optional<int> statusOf(const std::string& uuid) {
        auto rows = store->executor_bind_ret<int>("select completed from upload where uuid=?", uuid);
        return rows.empty() ? std::nullopt : std::optional<int>(rows.front());
    }
    void waitForEnd(std::size_t count = 1) {
        ASSERT_TRUE(pump.runUntil([&] { return ends.size() >= count; })) << "no end of queue";
    }
};

TEST_F(UploadWorkerTest, SendsTheQueueInOrderAndSkipsVanishedFiles) {
    adaptor = std::make_unique<FolderAdaptor>(cloud());
    UploadWorker worker(store.get(), &adaptor);
    AttachmentUploadMeta vanished{"gone", local("gone"), "/gone.ovelinattach"}; // -988 from the adaptor
    worker.addNewUpload({attachment("a"), vanished, {"", local("x"), "/x"}, attachment("b")}, onEnd());
    waitForEnd();
    EXPECT_EQ(ends, std::vector<std::string>{""});
    EXPECT_EQ(readText(cloud() + "Ovelin/a.ovelinattach"), "bytes of a");
    EXPECT_EQ(readText(cloud() + "Ovelin/b.ovelinattach"), "bytes of b");
    EXPECT_FALSE(exists(cloud() + "Ovelin/gone.ovelinattach"));
    for (const std::string uuid : {"a", "gone", "b"})
        EXPECT_EQ(statusOf(uuid), 1) << uuid;
    EXPECT_EQ(store->executor_ret<int>("select count(*) from upload").front(), 3);
    EXPECT_FALSE(worker.isRunning());
}

TEST_F(UploadWorkerTest, QueueOrderIsInsertionOrderAndSentRowsAreNotSentAgain) {
    ScriptedAdaptor& remote = scripted();
    UploadWorker worker(store.get(), &adaptor);
    worker.addNewUpload({attachment("c"), attachment("a"), attachment("b")}, onEnd());
    // Added while the first upload is in flight: stored, sent after it, no second upload at once.
    worker.addNewUpload({attachment("d")}, onEnd());
    waitForEnd();
    EXPECT_EQ(remote.calls(), (std::vector<std::string>{"upload /c.ovelinattach", "upload /a.ovelinattach",
                                                        "upload /b.ovelinattach", "upload /d.ovelinattach"}));
    worker.addNewUpload({attachment("a")}, onEnd());
    EXPECT_EQ(ends, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(remote.calls().size(), 4u);
}

TEST_F(UploadWorkerTest, AFailedUploadStopsTheQueueAndIsSentFirstNextTime) {
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"error and code", R"({"error":"quota","error_code":-971,"result":false})"},
        {"code only", R"({"error_code":503,"error_state":8})"},
        {"not an object", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->executor_simple("DROP TABLE IF EXISTS upload");
        ends.clear();
        ScriptedAdaptor& remote = scripted();
        UploadWorker worker(store.get(), &adaptor);
        AttachmentUploadMeta first = attachment("first");
        remote.uploadAnswers[first.srcPath] = c.answer;
        worker.addNewUpload({first, attachment("second")}, onEnd());
        waitForEnd();
        const json failure = json::parse(ends.front());
        EXPECT_EQ(failure["uuid"], "first");
        EXPECT_TRUE(failure.contains("error_code"));
        EXPECT_EQ(statusOf("first"), 0);
        EXPECT_EQ(statusOf("second"), 0);
        EXPECT_FALSE(worker.isRunning());

        remote.uploadAnswers.clear();
        worker.addNewUpload({}, onEnd());
        waitForEnd(2);
        EXPECT_EQ(ends.back(), "");
        EXPECT_EQ(statusOf("first"), 1);
        EXPECT_EQ(statusOf("second"), 1);
        const auto calls = remote.calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1], "upload /first.ovelinattach");
    }
}

TEST_F(UploadWorkerTest, AFolderCopyFailureKeepsTheRowQueued) {
    adaptor = std::make_unique<FolderAdaptor>(cloud());
    UploadWorker worker(store.get(), &adaptor);
    writeText(local("n"), "data");
    worker.addNewUpload({{"n", local("n"), "/missing-subfolder/n.ovelinattach"}}, onEnd());
    waitForEnd();
    EXPECT_EQ(json::parse(ends.front())["error_code"], 500);
    EXPECT_EQ(statusOf("n"), 0);
}

TEST_F(UploadWorkerTest, SingleFileUploadHandsBackTheAdaptorResult) {
    scripted();
    UploadWorker worker(store.get(), &adaptor);
    std::vector<std::string> results;
    worker.uploadFile(local("vault.ovelindbsync"), "/vault.ovelindbsync",
                      [&](const std::string& text) { results.push_back(text); });
    ASSERT_TRUE(pump.runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<std::string>{R"({"revision":"2"})"});
    EXPECT_TRUE(ends.empty());
}

TEST_F(UploadWorkerTest, DestroyingTheWorkerDropsItsPendingCompletion) {
    scripted();
    bool called = false;
    {
        UploadWorker worker(store.get(), &adaptor);
        worker.uploadFile(local("x"), "/x", [&](const std::string&) { called = true; });
    } // waits for the task; its completion is never delivered
    while (pump.runNext(std::chrono::milliseconds(200))) {
    }
    EXPECT_FALSE(called);
}

} // namespace
} // namespace Ovelin
