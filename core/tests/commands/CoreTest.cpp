#include "commands/Core.h"
#include "commands/INotificationSubscriber.h"
#include "commands/NotificationManager.h"
#include "commands/TaskRegistry.h"
#include "commands/ThreadWorker.h"
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace Ovelin {
namespace {

TEST(AppStateTest, NamesAndLockedStates) {
    const struct {
        int value;
        const char* name;
        bool locked;
    } cases[] = {
        {0, "NONE", false},
        {1, "CONFIGURED_BUT_NOT_OPENED", true},
        {2, "DATA_DOES_NOT_EXIST", false},
        {3, "OPEN_UNLOCKED", false},
        {4, "LOCKED_OPEN", true},
        {5, "LOCKED_CLOSED", true},
        {6, "LOCKED_BY_PIN", true},
        {7, "UNKNOWN", false},
        {-1, "UNKNOWN", false},
    };
    Core core([] { return std::int64_t{1}; });
    for (const auto& c : cases) {
        const auto state = static_cast<AppState>(c.value);
        EXPECT_EQ(appStateToString(state), c.name) << c.value;
        core.setAppState(state);
        EXPECT_EQ(core.getAppState(), state);
        EXPECT_EQ(core.isLocked(), c.locked) << c.value;
    }
}

TEST(CoreTest, FreshCoreIsInStateNoneWithZeroTimes) {
    Core core;
    EXPECT_EQ(core.getAppState(), AppState::NONE);
    EXPECT_FALSE(core.isLocked());
    EXPECT_EQ(core.getUnlockedAt(), 0);
    EXPECT_EQ(core.getCredentialVerifiedAt(), 0);
    EXPECT_FALSE(core.config().isInitialised());
    EXPECT_EQ(core.config().getDeviceScaleFactor(), -1);
}

TEST(CoreTest, UnlockingStampsBothTimesAndOtherStatesKeepThem) {
    std::int64_t now = 1000;
    Core core([&now] { return now; });

    core.setAppState(AppState::OPEN_UNLOCKED);
    EXPECT_EQ(core.getUnlockedAt(), 1000);
    EXPECT_EQ(core.getCredentialVerifiedAt(), 1000);

    now = 2000;
    core.setAppState(AppState::LOCKED_BY_PIN);
    EXPECT_EQ(core.getUnlockedAt(), 1000);
    EXPECT_EQ(core.getCredentialVerifiedAt(), 1000);

    now = 3000;
    core.setAppState(AppState::OPEN_UNLOCKED);
    EXPECT_EQ(core.getUnlockedAt(), 3000);
    EXPECT_EQ(core.getCredentialVerifiedAt(), 3000);

    now = 3500;
    core.setAppState(AppState::OPEN_UNLOCKED);
    EXPECT_EQ(core.getUnlockedAt(), 3500);
}

TEST(CoreTest, TouchingTheCredentialTimeKeepsStateAndUnlockTime) {
    std::int64_t now = 10;
    Core core([&now] { return now; });
    core.setAppState(AppState::OPEN_UNLOCKED);
    core.setAppState(AppState::LOCKED_OPEN);
    now = 50;
    core.touchCredentialVerifiedTime();
    EXPECT_EQ(core.getAppState(), AppState::LOCKED_OPEN);
    EXPECT_EQ(core.getUnlockedAt(), 10);
    EXPECT_EQ(core.getCredentialVerifiedAt(), 50);
}

TEST(CoreTest, InstanceIsTheCoreTheApplicationCreated) {
    Core core;
    EXPECT_EQ(&Core::instance(), &core);
    EXPECT_EQ(&Config::instance(), &core.config());
    EXPECT_EQ(&NotificationManager::instance(), &core.notificationManager());
    EXPECT_EQ(&TimerRegistry::instance(), &core.timerRegistry());
}

class RecordingSubscriber : public INotificationSubscriber {
public:
    using Call = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        calls.emplace_back(name, type, data, vaultUuid, teamId);
        if (onCall)
            onCall();
    }
    std::vector<Call> calls;
    std::function<void()> onCall;
};

TEST(NotificationManagerTest, EverySubscriberGetsTheFiveValuesInOrder) {
    NotificationManager manager;
    RecordingSubscriber first;
    RecordingSubscriber second;
    std::vector<int> order;
    first.onCall = [&] { order.push_back(1); };
    second.onCall = [&] { order.push_back(2); };
    manager.addSubscriber(&first);
    manager.addSubscriber(&second);
    manager.addSubscriber(&first); // registering twice does not deliver twice

    manager.notify("show_mp_reminder", "reminder", "{}", "primary", "local");
    const RecordingSubscriber::Call expected{"show_mp_reminder", "reminder", "{}", "primary", "local"};
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], expected);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    manager.removeSubscriber(&first);
    manager.notify("hide_mp_reminder", "", "", "", "");
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST(NotificationManagerTest, SubscriberMayUnsubscribeWhileBeingNotified) {
    NotificationManager manager;
    RecordingSubscriber subscriber;
    subscriber.onCall = [&] { manager.removeSubscriber(&subscriber); };
    manager.addSubscriber(&subscriber);
    manager.notify("a", "", "", "", "");
    manager.notify("b", "", "", "", "");
    EXPECT_EQ(subscriber.calls.size(), 1u);
}

