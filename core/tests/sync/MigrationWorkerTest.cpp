// Moving attachment files out of the storage's app-data space: a scripted
// backend answers the app-data downloads, a folder on disk stands for the
// vault's regular location.
#include "sync/adaptor/MigrationWorker.h"
#include "support/RemoteTestSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "utils/FileUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace Ovelin {
namespace {

using nlohmann::json;
using namespace OvelinTest;

// App-data downloads answer from a script (a found file gets its bytes);
// uploads land in a folder and fail for a missing local file as the real
// backends do.
class AppDataAdaptor : public ScriptedAdaptor {
public:
    AppDataAdaptor(std::string uploads) : ScriptedAdaptor(16), uploadFolder(std::move(uploads)) {}

    std::map<std::string, std::string> appDataAnswers; // remote path -> answer; absent: found
    std::string uploadFolder;

    std::string downloadFromAppDataSpace(const std::string& remote, const std::string& local) override {
        std::lock_guard lock(mutex);
        appDataCalls.push_back(remote);
        auto answer = appDataAnswers.find(remote);
        if (answer != appDataAnswers.end())
            return answer->second;
        writeText(local, "bytes of " + remote);
        return R"({"revision":"1"})";
    }
    std::string upload(const std::string& local, const std::string& remote) override {
        std::lock_guard lock(mutex);
        uploadCalls.push_back(remote);
        if (!FileUtils::fileExists(local))
            return R"({"error_code":-988,"error":"Local File does not exists."})";
        FileUtils::copyFile(local, uploadFolder + remote);
        return R"({"revision":"2"})";
    }

    std::vector<std::string> appDataCalls;
    std::vector<std::string> uploadCalls;
    std::mutex mutex;
};

class MigrationWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(vaultFolder());
        std::filesystem::create_directories(uploads());
        auto made = std::make_unique<AppDataAdaptor>(uploads());
        backend = made.get();
        adaptor = std::move(made);
        worker = std::make_unique<MigrationWorker>(store.get(), &adaptor, vaultFolder());
    }

    std::string vaultFolder() const { return temp.path() + "vault/"; }
    std::string uploads() const { return temp.path() + "regular"; }
    static std::string remote(const std::string& uuid) { return "/" + uuid + ".ovelinattach"; }

    // (download_status, upload_status); (-1, -1) when the uuid has no row.
    std::pair<int, int> statusOf(const std::string& uuid) {
        auto rows = store->executor_bind_ret<std::tuple<int, int>>(
            "SELECT download_status, upload_status FROM appdata_att_migration WHERE uuid = ?", uuid);
        return rows.empty() ? std::make_pair(-1, -1)
                            : std::make_pair(std::get<0>(rows.front()), std::get<1>(rows.front()));
    }
    bool idle() const { return !worker->isDownloading() && !worker->isUploading(); }
    void runToEnd() {
        ASSERT_TRUE(pump.runUntil([&] { return idle(); })) << "the chain did not end";
    }

    TempFolder temp;
    DeliveryPump pump;
    std::unique_ptr<CloudMetaDb> store = std::make_unique<CloudMetaDb>(temp.path() + "syncmeta.db");
    std::unique_ptr<IRemoteAdaptor> adaptor;
    AppDataAdaptor* backend = nullptr;
    std::unique_ptr<MigrationWorker> worker;
};

