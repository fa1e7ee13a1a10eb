#include "commands/TaskRegistry.h"
#include "commands/ThreadWorker.h"
#include "foundation/AccountServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

class IdleWorker : public ThreadWorker {};

// Deliveries are queued and run when the test says so, as the GUI thread would.
class TaskRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry.setDispatcher(
            [this](std::function<void()> delivery) { queued.push_back(std::move(delivery)); });
    }
    void TearDown() override { appExitFlag() = false; }
    void runQueued() {
        auto pending = std::move(queued);
        queued.clear();
        for (auto& delivery : pending)
            delivery();
    }

    TaskRegistry registry;
    IdleWorker worker;
    std::vector<std::function<void()>> queued;
    std::vector<std::string> results;
    TaskRegistry::Callback record() {
        return [this](const std::string& result) { results.push_back(result); };
    }
};

TEST_F(TaskRegistryTest, EachTaskIsDeliveredOnceWithItsFirstResult) {
    const std::string first = registry.registerTask(&worker, record());
    const std::string second = registry.registerTask(&worker, record());
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, second);

    registry.setTaskResult(first, "one");
    registry.setTaskResult(first, "late duplicate");
    registry.setTaskResult(second, "two");
    EXPECT_TRUE(results.empty()); // only where the dispatcher runs it
    runQueued();
    EXPECT_EQ(results, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(registry.hasTask(first));
    EXPECT_FALSE(registry.hasTask(second));

    registry.deliverResult(first); // nothing left to deliver
    registry.deliverResult("no-such-task");
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(TaskRegistryTest, RemovedTasksAreNeverDelivered) {
    const std::string removed = registry.registerTask(&worker, record());
    const std::string ofWorker = registry.registerTask(&worker, record());
    IdleWorker other;
    const std::string kept = registry.registerTask(&other, record());
    registry.removeTask(removed);
    registry.removeTasksOfWorker(&worker);
    for (const std::string& id : {removed, ofWorker, kept})
        registry.setTaskResult(id, id);
    runQueued();
    EXPECT_EQ(results, std::vector<std::string>{kept});
}

// The user-interface thread may run a queued delivery after the root that
// owned the registry was deleted.
TEST_F(TaskRegistryTest, ADeliveryQueuedForARegistryThatIsGoneDoesNothing) {
    std::vector<std::function<void()>> late;
    {
        TaskRegistry gone;
        gone.setDispatcher([&late](std::function<void()> delivery) { late.push_back(std::move(delivery)); });
        gone.setTaskResult(gone.registerTask(&worker, record()), "late");
    }
    ASSERT_EQ(late.size(), 1u);
    late.front()();
    EXPECT_TRUE(results.empty());
}

TEST_F(TaskRegistryTest, ACallbackMayStartAnotherTask) {
    std::string inner;
    const std::string outer = registry.registerTask(&worker, [&](const std::string& result) {
        results.push_back(result);
        inner = registry.registerTask(&worker, record());
        registry.setTaskResult(inner, "inner");
    });
    registry.setTaskResult(outer, "outer");
    runQueued();
    runQueued();
    EXPECT_EQ(results, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(TaskRegistryTest, NothingIsDeliveredOnceTheApplicationQuits) {
    const std::string id = registry.registerTask(&worker, record());
    appExitFlag() = true;
    registry.setTaskResult(id, "too late");
    EXPECT_TRUE(queued.empty());
    runQueued();
    EXPECT_TRUE(results.empty());
}

} // namespace
} // namespace Ovelin
