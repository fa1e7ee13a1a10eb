#include "events/AuditLogClient.h"
#include "support/EventTestRoot.h"
#include "support/UploadHarness.h"

#include <gtest/gtest.h>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;
using OvelinEventsTest::FakeHubLink;
using json = nlohmann::json;

namespace {

std::vector<EventRecord> makeEvents(int count) {
    std::vector<EventRecord> events;
    for (int i = 1; i <= count; ++i) {
        EventRecord e;
        e.uuid = "e" + std::to_string(i);
        e.action = "vault_opened";
        e.category = "vault";
        e.priority = "LOW";
        e.team_id = "acme";
        e.timestamp = 1700000000 + i;
        e.data = {{"n", i}};
        events.push_back(e);
    }
    return events;
}

json uuidsOf(int from, int to) {
    json list = json::array();
    for (int i = from; i <= to; ++i)
        list.push_back("e" + std::to_string(i));
    return list;
}

class AuditLogClientTest : public ::testing::Test {
protected:
    EventTestRoot root;
    FakeHubLink link;
    AuditLogClient client;
};

TEST_F(AuditLogClientTest, LivePushSendsBatchesOfFiftyAndListsOnlyAcceptedOnes) {
    link.hub.answer(json{{"error", false}});
    link.hub.answer(json{{"error", true}, {"description", "refused"}});
    link.hub.answer(json{{"error", false}});

    const json reply = client.pushEvents(makeEvents(120), true, secure_string(), HubServerInfo{});

    ASSERT_EQ(link.hub.count(), 3u);
    const std::size_t sizes[] = {50, 50, 20};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const HttpRequest request = link.hub.requests()[i];
        EXPECT_EQ(request.getUrl(), std::string(OvelinEventsTest::kHubUrl) + "api/v1/audit/logs/push/");
        EXPECT_EQ(request.getMethod(), HttpMethod::POST);
        EXPECT_EQ(request.getHeaders().at("Authorization"), "Bearer secured-1");
        EXPECT_EQ(request.getPinnedPublicKey(), "sha256//abc=");
        const json body = link.hub.body(i);
        EXPECT_EQ(body["events"].size(), sizes[i]);
        EXPECT_EQ(body["team_slug"], "acme");
        EXPECT_EQ(body["device"].value("os", ""), "TestOS");
        EXPECT_TRUE(body.contains("software"));
    }
    // The record's own team and upload flag stay home; the time goes as text.
    const json first = link.hub.body(0)["events"][0];
    EXPECT_EQ(first["timestamp"], "1700000001");
    EXPECT_FALSE(first.contains("team_id"));
    EXPECT_FALSE(first.contains("uploaded"));
    EXPECT_EQ(first["data"], (json{{"n", 1}}));

    json expected = uuidsOf(1, 50);
    for (const json& uuid : uuidsOf(101, 120))
        expected.push_back(uuid);
    EXPECT_EQ(reply["uploaded_events"], expected);
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["audit_logs_config"], json::object());
}

TEST_F(AuditLogClientTest, TransportFailureStopsThePushAndReportsNothingUploaded) {
    link.hub.answer(json{{"error", false}});
    link.hub.answer(503, "maintenance");
    link.hub.answer(json{{"error", false}});

    const json reply = client.pushEvents(makeEvents(120), true, secure_string(), HubServerInfo{});

    EXPECT_EQ(link.hub.count(), 2u) << "the third batch is not sent";
    EXPECT_EQ(reply, (json{{"error", "maintenance"}, {"error_code", 503}, {"success", false}}));
}

