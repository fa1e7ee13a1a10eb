#pragma once

// A core root on a temporary data root with a local primary vault, driven
// through the cloud command processor. The test plays the desktop host: it
// records the timers the core asks for, fires them, and delivers the
// completions of background tasks on its own thread.

#include "support/RemoteTestSupport.h"

#include "../commands/support/CommandHarness.h"
#include "../support/PlatformServicesStub.h"
#include "../support/RegisteredVault.h"
#include "commands/INMSubscriber.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "security/SecureSettings.h"
#include "sync/CloudCommandProcessor.h"
#include "sync/SyncController.h"
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OvelinTest {

class RecordingTimerHost : public Ovelin::testing::PlatformServicesStub {
public:
    void startTimer(const std::string& key, std::int32_t seconds) override {
        std::lock_guard guard(mutex);
        timers.emplace_back(key, seconds);
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return timers.size();
    }
    // Keys of the timers started since `from` with the given delay.
    std::vector<std::string> keysSince(std::size_t from, std::int32_t seconds) {
        std::lock_guard guard(mutex);
        std::vector<std::string> keys;
        for (std::size_t i = from; i < timers.size(); ++i)
            if (timers[i].second == seconds)
                keys.push_back(timers[i].first);
        return keys;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> timers;
};

struct SyncNote {
    std::string name, type, data, vaultUuid, teamId;
};

class SyncNoteRecorder : public Ovelin::INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        std::lock_guard guard(mutex);
        notes.push_back({name, type, data, vaultUuid, teamId});
    }
    std::vector<SyncNote> all() {
        std::lock_guard guard(mutex);
        return notes;
    }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const SyncNote& note : all())
            result.push_back(note.name);
        return result;
    }
    bool has(const std::string& name) {
        const auto list = names();
        return std::find(list.begin(), list.end(), name) != list.end();
    }
    void clear() {
        std::lock_guard guard(mutex);
        notes.clear();
    }

private:
    std::mutex mutex;
    std::vector<SyncNote> notes;
};

class CloudCommandFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "cloud command password";
    static constexpr int kFolder = 8;

    void SetUp() override {
        Ovelin::PlatformUtils::setServices(&host);
        pump = std::make_unique<DeliveryPump>();
        // Cloud copies made with a lowered work factor are upgraded during a
        // merge; tests that merge make their vaults with the real one.
        if (fullWorkFactor)
            Ovelin::VaultProcessor::setKdfIterationsForNewVaults(0);
        h.configure();
        ASSERT_EQ(h.createVault("primary", kPassword)["success"], true);
        Ovelin::NotificationManager::instance().addSubscriber(&notes);
        cloud = (h.base() / "cloud").string() + "/";
        std::filesystem::create_directories(cloud);
    }

    void TearDown() override {
        Ovelin::SyncController::instance().stopSyncWorkers();
        Ovelin::NotificationManager::instance().removeSubscriber(&notes);
        pump.reset();
        Ovelin::PlatformUtils::setServices(nullptr);
    }

    static nlohmann::json runText(const std::string& text) {
        const Ovelin::secure_string command(text.data(), text.size());
        return nlohmann::json::parse(Ovelin::CloudCommandProcessor::processCommand(command));
    }
    static nlohmann::json run(const std::string& type, const std::string& action,
                              const nlohmann::json& data) {
        return runText(nlohmann::json{{"type", type}, {"action", action}, {"data", data}}.dump());
    }
    static nlohmann::json sync(const std::string& action, nlohmann::json data = nlohmann::json::object(),
                               const std::string& vaultUuid = "primary",
                               const std::string& teamId = "local") {
        data["vault_uuid"] = vaultUuid;
        data["team_id"] = teamId;
        return run("sync", action, data);
    }

    static nlohmann::json folderInfo(const std::string& path) {
        return {{"cloud_id", kFolder}, {"auth_result_url", path}};
    }
    nlohmann::json enableFolderSync(const std::string& path, const std::string& vaultUuid = "primary",
                                    const std::string& teamId = "local") {
        return sync("enable_sync", {{"cloud_id", kFolder}, {"sync_info", folderInfo(path)}}, vaultUuid,
                    teamId);
    }

    static int syncEnabled(const std::string& vaultUuid, const std::string& teamId = "local") {
        return Ovelin::SecureSettings::instance().getIntValueForKey("sync_enabled", 0, vaultUuid, teamId);
    }
    static std::string userInfoText(const std::string& vaultUuid, const std::string& teamId = "local") {
        return Ovelin::SecureSettings::instance().getValueForKey("userinfo", "", vaultUuid, teamId);
    }
    static bool hasWorker(const std::string& vaultUuid, const std::string& teamId = "local") {
        return Ovelin::SyncController::instance().hasSyncWorker({vaultUuid, teamId});
    }

    // Fires the timers of the given delay started since `from` and plays the
    // rounds they start until one ends with `end`.
    bool playRound(std::size_t from, std::int32_t seconds, const std::string& end = "sync_done") {
        notes.clear();
        for (const std::string& key : host.keysSince(from, seconds))
            Ovelin::TimerRegistry::instance().fire(key.c_str());
        return waitForRoundEnd(end);
    }

    // Plays background completions until a round ends; true when it ended with `end`.
    bool waitForRoundEnd(const std::string& end) {
        return pump->runUntil([&] { return notes.has(end) || notes.has("sync_error"); }) && notes.has(end);
    }

    std::string cloudFile() const { return cloud + "Ovelin/vault.ovelindbsync"; }

    Ovelin::testing::CommandHarness h;
    bool fullWorkFactor = false;
    RecordingTimerHost host;
    SyncNoteRecorder notes;
    std::unique_ptr<DeliveryPump> pump;
    std::string cloud;
};

} // namespace OvelinTest
