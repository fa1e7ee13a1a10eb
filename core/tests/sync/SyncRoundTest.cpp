// Whole sync rounds between two devices that share one sync folder. Each
// device has its own data root; the test switches the process between them
// and plays the user-interface thread itself: it fires the timers the worker
// asks for and delivers the completions of its background tasks.
#include "support/SyncFixture.h"

#include "../support/PlatformServicesStub.h"
#include "commands/INMSubscriber.h"
#include "commands/NotificationManager.h"
#include "commands/TaskRegistry.h"
#include "commands/TeamManager.h"
#include "foundation/Config.h"
#include "items/ItemManager.h"
#include "security/SecureSettings.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"
#include "sync/SyncWorker.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/VaultManager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace Ovelin;
using OvelinTest::SyncFixture;

namespace {

constexpr int kFolder = 8;

// The desktop host's timers, recorded instead of run.
class TimerHost : public Ovelin::testing::PlatformServicesStub {
public:
    void startTimer(const std::string& key, std::int32_t seconds) override {
        std::lock_guard guard(mutex);
        timers.emplace_back(key, seconds);
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return timers.size();
    }
    std::pair<std::string, std::int32_t> last() {
        std::lock_guard guard(mutex);
        return timers.empty() ? std::make_pair(std::string(), -1) : timers.back();
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> timers;
};

struct Note {
    std::string name, type, data, vaultUuid, teamId;
};

class Recorder : public INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        std::lock_guard guard(mutex);
        notes.push_back({name, type, data, vaultUuid, teamId});
    }
    std::vector<Note> since(std::size_t from) {
        std::lock_guard guard(mutex);
        return from < notes.size() ? std::vector<Note>(notes.begin() + static_cast<long>(from), notes.end())
                                   : std::vector<Note>();
    }
    std::size_t size() {
        std::lock_guard guard(mutex);
        return notes.size();
    }

private:
    std::mutex mutex;
    std::vector<Note> notes;
};

bool isRoundEnd(const std::string& name) {
    return name == "sync_done" || name == "sync_error" || name == "sync_cloud_empty" ||
           name == "sync_vault_differ" || name == "sync_aborted";
}

} // namespace

class SyncRoundTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        PlatformUtils::setServices(&host);
        TaskRegistry::instance().setDispatcher([this](std::function<void()> delivery) {
            std::lock_guard guard(queueMutex);
            deliveries.push_back(std::move(delivery));
            queueReady.notify_all();
        });
        NotificationManager::instance().addSubscriber(&recorder);
        cloudFolder = root() + "cloud/";
        std::filesystem::create_directories(cloudFolder);
    }

    void TearDown() override {
        workers.clear();
        SyncController::instance().stopSyncWorkers();
        TeamManager::instance().clear();
        NotificationManager::instance().removeSubscriber(&recorder);
        TaskRegistry::instance().setDispatcher(nullptr);
        PlatformUtils::setServices(nullptr);
        SyncFixture::TearDown();
    }

    // Makes the device's data root the process's one and opens its primary
    // vault (created on first use).
    std::shared_ptr<Vault> activate(const std::string& device,
                                    const std::string& password = "correct horse") {
        const std::string deviceRoot = root() + device + "/";
        std::filesystem::create_directories(deviceRoot);
        Config::instance().init({{"root_path", deviceRoot},
                                 {"asset_path", root() + "assets/"},
                                 {"temp_path", root() + "tmp/"},
                                 {"logintemplate_path", root() + "logins.json"},
                                 {"device_name", "Device " + device}});
        TeamManager::instance().clear();
        auto manager = TeamManager::instance().addTeam("local");
        auto secret = SecureMemory::makeSecureString(password.c_str());
        if (std::filesystem::exists(deviceRoot + "Vaults/primary/vault.ovelindb")) {
            EXPECT_EQ(manager->unlockWithPassword(*secret, nullptr), VaultOpenResult::Opened);
        } else {
            VaultParams params("primary", "local");
            params.name = "Vault of " + device;
            EXPECT_TRUE(
                manager->createPrimaryVault(params, *secret, nullptr, VaultIds::kCurrentKdfIterations));
        }
        auto vault = TeamManager::instance().getVault("primary", "local");
        EXPECT_TRUE(vault && vault->isOpen());
        return vault;
    }

    nlohmann::json syncInfo() const { return {{"cloud_id", kFolder}, {"auth_result_url", cloudFolder}}; }

    // The worker of the active device's primary vault.
    SyncWorker& makeWorker(const std::string& device) {
        workers[device] = std::make_unique<SyncWorker>("primary", "local", "Vault of " + device, syncInfo());
        return *workers[device];
    }

    void runDeliveries(const std::function<bool()>& done, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            std::function<void()> delivery;
            {
                std::unique_lock guard(queueMutex);
                if (!queueReady.wait_until(guard, deadline, [this] { return !deliveries.empty(); })) {
                    ADD_FAILURE() << "timed out waiting for " << what;
                    return;
                }
                delivery = std::move(deliveries.front());
                deliveries.pop_front();
            }
            delivery();
        }
    }

    // Fires the timer armed by the scheduling request and plays the round to
    // its end; answers the name of the notification that ended it.
    std::string runRound(SyncWorker& worker) {
        const std::size_t from = recorder.size();
        worker.scheduleSync(0);
        const std::string key = host.last().first;
        TimerRegistry::instance().fire(key.c_str());
        return finishRound(from);
    }

    std::string finishRound(std::size_t from) {
        std::string end;
        runDeliveries(
            [&] {
                for (const Note& note : recorder.since(from))
                    if (isRoundEnd(note.name))
                        end = note.name;
                return !end.empty();
            },
            "the end of the round");
        return end;
    }

    std::vector<std::string> namesSince(std::size_t from) {
        std::vector<std::string> names;
        for (const Note& note : recorder.since(from))
            names.push_back(note.name);
        return names;
    }

    Note lastNote(const std::string& name) {
        Note found;
        for (const Note& note : recorder.since(0))
            if (note.name == name)
                found = note;
        return found;
    }

    std::string cloudFile() const { return cloudFolder + "Ovelin/vault.ovelindbsync"; }

    // Revisions of the folder backend are modification seconds; moving the
    // file's time makes a change from another device visible within the test's
    // second.
    void moveCloudFileTime(int seconds) {
        std::filesystem::last_write_time(cloudFile(), std::filesystem::last_write_time(cloudFile()) +
                                                          std::chrono::seconds(seconds));
    }

    static int itemCount(Vault& vault) { return vault.itemManager()->getItemCount(); }

    TimerHost host;
    Recorder recorder;
    std::string cloudFolder;
    std::map<std::string, std::unique_ptr<SyncWorker>> workers;
    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<std::function<void()>> deliveries;
};