TEST_F(AuditLogClientTest, BatchAnswersAreJudgedAndTheLastConfigurationKept) {
    struct Case {
        std::string name;
        std::vector<std::string> answers;
        json uploaded;
        bool success;
        json config;
    };
    const std::vector<Case> cases = {
        {"config of the first batch survives an empty one",
         {R"({"error":false,"audit_logs_config":{"log_interval_seconds":900}})",
          R"({"error":false,"audit_logs_config":{}})"},
         uuidsOf(1, 60),
         true,
         {{"log_interval_seconds", 900}}},
        {"an answer that is not JSON is a failed batch",
         {"<html>oops</html>", R"({"error":false})"},
         uuidsOf(51, 60),
         false,
         json::object()},
        {"an answer without a boolean error is a failed batch",
         {R"({"success":true})", R"({"error":"no"})"},
         json::array(),
         false,
         json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHubLink fresh;
        for (const std::string& answer : c.answers)
            fresh.hub.answer(200, answer);
        const json reply = client.pushEvents(makeEvents(60), true, secure_string(), HubServerInfo{});
        EXPECT_EQ(reply["uploaded_events"], c.uploaded);
        EXPECT_EQ(reply["success"], c.success);
        EXPECT_EQ(reply["audit_logs_config"], c.config);
    }
}

TEST_F(AuditLogClientTest, CachedPushUsesTheGivenTokenAndCachedHub) {
    link.hub.answer(json{{"error", false}});
    HubServerInfo cached;
    cached.serverUrl = "https://cached.acme.test/";
    cached.teamId = "acme-cached";
    cached.userAgent = "OvelinAgent";

    const json reply = client.pushEvents(makeEvents(2), false, secure_string("unsecured-7"), cached);

    ASSERT_EQ(link.hub.count(), 1u);
    const HttpRequest request = link.hub.requests()[0];
    EXPECT_EQ(request.getUrl(), "https://cached.acme.test/api/v1/audit/logs/push/");
    EXPECT_EQ(request.getHeaders().at("Authorization"), "Bearer unsecured-7");
    EXPECT_EQ(request.getUserAgent(), "OvelinAgent");
    EXPECT_EQ(link.hub.body(0)["team_slug"], "acme-cached");
    EXPECT_EQ(reply["uploaded_events"], (json{"e1", "e2"}));
    EXPECT_TRUE(link.savedTokens.empty()) << "a cached push never asks for tokens";
}

TEST_F(AuditLogClientTest, LivePushFetchesMissingAuditTokensFirst) {
    link.hasTokens = false;
    link.hub.answer(json{{"error", false}, {"secured_token", "s-2"}, {"unsecured_token", "u-2"}});
    link.hub.answer(json{{"error", false}});

    const json reply = client.pushEvents(makeEvents(1), true, secure_string(), HubServerInfo{});

    ASSERT_EQ(link.hub.count(), 2u);
    EXPECT_EQ(link.hub.requests()[0].getUrl(),
              std::string(OvelinEventsTest::kHubUrl) + "api/v1/audit/logs/token/");
    EXPECT_EQ(link.hub.requests()[0].getHeaders().at("Authorization"), "Bearer access-1");
    EXPECT_EQ(link.hub.body(0)["team_slug"], "acme");
    ASSERT_EQ(link.savedTokens.size(), 1u);
    EXPECT_EQ(link.savedTokens[0]["secured_token"], "s-2");
    EXPECT_EQ(reply["success"], true);

    // Without stored hub credentials nothing is fetched.
    FakeHubLink signedOut;
    signedOut.hasTokens = false;
    signedOut.hasAuth = false;
    EXPECT_FALSE(client.ensureAuditToken());
    EXPECT_EQ(signedOut.hub.count(), 0u);
}

TEST_F(AuditLogClientTest, RequestListIsSentWholeAndNamesTheFailedBodies) {
    const std::vector<HttpRequest> requests = client.buildPushRequests(makeEvents(120));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(json::parse(requests[2].getBody())["events"].size(), 20u);
    EXPECT_EQ(link.hub.count(), 0u) << "building sends nothing";

    link.hub.answer(503, "down");
    link.hub.answer(json{{"error", false}});
    link.hub.answer(json{{"error", false}});
    const json reply = client.executeRequests(requests);
    EXPECT_EQ(link.hub.count(), 3u) << "a failure does not stop the list";
    EXPECT_EQ(reply, (json{{"success", false}, {"failed_requests", {requests[0].getBody()}}}));

    EXPECT_EQ(client.executeRequests({}), (json{{"success", true}}));
}

} // namespace