TEST(NotificationManagerTest, SharedSubscribersAreKeptAndAThrowingOneStopsTheDelivery) {
    NotificationManager manager;
    auto first = std::make_shared<RecordingSubscriber>();
    auto second = std::make_shared<RecordingSubscriber>();
    manager.addSubscriber(first);
    manager.addSubscriber(second);
    std::weak_ptr<RecordingSubscriber> watch = first;
    first.reset();
    manager.notify("opened", "master", "{}", "primary", "local");
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->calls.size(), 1u);
    EXPECT_EQ(second->calls.size(), 1u);

    watch.lock()->onCall = [] { throw std::runtime_error("subscriber failed"); };
    EXPECT_THROW(manager.notify("reload", "vault", "", "all", "all-teams"), std::runtime_error);
    EXPECT_EQ(second->calls.size(), 1u);

    watch.lock()->onCall = nullptr;
    manager.notifyLocalVaultChanged("v1", "local");
    EXPECT_EQ(second->calls.back(),
              (RecordingSubscriber::Call{"local_vault_changed", "sync", "{}", "v1", "local"}));
}

class HelperRecorder : public INMSubscriber {
public:
    void handleNotification(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&) override {}
    void handleHelperNotification(const std::string& name, const secure_string& data,
                                  const std::string& client) override {
        toPopup.push_back(name + "|" + std::string(data.data(), data.size()) + "|" + client);
    }
    void handleHelperUINotification(const std::string& name, const secure_string& data,
                                    const std::string& client) override {
        fromPopup.push_back(name + "|" + std::string(data.data(), data.size()) + "|" + client);
    }
    std::vector<std::string> toPopup;
    std::vector<std::string> fromPopup;
};

std::vector<std::string> g_logLines;

TEST(NotificationManagerTest, PopupChannelsReachOnlyTheirSubscribersAndKeepDataOutOfTheLog) {
    NotificationManager manager;
    HelperRecorder extension;
    auto relay = std::make_shared<HelperRecorder>();
    manager.addHelperSubscriber(&extension);
    manager.addHelperUISubscriber(relay);

    g_logLines.clear();
    Logger::setLogSink([](const char* line) { g_logLines.emplace_back(line); });
    Logger::setLevel(LogLevel::Debug);
    manager.notifyHelperUI("fill", secure_string(R"({"password":"hunter2"})"), "client-1");
    manager.notifyHelper("ready", secure_string("{}"), "client-2");
    Logger::setLevel(LogLevel::Error);
    Logger::setLogSink(nullptr);

    EXPECT_EQ(relay->toPopup, std::vector<std::string>{R"(fill|{"password":"hunter2"}|client-1)"});
    EXPECT_TRUE(relay->fromPopup.empty());
    EXPECT_EQ(extension.fromPopup, std::vector<std::string>{"ready|{}|client-2"});
    EXPECT_TRUE(extension.toPopup.empty());
    for (const std::string& line : g_logLines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

// A worker whose job waits until the test lets it finish.
class GateWorker : public ThreadWorker {
public:
    ~GateWorker() override { stopTasks(); }
    std::string start(std::function<void(const std::string&)> onDone, int value) {
        return runAsync(&GateWorker::job, std::move(onDone), value);
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    std::atomic<bool>* done = nullptr;

private:
    std::string job(int value) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return open; });
        if (done)
            *done = true;
        return "result " + std::to_string(value);
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

TEST(ThreadWorkerTest, ResultsReachTheirCallbackThroughTheDispatcher) {
    Core core;
    std::vector<std::function<void()>> queued;
    std::mutex queueMutex;
    core.taskRegistry().setDispatcher([&](std::function<void()> delivery) {
        std::lock_guard lock(queueMutex);
        queued.push_back(std::move(delivery));
    });
    GateWorker worker;
    std::vector<std::string> results;
    const std::string id = worker.start([&](const std::string& r) { results.push_back(r); }, 7);
    EXPECT_EQ(id.size(), 36u);
    worker.release();
    while (true) {
        std::lock_guard lock(queueMutex);
        if (!queued.empty())
            break;
    }
    EXPECT_TRUE(results.empty()); // delivered only where the dispatcher runs it
    queued.front()();
    EXPECT_EQ(results, std::vector<std::string>{"result 7"});
    queued.front()(); // a second delivery of the same task does nothing
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(core.taskRegistry().hasTask(id));
}

TEST(ThreadWorkerTest, DestroyingAWorkerWaitsForItsJobAndDropsTheCallback) {
    Core core;
    bool called = false;
    auto worker = std::make_unique<GateWorker>();
    GateWorker* raw = worker.get();
    std::atomic<bool> done{false};
    raw->done = &done; // before the job can end
    const std::string id = worker->start([&](const std::string&) { called = true; }, 1);
    std::thread releaser([raw] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        raw->release();
    });
    worker.reset(); // blocks until the job returned
    EXPECT_TRUE(done);
    releaser.join();
    EXPECT_FALSE(called);
    EXPECT_FALSE(core.taskRegistry().hasTask(id));
}

// A process-wide worker outlives the roots it served: a root still waits for
// the jobs that report to it, and the worker's own end later finds nothing to
// drop in the registry that is gone.
TEST(ThreadWorkerTest, TheRootWaitsForJobsOfAWorkerThatOutlivesIt) {
    auto worker = std::make_unique<GateWorker>();
    std::atomic<bool> done{false};
    worker->done = &done;
    std::atomic<bool> delivered{false};
    auto core = std::make_unique<Core>();
    worker->start([&](const std::string& result) { delivered = result == "result 2"; }, 2);
    std::thread releaser([raw = worker.get()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        raw->release();
    });
    core.reset(); // blocks until the job and its delivery are over
    EXPECT_TRUE(done);
    EXPECT_TRUE(delivered);
    releaser.join();
    worker.reset();
}

} // namespace
} // namespace Ovelin