// The main road: the first device uploads its vault to an empty folder, the
// second merges it in, and changes made on either side arrive on the other.
TEST_F(SyncRoundTest, ItemsAddedOnEachDeviceArriveOnTheOther) {
    const std::string mail = uid(1), bank = uid(2);
    auto a = activate("a");
    addLogin(*a, mail, "Mail", "mail-secret");
    a->setDirty(6, false);
    SyncWorker& workerA = makeWorker("a");
    EXPECT_EQ(workerA.cloudType(), kFolder);

    // First round against an empty folder: the vault is uploaded.
    EXPECT_EQ(runRound(workerA), "sync_done");
    ASSERT_TRUE(std::filesystem::exists(cloudFile()));
    const std::string revisionA = workerA.getCloudWorker().metaDb().getStringForKey("revision", "");
    EXPECT_FALSE(revisionA.empty());
    {
        // The uploaded body is the cloud copy's meta text in a 1024-byte header,
        // followed by its database.
        const auto [db, meta] = workerA.getCloudWorker().fileHandler().dbAndMetaFilePaths();
        std::ifstream in(cloudFile(), std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(body.size(), 1024 + std::filesystem::file_size(db));
        const auto header = nlohmann::json::parse(std::string(body.c_str()));
        EXPECT_EQ(header.value("vault_name", ""), "Vault of a");
    }
    EXPECT_EQ(a->getDirtyMask(), 1u);
    EXPECT_EQ(host.last().second, SyncWorker::kDefaultSeconds);
    EXPECT_GT(workerA.lastSyncDoneTime(), 0u);

    // The second device starts with an empty vault of its own and takes the
    // first device's items.
    auto b = activate("b");
    SyncWorker& workerB = makeWorker("b");
    std::size_t from = recorder.size();
    EXPECT_EQ(runRound(workerB), "sync_done");
    auto names = namesSince(from);
    EXPECT_NE(std::find(names.begin(), names.end(), "reload"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "local_vault_changed"), names.end());
    const auto done = nlohmann::json::parse(lastNote("sync_done").data);
    EXPECT_TRUE(done.value("isFirstSync", false));
    EXPECT_EQ(done.value("cloud_id", 0), kFolder);
    EXPECT_EQ(done.value("state", -1), SyncWorker::Idle);
    b = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(titleOf(*b, mail), "Mail");
    EXPECT_EQ(passwordOf(*b, mail), "mail-secret");

    // A change on the second device travels back.
    addLogin(*b, bank, "Bank", "bank-secret");
    b->setDirty(6, false);
    EXPECT_EQ(runRound(workerB), "sync_done");
    moveCloudFileTime(100);

    a = activate("a");
    from = recorder.size();
    EXPECT_EQ(runRound(workerA), "sync_done");
    names = namesSince(from);
    EXPECT_NE(std::find(names.begin(), names.end(), "reload"), names.end());
    a = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(titleOf(*a, bank), "Bank");
    EXPECT_EQ(passwordOf(*a, bank), "bank-secret");
    EXPECT_EQ(itemCount(*a), 2);
    EXPECT_EQ(workerA.getCloudWorker().metaDb().getStringForKey("revision", ""),
              workerA.getCloudWorker().metaDb().getStringForKey("download_revision", ""));

    // Nothing changed anywhere: the round ends without touching the vault.
    from = recorder.size();
    EXPECT_EQ(runRound(workerA), "sync_done");
    names = namesSince(from);
    EXPECT_EQ(std::find(names.begin(), names.end(), "reload"), names.end());
}

// A cloud copy the local credentials do not open stops the round with the
// password error; the local vault is untouched and no timer is armed.
TEST_F(SyncRoundTest, CloudCopyUnderAnotherPasswordFailsWithoutTouchingTheVault) {
    auto a = activate("a");
    addLogin(*a, uid(1), "Mail", "secret");
    a->setDirty(6, false);
    EXPECT_EQ(runRound(makeWorker("a")), "sync_done");

    auto b = activate("b", "another password");
    addLogin(*b, uid(2), "Only here", "x");
    SyncWorker& workerB = makeWorker("b");
    const std::size_t from = recorder.size();
    EXPECT_EQ(runRound(workerB), "sync_error");
    const std::size_t timersAfterRound = host.count();

    const auto status = workerB.getSyncStatus();
    EXPECT_EQ(status["state"], SyncWorker::Failed);
    EXPECT_TRUE(status["isError"].get<bool>());
    EXPECT_EQ(status["sync_error_info"]["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 9, -989));
    EXPECT_EQ(status["sync_error_info"]["p"], 60);
    EXPECT_TRUE(status["sync_error_info"].contains("cloud_password_latest"));
    auto names = namesSince(from);
    EXPECT_EQ(std::find(names.begin(), names.end(), "reload"), names.end());
    b = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(itemCount(*b), 1);
    EXPECT_EQ(titleOf(*b, uid(2)), "Only here");
    EXPECT_TRUE(workerB.getCloudWorker().metaDb().getStringForKey("revision", "").empty());
    EXPECT_EQ(host.count(), timersAfterRound);

    // The user gives the cloud copy's password: both sides settle on it and the
    // merge resumes.
    SyncController& controller = SyncController::instance();
    ASSERT_TRUE(controller.replaceWorker({"primary", "local"}, "Vault of b", syncInfo()));
    auto wrong = controller.validateCloudMasterPassword({{"vault_uuid", "primary"}, {"team_id", "local"}},
                                                        *SecureMemory::makeSecureString("guess"));
    EXPECT_EQ(wrong["error_code"], -989);
    EXPECT_EQ(controller.validateCloudMasterPassword({{"vault_uuid", ""}, {"team_id", "local"}},
                                                     *SecureMemory::makeSecureString("x"))["error_code"],
              -1);
    EXPECT_EQ(controller.validateCloudMasterPassword({{"vault_uuid", "primary"}, {"team_id", "acme"}},
                                                     *SecureMemory::makeSecureString("x"))["error_code"],
              -1);

    // Neither side changed its password since it was made and this vault was
    // written last, so the cloud copy takes the local password. (The two
    // vaults were made apart, so the user also asked to merge them.)
    ASSERT_TRUE(controller.setMergeRequested({"primary", "local"}));
    const std::size_t resumed = recorder.size();
    auto reply = controller.validateCloudMasterPassword({{"vault_uuid", "primary"}, {"team_id", "local"}},
                                                        *SecureMemory::makeSecureString("correct horse"));
    EXPECT_TRUE(reply["success"].get<bool>()) << reply.dump();
    EXPECT_EQ(finishRound(resumed), "sync_done");
    b = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(itemCount(*b), 2);
    EXPECT_EQ(passwordOf(*b, uid(1)), "secret");
    // The uploaded copy now opens with this device's password only.
    moveCloudFileTime(100);
    a = activate("a");
    EXPECT_EQ(runRound(*workers["a"]), "sync_error");
    EXPECT_EQ(workers["a"]->getSyncStatus()["sync_error_info"]["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 9, -989));
}

// Failures that come from the backend's content or from a vanished file:
// nothing is merged, nothing half-written replaces the vault, and the
// bookkeeping keeps its last good revision.
TEST_F(SyncRoundTest, DamagedOrMissingCloudFileEndsTheRoundAndKeepsTheVault) {
    auto a = activate("a");
    addLogin(*a, uid(1), "Mail", "secret");
    a->setDirty(6, false);
    SyncWorker& worker = makeWorker("a");
    ASSERT_EQ(runRound(worker), "sync_done");
    const std::string revision = worker.getCloudWorker().metaDb().getStringForKey("revision", "");

    // Another device "uploads" a body whose header is no meta text.
    std::ofstream(cloudFile(), std::ios::binary | std::ios::trunc) << std::string(2048, 'x');
    moveCloudFileTime(100);
    addLogin(*a, uid(2), "Local only", "y");
    a->setDirty(6, false);
    const std::size_t timers = host.count();
    EXPECT_EQ(runRound(worker), "sync_error");
    EXPECT_EQ(worker.getSyncStatus()["sync_error_info"]["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 15, -993));
    EXPECT_EQ(host.count(), timers + 1); // only the timer that started the round
    a = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(itemCount(*a), 2);
    EXPECT_NE(a->getDirtyMask(), 1u); // the local change is still due
    EXPECT_EQ(worker.getCloudWorker().metaDb().getStringForKey("revision", ""), revision);
    std::ifstream in(cloudFile(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), std::string(2048, 'x'));

    // The file disappears from the backend of a vault synchronised before.
    std::filesystem::remove(cloudFile());
    EXPECT_EQ(runRound(worker), "sync_cloud_empty");
    const auto status = worker.getSyncStatus();
    EXPECT_EQ(status["state"], SyncWorker::CloudEmpty);
    EXPECT_EQ(nlohmann::json::parse(lastNote("sync_cloud_empty").data)["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 2, -985));
    EXPECT_FALSE(std::filesystem::exists(cloudFile()));

    // The user sends the local vault up again.
    const std::size_t from = recorder.size();
    ASSERT_TRUE(worker.resumeSyncFromCopyLocalToCloud());
    EXPECT_EQ(finishRound(from), "sync_done");
    EXPECT_TRUE(std::filesystem::exists(cloudFile()));
}

// Scheduling: default periods, requests during a round, vaults that differ.
TEST_F(SyncRoundTest, SchedulingDuringARoundAbortsItAndRearmsWithTheRemainingDelay) {
    activate("a");
    SyncWorker& worker = makeWorker("a");
    worker.scheduleSync(-1);
    EXPECT_EQ(host.last().second, SyncWorker::kDefaultSeconds);
    worker.scheduleSync(3);
    EXPECT_EQ(host.last().second, 3);

    const std::size_t from = recorder.size();
    worker.scheduleSync(0);
    TimerRegistry::instance().fire(host.last().first.c_str());
    EXPECT_EQ(worker.getState(), SyncWorker::FetchingLatest);
    EXPECT_TRUE(worker.getSyncStatus()["running"].get<bool>());
    const std::size_t timers = host.count();
    worker.scheduleSync(5);
    worker.scheduleSync(5); // a second request only renews the first
    EXPECT_EQ(host.count(), timers);

    EXPECT_EQ(finishRound(from), "sync_aborted");
    EXPECT_EQ(worker.getState(), SyncWorker::Aborted);
    EXPECT_EQ(host.count(), timers + 1);
    EXPECT_GE(host.last().second, 4);
    EXPECT_LE(host.last().second, 5);

    // Parking a worker for removal cancels the timer it had armed.
    const std::string rearmed = host.last().first;
    const std::size_t before = recorder.size();
    worker.scheduleSync(SyncWorker::kParkSeconds);
    EXPECT_EQ(host.last().second, SyncWorker::kParkSeconds);
    TimerRegistry::instance().fire(rearmed.c_str());
    EXPECT_EQ(worker.getState(), SyncWorker::Aborted);
    EXPECT_EQ(recorder.size(), before);
}

TEST_F(SyncRoundTest, VaultsThatDifferWaitForTheUserAndMergeWhenAsked) {
    auto a = activate("a");
    addLogin(*a, uid(1), "Mail", "secret");
    a->setDirty(6, false);
    ASSERT_EQ(runRound(makeWorker("a")), "sync_done");

    // An unrelated vault with items of its own meets the uploaded one.
    auto b = activate("b");
    addLogin(*b, uid(2), "Other", "x", kBase + 10);
    SyncWorker& worker = makeWorker("b");
    EXPECT_EQ(runRound(worker), "sync_vault_differ");
    EXPECT_EQ(worker.getState(), SyncWorker::VaultsDiffer);
    EXPECT_EQ(worker.getSyncStatus()["sync_error_info"]["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 9, -991));
    const std::size_t timers = host.count();
    worker.scheduleSync(5); // a local write
    EXPECT_EQ(host.count(), timers);
    EXPECT_EQ(itemCount(*TeamManager::instance().getVault("primary", "local")), 1);

    // The user asks to merge.
    worker.setForceMerge(true);
    const std::size_t from = recorder.size();
    EXPECT_TRUE(worker.startMerge());
    EXPECT_EQ(finishRound(from), "sync_done");
    b = TeamManager::instance().getVault("primary", "local");
    EXPECT_EQ(itemCount(*b), 2);
}

TEST_F(SyncRoundTest, OverwriteIsRefusedOutsideTheStatesThatAllowIt) {
    activate("a");
    SyncWorker& worker = makeWorker("a");
    const std::size_t from = recorder.size();
    EXPECT_FALSE(worker.overwriteCloudWithLocal());
    EXPECT_EQ(worker.getState(), SyncWorker::Idle);
    EXPECT_EQ(recorder.size(), from);
    EXPECT_FALSE(std::filesystem::exists(cloudFile()));
}

// The controller's map of workers: creation, lookups, scheduling, removal.
TEST_F(SyncRoundTest, ControllerCreatesFindsSchedulesAndRemovesWorkers) {
    activate("a");
    SyncController& controller = SyncController::instance();
    const SyncController::VaultKey key{"primary", "local"};
    const SyncController::VaultKey missing{"primary", "acme"};

    EXPECT_FALSE(controller.replaceWorker(key, "Vault", nlohmann::json::object())); // no backend named
    EXPECT_FALSE(controller.hasSyncWorker(key));
    ASSERT_TRUE(controller.replaceWorker(key, "Vault", syncInfo()));
    SyncWorker* first = &controller.getSyncWorker(key);
    EXPECT_FALSE(controller.replaceWorker(key, "Vault", syncInfo()));
    EXPECT_EQ(&controller.getSyncWorker(key), first); // the running worker stays

    const auto status = controller.getSyncStatus(key);
    EXPECT_EQ(status["state"], SyncWorker::Idle);
    EXPECT_EQ(status["sync_enabled"], kFolder);
    EXPECT_TRUE(status["success"].get<bool>());
    EXPECT_EQ(controller.getSyncStatus(missing), (nlohmann::json{{"success", false}}));
    EXPECT_THROW(controller.getSyncWorker(missing), std::runtime_error);
    EXPECT_EQ(controller.getLastSyncTime(missing), 0u);
    EXPECT_FALSE(controller.startMerge(missing));
    EXPECT_FALSE(controller.isCloudDriveUsed());

    EXPECT_EQ(controller.scheduleAllSyncs(7), 1u);
    EXPECT_EQ(host.last().second, 7);
    EXPECT_EQ(controller.scheduleSyncForTeam("acme", 9), 1u); // counts every worker
    EXPECT_EQ(host.last().second, 7);
    EXPECT_TRUE(controller.scheduleSyncForVault(key, 11));
    EXPECT_EQ(host.last().second, 11);
    EXPECT_FALSE(controller.scheduleSyncForVault(missing, 11));
    EXPECT_TRUE(controller.setMergeRequested(key));
    EXPECT_TRUE(controller.getSyncWorker(key).isForceMerge());

    const std::string syncFolder = Config::instance().getSyncFolderPath("primary", "local");
    ASSERT_TRUE(std::filesystem::exists(syncFolder + "syncmeta.db"));
    controller.removeSyncWorker(key);
    EXPECT_FALSE(controller.hasSyncWorker(key));
    EXPECT_FALSE(std::filesystem::exists(syncFolder + "syncmeta.db"));
    // A removed worker's last timer finds nothing to call.
    TimerRegistry::instance().fire(host.last().first.c_str());
    EXPECT_EQ(controller.scheduleAllSyncs(0), 0u);
    EXPECT_TRUE(controller.removeTeamSyncWorkers("local"));
    EXPECT_TRUE(std::filesystem::exists(Config::instance().getSyncFolderForTeam("local")));
}

// Workers come from the stored sync settings of the open vaults; removing one
// forgets those settings.
TEST_F(SyncRoundTest, ControllerStartsWorkersFromStoredSettingsAndForgetsThemOnRemoval) {
    activate("a");
    SecureSettings& settings = SecureSettings::instance();
    ASSERT_TRUE(settings.openOrCreate(nullptr));
    SyncController& controller = SyncController::instance();
    const SyncController::VaultKey key{"primary", "local"};

    // Sync information without "cloud_id" takes it from "sync_enabled".
    ASSERT_TRUE(settings.setIntValueForKey("sync_enabled", kFolder, "primary", "local"));
    ASSERT_TRUE(settings.setSecureValueForKey(
        "userinfo", secure_string(nlohmann::json{{"auth_result_url", cloudFolder}}.dump().c_str()), "primary",
        "local"));
    controller.startSyncWorkers();
    ASSERT_TRUE(controller.hasSyncWorker(key));
    EXPECT_TRUE(controller.isStarted());
    EXPECT_EQ(controller.getSyncWorker(key).cloudType(), kFolder);
    EXPECT_EQ(host.last().second, 5);

    // A later unlock only reschedules.
    SyncWorker* worker = &controller.getSyncWorker(key);
    controller.startSyncWorkers();
    EXPECT_EQ(&controller.getSyncWorker(key), worker);

    controller.removeSyncWorker(key);
    EXPECT_FALSE(controller.hasSyncWorker(key));
    EXPECT_EQ(settings.getIntValueForKey("sync_enabled", 0, "primary", "local"), 0);
    EXPECT_EQ(std::string(settings.getSecureValueForKey("userinfo", "none", "primary", "local").c_str()),
              "none");

    // Without "sync_enabled" the vault gets no worker.
    EXPECT_TRUE(controller.stopSyncWorkers());
    EXPECT_FALSE(controller.isStarted());
    controller.startSyncWorkers();
    EXPECT_FALSE(controller.hasSyncWorker(key));
    settings.close();
}

// Attachments kept in files of their own travel beside the sync file: the
// uploader sends them first, the other device fetches them after its merge.
TEST_F(SyncRoundTest, ExternalAttachmentFilesTravelWithTheVault) {
    const std::string item = uid(1), attachment = uid(9);
    std::string content(4000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    auto a = activate("a");
    addLogin(*a, item, "With file", "secret");
    auto record = std::make_unique<Attachment>(attachment, item, "notes.txt", 4000, "text/plain", kBase,
                                               kBase, 0, 0, 0);
    ASSERT_TRUE(a->attachmentManager()->addAttachment(
        record, std::make_unique<SecureMemory::ByteArray>(content.data(), 4000)));
    ASSERT_EQ(a->attachmentManager()->getAllExternalAttachmentUUIDs(), std::vector<std::string>{attachment});
    a->setDirty(6, false);
    ASSERT_EQ(runRound(makeWorker("a")), "sync_done");
    EXPECT_TRUE(std::filesystem::exists(cloudFolder + "Ovelin/" + attachment + ".ovelinattach"));

    activate("b");
    SyncWorker& worker = makeWorker("b");
    const std::size_t from = recorder.size();
    ASSERT_EQ(runRound(worker), "sync_done");
    EXPECT_EQ(nlohmann::json::parse(lastNote("sync_done").data)["attachment_download"],
              nlohmann::json::array({attachment}));
    runDeliveries(
        [&] {
            auto names = namesSince(from);
            return std::find(names.begin(), names.end(), "download_att_downloaded") != names.end();
        },
        "the attachment download");
    auto b = TeamManager::instance().getVault("primary", "local");
    auto data = b->attachmentManager()->getDataForAttachment(attachment);
    ASSERT_TRUE(data && data->hasBytes());
    EXPECT_EQ(data->toString(), content);
}

// A password changed on one device re-keys the cloud copy in that device's
// next round; another device then meets the password error until it is given
// the new password.
TEST_F(SyncRoundTest, LocalPasswordChangeTravelsWithTheCloudCopy) {
    auto a = activate("a");
    addLogin(*a, uid(1), "Mail", "secret");
    a->setDirty(6, false);
    SyncWorker& workerA = makeWorker("a");
    ASSERT_EQ(runRound(workerA), "sync_done");
    activate("b");
    SyncWorker& workerB = makeWorker("b");
    ASSERT_EQ(runRound(workerB), "sync_done");

    a = activate("a");
    ASSERT_TRUE(a->changePassword(*SecureMemory::makeSecureString("new horse"), std::string(), nullptr,
                                  VaultIds::kCurrentKdfIterations, true));
    EXPECT_NE(a->getDirtyMask() & SyncWorker::kPasswordChangedBit, 0u);
    ASSERT_EQ(runRound(workerA), "sync_done");
    moveCloudFileTime(100);

    // The uploaded copy carries the new password and its change time.
    {
        const auto [db, meta] = workerA.getCloudWorker().fileHandler().dbAndMetaFilePaths();
        VaultParams params("sync", "local");
        params.fileName = workerA.getCloudWorker().fileHandler().getBaseName();
        params.folder = workerA.getCloudWorker().fileHandler().getFolder();
        Vault copy(params);
        EXPECT_EQ(copy.unlockWithPassword(*SecureMemory::makeSecureString("new horse"), nullptr),
                  VaultOpenResult::Opened);
        EXPECT_EQ(copy.getLastPasswordChangedTime(), a->getLastPasswordChangedTime());
        copy.close();
    }

    activate("b");
    EXPECT_EQ(runRound(workerB), "sync_error");
    EXPECT_EQ(workerB.getSyncStatus()["sync_error_info"]["sync_error_code_new"],
              SyncHelper::composeErrorCode(kFolder, 9, -989));
    EXPECT_TRUE(workerB.getSyncStatus()["sync_error_info"]["cloud_password_latest"].get<bool>());

    // Given the new password, this device takes it over and the merge resumes.
    SyncController& controller = SyncController::instance();
    ASSERT_TRUE(controller.replaceWorker({"primary", "local"}, "Vault of b", syncInfo()));
    const std::size_t from = recorder.size();
    auto reply = controller.validateCloudMasterPassword({{"vault_uuid", "primary"}, {"team_id", "local"}},
                                                        *SecureMemory::makeSecureString("new horse"));
    EXPECT_TRUE(reply["success"].get<bool>()) << reply.dump();
    EXPECT_EQ(finishRound(from), "sync_done");
    auto names = namesSince(from);
    EXPECT_NE(std::find(names.begin(), names.end(), "vault_mp_changed"), names.end());
    controller.removeAllSyncWorkers();
    workers.clear();
    auto b = activate("b", "new horse");
    EXPECT_EQ(titleOf(*b, uid(1)), "Mail");
}

// Which local vault already uses a cloud account.
TEST_F(SyncRoundTest, VaultSyncedWithAnAccountIsFoundByItsStoredUserInformation) {
    activate("a");
    SecureSettings& settings = SecureSettings::instance();
    ASSERT_TRUE(settings.openOrCreate(nullptr));
    auto store = [&](int enabled, const nlohmann::json& info) {
        ASSERT_TRUE(settings.setIntValueForKey("sync_enabled", enabled, "primary", "local"));
        ASSERT_TRUE(settings.setSecureValueForKey("userinfo", secure_string(info.dump().c_str()), "primary",
                                                  "local"));
    };
    const nlohmann::json nextcloudUser = {{"user_info", {{"user_id", "u1"}, {"email", ""}}}};
    const nlohmann::json expected = {
        {"vault_name", "Vault of a"}, {"vault_uuid", "primary"}, {"team_id", "local"}};
    struct Case {
        int stored;
        nlohmann::json storedInfo;
        nlohmann::json asked;
        int remote;
        bool found;
    } cases[] = {
        {13,
         nextcloudUser,
         {{"user_info", {{"user_id", "u1"}}}},
         9,
         true}, // WebDAV and Nextcloud go together
        {13, nextcloudUser, {{"user_info", {{"user_id", "u2"}}}}, 9, false},
        {13, nextcloudUser, {{"user_info", {{"email", ""}}}}, 13, false}, // empty values never match
        {2, {{"user_info", {{"email", "me@x"}}}}, {{"user_info", {{"email", "me@x"}}}}, 2, true},
        {2, {{"user_info", {{"email", "me@x"}}}}, {{"user_info", {{"email", "me@x"}}}}, 4, false},
        {1, {{"auth_result_url", "/f"}}, {{"auth_result_url", "/f"}}, 1, false}, // not a cloud account
        {8, {{"auth_result_url", "/f"}}, {{"auth_result_url", "/f"}}, 8, true},
    };
    for (const Case& c : cases) {
        store(c.stored, c.storedInfo);
        const auto found = SyncHelper::findVaultSyncedWithAccount(c.asked, c.remote);
        EXPECT_EQ(found.has_value(), c.found) << c.stored << " " << c.asked.dump();
        if (found && c.found)
            EXPECT_EQ(*found, expected);
    }
    settings.close();
}

// A team adaptor reports that its business vault moved: the change goes into
// the team registry and the team's primary vault is synchronised soon.
TEST_F(SyncRoundTest, BusinessVaultLocationChangesReachTheTeamRegistry) {
    activate("a");
    const std::string vaultUuid = uid(7);
    auto team = TeamManager::instance().addTeam("acme");
    ASSERT_TRUE(team);
    VaultParams params("team-primary", "acme");
    params.name = "Acme";
    auto primary =
        team->createPrimaryVault(params, *SecureMemory::makeSecureString("team pw"), nullptr, 1000);
    ASSERT_TRUE(primary && primary->sharedVaults());
    SecondaryVault::Info record;
    record.vault_uuid = vaultUuid;
    record.team_id = "acme";
    record.meta_info = {{"folderInfo", {{"name", "Finance.ovelin"}, {"id", "F1"}}},
                        {"vault_name", "Finance"}};
    ASSERT_TRUE(primary->sharedVaults()->saveVaultRecord(record));
    ASSERT_TRUE(primary->sharedVaults()->setVaultSyncURL("https://drive/old", vaultUuid));
    primary->setDirty(1, false);

    SyncController& controller = SyncController::instance();
    ASSERT_TRUE(controller.replaceWorker({"team-primary", "acme"}, "Acme", syncInfo()));
    ASSERT_TRUE(controller.replaceWorker({vaultUuid, "acme"}, "Finance", syncInfo()));
    ASSERT_TRUE(controller.replaceWorker({"primary", "local"}, "Mine", syncInfo()));
    const IRemoteAdaptor* adaptor = controller.getSyncWorker({vaultUuid, "acme"}).getCloudWorker().remote();
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(controller.getVaultKeyForAdaptor(adaptor), std::make_pair(vaultUuid, std::string("acme")));
    for (const SyncController::VaultKey& other :
         {SyncController::VaultKey{"team-primary", "acme"}, SyncController::VaultKey{"primary", "local"}}) {
        const IRemoteAdaptor* otherAdaptor = controller.getSyncWorker(other).getCloudWorker().remote();
        EXPECT_EQ(controller.getVaultKeyForAdaptor(otherAdaptor), SyncController::VaultKey());
        EXPECT_FALSE(controller.updateVaultFolderName(otherAdaptor, "Elsewhere"));
    }

    const std::size_t from = recorder.size();
    EXPECT_TRUE(controller.updateVaultFolderName(adaptor, "Finance 2024"));
    EXPECT_EQ(primary->sharedVaults()
                  ->getVaultRecord(vaultUuid, true)
                  ->meta_info["folderInfo"]["ovelin_folder_name"],
              "Finance 2024");
    EXPECT_EQ(primary->getDirtyMask() & 0x80800u, 0x80800u);
    EXPECT_EQ(host.last().second, 5);
    const auto names = namesSince(from);
    EXPECT_NE(std::find(names.begin(), names.end(), "vault_sync_info_changed"), names.end());
    EXPECT_EQ(nlohmann::json::parse(lastNote("vault_sync_info_changed").data)["cloud_id"], kFolder);
    EXPECT_FALSE(controller.updateVaultFolderName(adaptor, ""));

    // The same address again writes and schedules nothing.
    const std::size_t timers = host.count();
    EXPECT_TRUE(controller.updateVaultSyncURL(adaptor, {{"url", "https://drive/old"}}));
    EXPECT_EQ(host.count(), timers);
    EXPECT_TRUE(controller.updateVaultSyncURL(adaptor, {{"url", "https://drive/new"}}));
    EXPECT_EQ(primary->sharedVaults()->getVaultSyncURL(vaultUuid), "https://drive/new");
    EXPECT_EQ(host.count(), timers + 1);
    EXPECT_FALSE(controller.updateVaultSyncURL(adaptor, {{"address", "x"}}));
    EXPECT_TRUE(controller.updateVaultFolderId(adaptor, "F2"));
    EXPECT_EQ(primary->sharedVaults()->getVaultRecord(vaultUuid, true)->meta_info["folderInfo"]["id"], "F2");
}
