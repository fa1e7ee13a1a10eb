#include "network/NetCommandProcessor.h"

#include <gtest/gtest.h>

using namespace Ovelin;
using nlohmann::json;

namespace {

struct JobLog {
    std::vector<std::pair<int, std::pair<std::string, std::string>>> passwordChecks;
    std::vector<std::pair<int, json>> faviconRefreshes;

    NetCommandProcessor processor() {
        NetCommandProcessor::Jobs jobs;
        jobs.checkVaultPasswords = [this](int delay, const std::pair<std::string, std::string>& vaults) {
            passwordChecks.emplace_back(delay, vaults);
        };
        jobs.updateAllFavUrls = [this](int reason, const json& items) {
            faviconRefreshes.emplace_back(reason, items);
        };
        return NetCommandProcessor(jobs);
    }
};

} // namespace

TEST(NetCommandProcessorTest, ConnectionRestoredStartsBothJobs) {
    for (const json& data :
         {json{{"internet_available", true}}, json{{"internet_available", false}}, json()}) {
        JobLog jobs;
        NetCommandProcessor processor = jobs.processor();
        EXPECT_EQ(processor.processCommand("internet_connection_restored", data), json({{"success", true}}));
        ASSERT_EQ(jobs.passwordChecks.size(), 1u);
        EXPECT_EQ(jobs.passwordChecks[0].first, 0);
        EXPECT_EQ(jobs.passwordChecks[0].second,
                  std::make_pair(std::string("all"), std::string("all-teams")));
        ASSERT_EQ(jobs.faviconRefreshes.size(), 1u);
        EXPECT_EQ(jobs.faviconRefreshes[0].first, 10);
        EXPECT_EQ(jobs.faviconRefreshes[0].second, json::object());
    }
}

TEST(NetCommandProcessorTest, ConnectionLostStartsNothing) {
    JobLog jobs;
    NetCommandProcessor processor = jobs.processor();
    EXPECT_EQ(processor.processCommand("internet_connection_lost", json()), json({{"success", true}}));
    EXPECT_TRUE(jobs.passwordChecks.empty());
    EXPECT_TRUE(jobs.faviconRefreshes.empty());
}

TEST(NetCommandProcessorTest, UnknownActionsGetTheStandardError) {
    for (const char* action :
         {"INTERNET_CONNECTION_LOST", "internet_connection", "", "internet_connection_lost "}) {
        JobLog jobs;
        NetCommandProcessor processor = jobs.processor();
        const json reply = processor.processCommand(action, json::object());
        EXPECT_EQ(reply.at("success"), false) << action;
        EXPECT_EQ(reply.at("error"), "Unknown NetCommandProcessor type command");
        EXPECT_EQ(reply.at("error_code"), 0);
        EXPECT_TRUE(jobs.passwordChecks.empty());
    }
    // Without wired jobs the processor still answers.
    NetCommandProcessor bare;
    EXPECT_EQ(bare.processCommand("internet_connection_restored", json()), json({{"success", true}}));
}
