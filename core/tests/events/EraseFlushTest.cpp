#include "events/EventManager.h"
#include "security/AccountStatus.h"
#include "support/CommandHarness.h"
#include "support/UploadHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Ovelin;
using OvelinEventsTest::FakeHubLink;
using json = nlohmann::json;

namespace {

// Erasing everything still delivers the audit events written before it,
// the erase's own event among them, once the data is gone.
class EraseFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        AccountStatus::setRecord(
            {{"profile", {{"email", "me@acme.test"}}},
             {"provider", {{"team_id", "acme"}}},
             {"client_policies",
              {{"team_policy",
                {{"team",
                  {{"aux_service", {{"server_url", OvelinEventsTest::kHubUrl}, {"audit_logs", true}}}}}}}}}});
    }

    bool waitForRequests(std::size_t count) {
        for (int i = 0; i < 200 && link.hub.count() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return link.hub.count() >= count;
    }

    Ovelin::testing::CommandHarness h;
    FakeHubLink link;
};

TEST_F(EraseFlushTest, WaitingEventsAreSentAfterEverythingIsErased) {
    ASSERT_TRUE(EventManager::instance().logAppEvent("settings_changed", {{"settings_key", "lock"}},
                                                     json::object(), false));
    link.hub.answer(json{{"error", false}});

    EXPECT_EQ(h.send("master", "erase_all", {{"erase_backups", true}})["success"], true);

    ASSERT_TRUE(waitForRequests(1));
    const auto request = link.hub.requests()[0];
    EXPECT_EQ(request.getUrl(), std::string(OvelinEventsTest::kHubUrl) + "api/v1/audit/logs/push/");
    EXPECT_EQ(request.getHeaders().at("Authorization"), "Bearer secured-1");
    const json body = link.hub.body(0);
    std::vector<std::string> actions;
    for (const json& event : body["events"])
        actions.push_back(event.value("action", ""));
    EXPECT_EQ(actions, (std::vector<std::string>{"settings_changed", "erase_everything_done"}));
    EXPECT_EQ(body["events"][1]["data"], (json{{"backups_erased", true}}));
}

TEST_F(EraseFlushTest, NothingWaitingSendsNothing) {
    AccountStatus::setRecord({{"profile", {{"email", "me@acme.test"}}}}); // no audit logs kept
    EXPECT_EQ(h.send("master", "erase_all", json::object())["success"], true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(link.hub.count(), 0u);
}

} // namespace