TEST_F(MigrationWorkerTest, QueuesOnlyAttachmentsMissingHereAndKeepsExistingRows) {
    writeText(vaultFolder() + "held.ovelinattach", "content");
    writeText(vaultFolder() + "empty.ovelinattach", "");
    worker->addAttachmentsToMigrate({"held", "empty", "missing"});
    EXPECT_EQ(statusOf("held"), std::make_pair(-1, -1));
    EXPECT_EQ(statusOf("empty"), std::make_pair(0, 0));
    EXPECT_EQ(statusOf("missing"), std::make_pair(0, 0));
    auto rows = store->executor_bind_ret<std::tuple<std::string, std::string>>(
        "SELECT src_path, dest_path FROM appdata_att_migration WHERE uuid = ?", std::string("missing"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<0>(rows.front()), "/missing.ovelinattach");
    EXPECT_EQ(std::get<1>(rows.front()), vaultFolder() + "missing.ovelinattach");

    store->executor_simple("UPDATE appdata_att_migration SET download_status = 1 WHERE uuid = 'missing';");
    worker->addAttachmentsToMigrate({"missing"});
    EXPECT_EQ(statusOf("missing"), std::make_pair(1, 0));
    // The table outlives the worker.
    worker = std::make_unique<MigrationWorker>(store.get(), &adaptor, vaultFolder());
    EXPECT_EQ(worker->pendingUploads().size(), 2u);
}

TEST_F(MigrationWorkerTest, MovesFoundFilesAndFinishesFilesTheAppDataSpaceLacks) {
    backend->appDataAnswers[remote("gone")] = R"({"error_code":404,"error_state":7})";
    worker->addAttachmentsToMigrate({"found", "gone"});
    worker->startMigration();
    EXPECT_TRUE(worker->isDownloading());
    worker->startMigration(); // a running chain is not started twice
    runToEnd();

    EXPECT_EQ(backend->appDataCalls, (std::vector<std::string>{remote("found"), remote("gone")}));
    EXPECT_EQ(readText(vaultFolder() + "found.ovelinattach"), "bytes of " + remote("found"));
    EXPECT_FALSE(exists(vaultFolder() + "found.ovelinattach.copy"));
    EXPECT_FALSE(exists(vaultFolder() + "gone.ovelinattach.copy"));
    EXPECT_EQ(readText(uploads() + remote("found")), "bytes of " + remote("found"));
    // The missing one's upload answers -988, which counts as done.
    EXPECT_EQ(backend->uploadCalls, (std::vector<std::string>{remote("found"), remote("gone")}));
    EXPECT_EQ(statusOf("found"), std::make_pair(1, 1));
    EXPECT_EQ(statusOf("gone"), std::make_pair(1, 1));
}

TEST_F(MigrationWorkerTest, FatalDownloadErrorStopsTheChainUntilTheNextStart) {
    struct Case {
        const char* name;
        std::string answer;
    };
    // An adaptor without an app-data space answers no JSON at all.
    for (const Case& c :
         {Case{"refused", R"({"error_code":401,"error":"unauthorised"})"}, Case{"no answer", ""}}) {
        SCOPED_TRACE(c.name);
        backend->appDataAnswers[remote("a")] = c.answer;
        worker->addAttachmentsToMigrate({"a", "b"});
        worker->startMigration();
        runToEnd();
        EXPECT_EQ(statusOf("a"), std::make_pair(0, 0));
        EXPECT_EQ(statusOf("b"), std::make_pair(0, 0));
        EXPECT_TRUE(backend->uploadCalls.empty());
        EXPECT_FALSE(exists(vaultFolder() + "a.ovelinattach.copy"));
    }
    backend->appDataAnswers.clear();
    worker->startMigration();
    runToEnd();
    EXPECT_EQ(statusOf("a"), std::make_pair(1, 1));
    EXPECT_EQ(statusOf("b"), std::make_pair(1, 1));
}

TEST_F(MigrationWorkerTest, WithNothingToDownloadStartGoesStraightToUploads) {
    writeText(vaultFolder() + "local.ovelinattach", "held here");
    store->executor_simple("INSERT INTO appdata_att_migration(uuid, src_path, dest_path, download_status, "
                           "upload_status, updated_at) "
                           "VALUES ('local', '/local.ovelinattach', '" +
                           vaultFolder() + "local.ovelinattach', 1, 0, 0);");
    backend->uploadCalls.clear();
    worker->startMigration();
    EXPECT_TRUE(worker->isUploading());
    runToEnd();
    EXPECT_TRUE(backend->appDataCalls.empty());
    EXPECT_EQ(readText(uploads() + remote("local")), "held here");
    EXPECT_EQ(statusOf("local"), std::make_pair(1, 1));
}

} // namespace
} // namespace Ovelin
