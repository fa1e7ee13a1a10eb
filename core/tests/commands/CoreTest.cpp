#include "commands/Core.h"
#include "commands/INotificationSubscriber.h"
#include "commands/NotificationManager.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace Ovelin
