// After each good round of a Google Workspace team's primary vault the sync
// worker looks for a private copy of that vault still syncing into the user's
// own app-data space. Folders on disk play the team drive and the user's own
// drive; the team drive also answers the app-data question from a script.
#include "support/RemoteTestSupport.h"

#include "../support/PlatformServicesStub.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "security/AuthManager.h"
#include "security/SecureSettings.h"
#include "sync/OvelinDBFileHandler.h"
#include "sync/SyncWorker.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "utils/FileUtils.h"
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"
#include "vault/VaultSettings.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace Ovelin {
namespace {

using OvelinTest::DeliveryPump;
using testing::CommandHarness;
using testing::Notice;
namespace fs = std::filesystem;

class TimerHost : public testing::PlatformServicesStub {
public:
    void startTimer(const std::string& key, std::int32_t) override {
        std::lock_guard guard(mutex);
        last = key;
    }
    std::string lastKey() {
        std::lock_guard guard(mutex);
        return last;
    }

private:
    std::mutex mutex;
    std::string last;
};

// What the team drive says about the user's app-data space.
struct AppDataState {
    std::mutex mutex;
    std::string answer = R"({"is_vault_exists_in_app_data_folder":false})";
    std::atomic<int> questions{0};
    std::atomic<int> ownDriveDownloads{0};
};

class TeamDrive : public FolderAdaptor {
public:
    TeamDrive(const std::string& folder, AppDataState& state) : FolderAdaptor(folder), state(state) {
        remoteID = 16;
    }
    std::string checkIfVaultExistsInAppDataSpace(const std::string&) override {
        ++state.questions;
        std::lock_guard guard(state.mutex);
        return state.answer;
    }

private:
    AppDataState& state;
};

class OwnDrive : public FolderAdaptor {
public:
    OwnDrive(const std::string& folder, AppDataState& state) : FolderAdaptor(folder), state(state) {
        remoteID = 4;
    }
    std::string download(const std::string& remote, const std::string& local) override {
        ++state.ownDriveDownloads;
        return FolderAdaptor::download(remote, local);
    }

private:
    AppDataState& state;
};

class PrivateVaultCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformUtils::setServices(&host);
        ASSERT_TRUE(h.configure().value("success", false));
        fs::create_directories(h.base() / "temp");
        ASSERT_TRUE(h.createVault("primary", "pw").value("success", false));
        team = h.core().teamManager().addTeam("acme");
        ASSERT_TRUE(team);
        VaultParams params("team-primary", "acme");
        params.name = "Acme";
        primary = team->createPrimaryVault(params, secure_string("team password"), nullptr, 1000);
        ASSERT_TRUE(primary && primary->isOpen());
        teamDrive = (h.base() / "team-drive").string() + "/";
        ownDrive = (h.base() / "own-drive").string() + "/";
        fs::create_directories(teamDrive);
        fs::create_directories(ownDrive);
        const std::string teamFolder = teamDrive, ownFolder = ownDrive;
        SyncUtils::installAdaptorMaker(16, [this, teamFolder](int, const nlohmann::json&, const auto&, bool) {
            return std::make_unique<TeamDrive>(teamFolder, state);
        });
        SyncUtils::installAdaptorMaker(4, [this, ownFolder](int, const nlohmann::json&, const auto&, bool) {
            return std::make_unique<OwnDrive>(ownFolder, state);
        });
        h.notices().take();
    }

    void TearDown() override {
        worker.reset();
        SyncUtils::installAdaptorMaker(16, {});
        SyncUtils::installAdaptorMaker(4, {});
        authManager().clear();
        PlatformUtils::setServices(nullptr);
    }

    static nlohmann::json userInfo(const nlohmann::json& appDataAccess) {
        nlohmann::json info = {
            {"cloud_id", 16},
            {"user_info", {{"email", "me@acme.test"}}},
            {"auth_info", {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 4102444800}}}};
        if (!appDataAccess.is_null())
            info["has_appdata_access"] = appDataAccess;
        return info;
    }

    void startWorker(const nlohmann::json& appDataAccess) {
        const nlohmann::json info = userInfo(appDataAccess);
        ASSERT_TRUE(SecureSettings::instance().setSecureValueForKey(
            "userinfo", secure_string(info.dump().c_str()), "team-primary", "acme"));
        worker = std::make_unique<SyncWorker>("team-primary", "acme", "Acme", info);
    }

    void setAnswer(const std::string& checksum) {
        std::lock_guard guard(state.mutex);
        state.answer =
            nlohmann::json{{"is_vault_exists_in_app_data_folder", true}, {"md5Checksum", checksum}}.dump();
    }

    // A private copy of a vault in the user's own drive, named as given.
    void putPrivateCopy(const std::string& name) {
        OvelinDBFileHandler handler((h.base() / "stage").string() + "/", "own");
        OvelinTest::writeText(handler.dbAndMetaFilePaths().first, "encrypted database");
        OvelinTest::writeText(handler.dbAndMetaFilePaths().second,
                              nlohmann::json{{"vault_uuid", "primary"}, {"vault_name", name}}.dump());
        ASSERT_TRUE(handler.join());
        FolderAdaptor drive(ownDrive);
        ASSERT_FALSE(isRemoteFailure(drive.upload(handler.uploadFilePath(), "/vault.ovelindbsync")));
    }

    // Plays one round and the check that follows it; answers the notices.
    std::vector<Notice> runRound() {
        worker->scheduleSync(0);
        TimerRegistry::instance().fire(host.lastKey().c_str());
        std::vector<Notice> notices;
        bool done = false;
        while (pump.runNext(std::chrono::seconds(done ? 2 : 30))) {
            for (const Notice& notice : h.notices().take()) {
                notices.push_back(notice);
                done = done || notice.name == "sync_done" || notice.name == "sync_error";
            }
        }
        for (const Notice& notice : h.notices().take())
            notices.push_back(notice);
        return notices;
    }

    static std::vector<Notice> alerts(const std::vector<Notice>& notices) {
        std::vector<Notice> found;
        for (const Notice& notice : notices)
            if (notice.name == "private_vault_syncing_to_appdata_error")
                found.push_back(notice);
        return found;
    }

    static bool hasName(const std::vector<Notice>& notices, const std::string& name) {
        for (const Notice& notice : notices)
            if (notice.name == name)
                return true;
        return false;
    }

    std::string storedChecksum() {
        auto value =
            primary->vaultSettings()->getStringForKey("last_md5checksum_for_appdata_vault", "team-primary");
        return value ? std::string(value->c_str()) : std::string();
    }

    TimerHost host;
    CommandHarness h;
    DeliveryPump pump;
    AppDataState state;
    std::shared_ptr<VaultManager> team;
    std::shared_ptr<Vault> primary;
    std::string teamDrive, ownDrive;
    std::unique_ptr<SyncWorker> worker;
};

