#include "hub/CryptoApiWorker.h"
#include "foundation/CommandException.h"
#include "foundation/RuntimeError.h"
#include "hub/IHubConnection.h"
#include "network/HttpResponse.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using json = nlohmann::json;

// Stands in for the organisation's hub: answers every POST with a canned
// response and records what was sent and what the worker reported.
class FakeHub : public IHubConnection {
public:
    HttpResponse post(const std::string& path, const json& payload, bool withAuthorization) override {
        sentPath = path;
        sentPayload = payload;
        sentWithAuthorization = withAuthorization;
        return answer;
    }
    std::int32_t errorCodeFor(std::int32_t status) override { return status == 401 ? -1884 : -1000 - status; }
    void recordFailure(const std::string& message, std::int32_t code) override {
        failures.emplace_back(message, code);
    }
    void markConnected() override { ++connected; }

    HttpResponse answer{200, R"({"keys": []})"};
    std::string sentPath;
    json sentPayload;
    bool sentWithAuthorization = false;
    std::vector<std::pair<std::string, std::int32_t>> failures;
    int connected = 0;
};

TEST(CryptoApiWorkerTest, RequestsCarryTheKeyServicePayloads) {
    FakeHub hub;
    CryptoApiWorker worker(&hub);
    hub.answer = HttpResponse(200, R"({"status": "added"})");
    EXPECT_EQ(worker.addUserKey(secure_string("PUBLIC KEY"), "hash", 1700000000123ull),
              (json{{"status", "added"}, {"success", true}}));
    EXPECT_EQ(hub.sentPath, "api/v1/user/key/add/");
    EXPECT_EQ(hub.sentPayload, (json{{"public_key", "PUBLIC KEY"},
                                     {"public_key_hash", "hash"},
                                     {"last_sync_timestamp", 1700000000123ull}}));
    EXPECT_TRUE(hub.sentWithAuthorization);

    hub.answer = HttpResponse(200, R"({"keys": [{"email": "a@acme.test"}]})");
    const json fetched = worker.fetchUserKeys({"a@acme.test", "b@acme.test"});
    EXPECT_EQ(hub.sentPath, "api/v1/users/key/fetch/");
    EXPECT_EQ(hub.sentPayload, (json{{"emails", {"a@acme.test", "b@acme.test"}}}));
    EXPECT_EQ(fetched["keys"][0]["email"], "a@acme.test");
    EXPECT_EQ(fetched["success"], true);
    EXPECT_EQ(hub.connected, 2);
}

TEST(CryptoApiWorkerTest, WithoutAHubNothingIsSent) {
    CryptoApiWorker worker;
    try {
        worker.fetchUserKeys({"a@acme.test"});
        FAIL() << "no hub connection must be reported";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.getErrorCode(), -1886);
        EXPECT_EQ(e.getMessage(), "Ovelin Hub Data does not exist.");
    }
}

TEST(CryptoApiWorkerTest, FailedCallsThrowTheMappedCodeAndRecordTheState) {
    FakeHub hub;
    CryptoApiWorker worker(&hub);
    hub.answer = HttpResponse(401, "denied");
    try {
        worker.addUserKey(secure_string("k"), "h", 0);
        FAIL() << "a failed call must throw";
    } catch (const CommandException& e) {
        EXPECT_EQ(e.getErrorCode(), -1884);
        EXPECT_EQ(e.getServerType(), 3);
        EXPECT_EQ(e.getMessage(), "denied");
    }
    ASSERT_EQ(hub.failures.size(), 1u);
    EXPECT_EQ(hub.failures[0],
              std::make_pair(std::string("Error occurred while connecting to Ovelin Hub."), -1884));
    EXPECT_EQ(hub.connected, 0);
}

TEST(CryptoApiWorkerTest, AnswersAreMappedToReplies) {
    const json invalid = {
        {"error_code", -1587}, {"error", "Invalid data received from Ovelin Hub."}, {"success", false}};
    const struct {
        const char* body;
        json expected;
        bool recordsFailure;
    } cases[] = {
        {R"({"error": true, "code": "key_conflict", "description": "d"})",
         {{"error", "d"}, {"error_code", -1590}, {"success", false}, {"type", ""}, {"action", ""}},
         false},
        {R"({"error": true, "code": "other"})",
         {{"error", ""}, {"error_code", -1600}, {"success", false}, {"type", ""}, {"action", ""}},
         false},
        {R"({"error": true, "code": "user_not_found", "description": "who?"})",
         {{"error", "who?"}, {"error_code", -1597}, {"success", false}, {"type", ""}, {"action", ""}},
         false},
        {R"({"error": false, "keys": [1]})", {{"error", false}, {"keys", {1}}, {"success", true}}, false},
        {R"({"keys": {}})", {{"keys", json::object()}, {"success", true}}, false},
        {"", invalid, true},
        {"<html>", invalid, true},
    };
    for (const auto& c : cases) {
        FakeHub hub;
        CryptoApiWorker worker(&hub);
        json reply = worker.parseResponse(HttpResponse(200, c.body));
        // The reply may carry more members of the standard error form; these must match.
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(reply[key], value) << key << " of " << c.body;
        if (c.expected.value("success", false))
            EXPECT_EQ(reply.size(), c.expected.size()) << c.body;
        EXPECT_EQ(!hub.failures.empty(), c.recordsFailure) << c.body;
    }

    FakeHub hub;
    CryptoApiWorker worker(&hub);
    EXPECT_THROW(worker.parseResponse(HttpResponse(200, R"({"error": true})")), nlohmann::json::type_error);
}

} // namespace
