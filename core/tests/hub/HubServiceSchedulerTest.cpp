#include "hub/HubServiceScheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Ovelin;
using json = nlohmann::json;

// Four jobs that record that they started (and with which data) and may be
// told to fail; the hub connection state is a flag of the test.
struct ChainFixture {
    std::vector<std::string> started;
    std::vector<json> data;
    std::vector<bool> fails = {false, false, false, false};
    bool connectionFailed = false;
    HubServiceScheduler scheduler{jobs()};

    HubServiceScheduler::Jobs jobs() {
        const auto job = [this](int index, const char* name) {
            return [this, index, name](const json& given) {
                started.push_back(name);
                data.push_back(given);
                if (fails[index])
                    throw std::runtime_error("cannot start");
            };
        };
        HubServiceScheduler::Jobs j;
        j.autoMountVaults = job(0, "mount");
        j.uploadRecoveryData = job(1, "recovery");
        j.syncSharedVaults = job(2, "sharing");
        j.uploadVaultSummary = job(3, "summary");
        j.hubConnectionFailed = [this] { return connectionFailed; };
        return j;
    }
};

TEST(HubServiceSchedulerTest, EachCompletionStartsTheNextJobUntilTheChainEnds) {
    ChainFixture f;
    f.scheduler.runNext(json::object());
    EXPECT_TRUE(f.started.empty()) << "no chain before start";
    EXPECT_EQ(f.scheduler.currentStep(), -1);

    f.scheduler.start({{"force_upload", true}});
    EXPECT_EQ(f.started, (std::vector<std::string>{"mount"}));
    EXPECT_EQ(f.scheduler.currentStep(), 1);
    for (int i = 0; i < 3; ++i)
        f.scheduler.runNext(json::object());
    EXPECT_EQ(f.started, (std::vector<std::string>{"mount", "recovery", "sharing", "summary"}));
    // The recovery upload learns whether the user's keys were just set up.
    EXPECT_EQ(f.data[1].value("force_upload", false), true);
    EXPECT_EQ(f.scheduler.currentStep(), 4);
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.scheduler.currentStep(), -1);
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.started.size(), 4u);
}

TEST(HubServiceSchedulerTest, AJobThatCannotStartMovesTheChainOnAtOnce) {
    ChainFixture f;
    f.fails = {false, true, false, true};
    f.scheduler.start(json::object());
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.started, (std::vector<std::string>{"mount", "recovery", "sharing"}));
    EXPECT_EQ(f.scheduler.currentStep(), 3);
    // The last job fails too: the chain ends without waiting.
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.started.back(), "summary");
    EXPECT_EQ(f.scheduler.currentStep(), -1);
}

TEST(HubServiceSchedulerTest, AFailedHubConnectionHaltsTheChainAndStartBeginsAgain) {
    ChainFixture f;
    f.scheduler.start(json::object());
    f.connectionFailed = true;
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.started, (std::vector<std::string>{"mount"}));
    EXPECT_EQ(f.scheduler.currentStep(), 1);
    // A later successful answer clears the failure; the next completion goes on.
    f.connectionFailed = false;
    f.scheduler.runNext(json::object());
    f.scheduler.runNext(json::object());
    EXPECT_EQ(f.scheduler.currentStep(), 3);

    f.scheduler.start(json::object());
    EXPECT_EQ(f.scheduler.currentStep(), 1);
    EXPECT_EQ(f.started.back(), "mount");
}

} // namespace