TEST_F(PrivateVaultCopyTest, ChangedPrivateCopyAlertsOnceWithItsMeta) {
    startWorker(true);
    setAnswer("aaa");
    putPrivateCopy("Old personal vault");

    // The first private copy seen is only remembered.
    auto notices = runRound();
    ASSERT_TRUE(hasName(notices, "sync_done"));
    EXPECT_TRUE(alerts(notices).empty());
    EXPECT_EQ(storedChecksum(), "aaa");
    EXPECT_EQ(state.ownDriveDownloads.load(), 0);

    // Unchanged: nothing is downloaded.
    notices = runRound();
    ASSERT_TRUE(hasName(notices, "sync_done"));
    EXPECT_TRUE(alerts(notices).empty());
    EXPECT_EQ(state.ownDriveDownloads.load(), 0);

    // Changed: one download, one alert carrying the copy's meta, the new checksum kept.
    setAnswer("bbb");
    notices = runRound();
    const auto found = alerts(notices);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].type, "alert");
    EXPECT_EQ(found[0].vault, "team-primary");
    EXPECT_EQ(found[0].team, "acme");
    EXPECT_EQ(nlohmann::json::parse(found[0].data)["vault_name"], "Old personal vault");
    EXPECT_EQ(state.ownDriveDownloads.load(), 1);
    EXPECT_EQ(storedChecksum(), "bbb");
    // The downloaded copy does not stay in the temporary folder.
    EXPECT_TRUE(fs::is_empty(h.base() / "temp"));

    EXPECT_TRUE(alerts(runRound()).empty());
}

TEST_F(PrivateVaultCopyTest, FailedDownloadKeepsTheOldChecksumForTheNextRound) {
    startWorker(true);
    setAnswer("aaa");
    runRound();
    setAnswer("bbb");
    // No private copy in the user's drive: the check finds nothing to read.
    EXPECT_TRUE(alerts(runRound()).empty());
    EXPECT_EQ(storedChecksum(), "aaa");
    putPrivateCopy("Personal");
    EXPECT_EQ(alerts(runRound()).size(), 1u);
}

TEST_F(PrivateVaultCopyTest, NoCheckWithoutAppDataAccess) {
    for (const nlohmann::json& access : {nlohmann::json(false), nlohmann::json(), nlohmann::json("yes")}) {
        SCOPED_TRACE(access.dump());
        startWorker(access);
        setAnswer("aaa");
        const auto notices = runRound();
        EXPECT_TRUE(hasName(notices, "sync_done"));
        EXPECT_EQ(state.questions.load(), 0);
        EXPECT_EQ(storedChecksum(), "");
        worker.reset();
    }
}

} // namespace
} // namespace Ovelin
