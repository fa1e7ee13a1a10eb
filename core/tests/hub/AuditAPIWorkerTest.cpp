#include "hub/AuditAPIWorker.h"
#include "hub/AuxServices.h"
#include "support/HubTestSupport.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using testing::kHubUrl;
using json = nlohmann::json;

class AuditAPIWorkerTest : public testing::HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        json section = hubSection();
        section["vault_summary"] = {{"enabled", true}};
        AccountStatus::setRecord(statusWithHub(section));
        storeTokens(clock + 3600, clock + 86400);
        services.initializeServices();
        worker = services.auditApiWorker();
    }
    std::shared_ptr<AuditAPIWorker> worker;
};

TEST_F(AuditAPIWorkerTest, UploadsGoToTheirEndpointsWithTheAccessToken) {
    hub.answer(json{{"error", false}});
    const std::string events = R"([{"action":"login"}])";
    EXPECT_EQ(json::parse(worker->uploadAuditEvents(events)), (json{{"error", false}, {"result", true}}));
    EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/audit/event/push/");
    EXPECT_EQ(hub.last().getBody(), events) << "the events text goes unchanged";
    EXPECT_EQ(hub.last().getHeaders().at("Authorization"), "Bearer access-1");
    EXPECT_EQ(hub.last().getPinnedPublicKey(), "sha256//abc=");

    hub.answer(json{{"error", false}});
    worker->uploadVaultAuditInfo({{"vault", "v"}, {"weak", 2}});
    EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/vault/summary/push/");
    EXPECT_EQ(hub.last().getBody(), R"({"vault":"v","weak":2})");
}

TEST_F(AuditAPIWorkerTest, AnswersBecomeUniformResultsAndKeepTheConnectionState) {
    struct Case {
        int status;
        std::string body;
        json expected;
        std::int32_t recordedCode; // 0: connected
    };
    const std::vector<Case> cases = {
        {500, R"({"error":true})", {{"error", true}, {"result", false}, {"error_code", 500}}, 500},
        {200, R"({"error":false,"x":1})", {{"error", false}, {"result", true}, {"x", 1}}, 0},
        {200, "", {{"result", true}}, -1587},
        {60, "SSL peer certificate", {{"result", false}, {"error_code", 60}}, -1880},
        {200, R"({"error":true})", {{"error", true}, {"result", false}, {"error_code", 200}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        services.markHubConnected(false);
        EXPECT_EQ(worker->parseResult(HttpResponse(c.status, c.body)), c.expected);
        EXPECT_EQ(services.hubConnectionState().code, c.recordedCode);
    }
    EXPECT_TRUE(services.isCertNoticeSent());
    EXPECT_THROW(worker->parseResult(HttpResponse(200, R"({"error":"yes"})")), json::type_error);
}

} // namespace
} // namespace Ovelin
