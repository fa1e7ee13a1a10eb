// The Nextcloud browser login: start, poll for the app password, check it
// against the WebDAV address, against a scripted server on the loopback.
#include "core/tests/support/TestHttpServer.h"

#include "commands/Core.h"
#include "commands/INMSubscriber.h"
#include "security/Base64.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/NextCloudAdaptor.h"
#include "sync/adaptor/SyncUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using nlohmann::json;
using namespace Ovelin;
using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;

class Recorder : public INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vault, const std::string& team) override {
        std::lock_guard lock(mutex);
        seen.push_back(
            json{{"name", name}, {"type", type}, {"data", data}, {"vault", vault}, {"team", team}});
    }
    std::mutex mutex;
    std::vector<json> seen;
};

// Grants after `refusals` polls; the WebDAV address accepts the app password.
class NextcloudLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([this](const TestRequest& r) { return handle(r); });
        Core::instance().notificationManager().addSubscriber(&recorder);
    }
    void TearDown() override {
        Core::instance().notificationManager().removeSubscriber(&recorder);
        NextCloudAdaptor::stopPolling();
    }

    TestReply handle(const TestRequest& r) {
        if (r.method == "POST" && r.target == "/index.php/login/v2") {
            if (startStatus != 200)
                return {startStatus, "Scripted", {}, "<html>no</html>"};
            return {200,
                    "OK",
                    {},
                    json{{"login", server.origin() + "/login/v2/flow/abc"},
                         {"poll", {{"token", "tok+1"}, {"endpoint", server.origin() + "/login/v2/poll"}}}}
                        .dump()};
        }
        if (r.method == "POST" && r.target == "/login/v2/poll") {
            const int seen = ++polls;
            if (seen <= refusals)
                return {404, "Not Found", {}, "[]"};
            return {
                200,
                "OK",
                {},
                json{{"server", server.origin()}, {"loginName", "anna"}, {"appPassword", "app-pw-7"}}.dump()};
        }
        if (r.method == "PROPFIND" && r.target == "/remote.php/dav/files/anna/") {
            if (r.header("Authorization") != "Basic YW5uYTphcHAtcHctNw==")
                return {401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"nc\""}}, ""};
            return {
                207,
                "Multi-Status",
                {},
                R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/dav/files/anna/</d:href>)"
                R"(<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>)"
                R"(<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)"};
        }
        return {404, "Not Found", {}, ""};
    }

    json login(const std::string& typed, int attempts, int delayMs = 0, bool bypass = false) {
        return JsonUtils::toPlainJson(NextCloudAdaptor::prepareUserInformation({{"url", typed},
                                                                                {"bypass_SSL_cert", bypass},
                                                                                {"no_of_attempts", attempts},
                                                                                {"attempt_delay", delayMs},
                                                                                {"vault_uuid", "primary"},
                                                                                {"team_id", "local"},
                                                                                {"cloud_id", 13}}));
    }
    int pollRequests() const {
        int count = 0;
        for (const auto& r : server.requests())
            count += r.target == "/login/v2/poll";
        return count;
    }

    Ovelin::Test::TestHttpServer server;
    Recorder recorder;
    std::atomic<int> polls{0};
    int refusals = 2;
    int startStatus = 200;
};

TEST_F(NextcloudLoginTest, GrantedLoginGivesAWebDAVCredential) {
    const json answer = login(server.origin() + "/index.php/apps/files?dir=/#top", 5);
    const std::string domain = server.origin() + "/";
    const std::string dav = domain + "remote.php/dav/files/anna/";
    EXPECT_EQ(answer,
              json({{"auth_info",
                     {{"url", dav},
                      {"username", "anna"},
                      {"password", "app-pw-7"},
                      {"bypass_SSL_cert", false},
                      {"type", "-17"}}},
                    {"user_info",
                     {{"username", "anna"}, {"url", domain}, {"user_id", getWebDAVUserID(dav, "anna")}}},
                    {"result", true},
                    {"cloud", "Nextcloud"},
                    {"cloud_id", 13}}));
    EXPECT_EQ(pollRequests(), 3);
    EXPECT_FALSE(NextCloudAdaptor::isPolling());
    // The token goes back as it came, and the browser is asked to open the login page.
    for (const auto& r : server.requests())
        if (r.target == "/login/v2/poll")
            EXPECT_EQ(r.body, "token=tok+1");
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0], json({{"name", "nextcloud_open_url"},
                                      {"type", "utils"},
                                      {"data", json{{"url", server.origin() + "/login/v2/flow/abc"}}.dump()},
                                      {"vault", "primary"},
                                      {"team", "local"}}));
}

TEST_F(NextcloudLoginTest, PollingEndsWithoutAGrant) {
    refusals = 100;
    EXPECT_EQ(login(server.origin(), 3), json({{"triesLeft", 0}, {"result", false}}));
    EXPECT_EQ(pollRequests(), 3);
    EXPECT_EQ(login(server.origin(), 0), json({{"triesLeft", 0}, {"result", false}}));
    EXPECT_EQ(login(server.origin(), -2), json({{"triesLeft", -2}, {"result", false}}));
    EXPECT_EQ(pollRequests(), 3);

    // Stopped during the wait after the first refusal: no second poll.
    std::thread stopper([this] {
        while (pollRequests() < 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NextCloudAdaptor::stopPolling();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(login(server.origin(), 10, 60000), json({{"triesLeft", 9}, {"result", false}}));
    stopper.join();
    EXPECT_EQ(pollRequests(), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(NextcloudLoginTest, StartFailures) {
    startStatus = 500;
    const json refused = login(server.origin(), 3);
    EXPECT_EQ(refused, json({{"cloud", "Nextcloud"},
                             {"cloud_id", 13},
                             {"error_code", -969},
                             {"result", false},
                             {"sync_error_code_new", 1303969}}));
    const std::size_t sent = server.requests().size();
    for (const char* typed : {"", "   ", "https://", "http://:8080/"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(login(typed, 3)["error_code"], -969);
    }
    EXPECT_EQ(server.requests().size(), sent);
    // Nothing listens there: the transport's own code.
    EXPECT_EQ(login("http://127.0.0.1:1", 3)["error_code"], 7);
    EXPECT_FALSE(NextCloudAdaptor::isPolling());
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(NextcloudLoginTest, RequestMembersOfTheWrongTypeAreRefused) {
    EXPECT_THROW(NextCloudAdaptor::prepareUserInformation({{"url", 5}, {"bypass_SSL_cert", false}}),
                 json::type_error);
    EXPECT_THROW(NextCloudAdaptor::prepareUserInformation({{"url", "x"}, {"bypass_SSL_cert", "no"}}),
                 json::type_error);
    EXPECT_THROW(NextCloudAdaptor::prepareUserInformation({{"url", "x"}}), json::type_error);
    EXPECT_THROW(NextCloudAdaptor::prepareUserInformation(
                     {{"url", "x"}, {"bypass_SSL_cert", true}, {"no_of_attempts", "3"}}),
                 json::type_error);
    EXPECT_TRUE(server.requests().empty());
}

TEST(NextcloudAddressTest, TypedAddressBecomesTheServerRoot) {
    struct Case {
        const char* typed;
        const char* url;
    };
    const Case cases[] = {
        {"  cloud.example.org  ", "https://cloud.example.org/"},
        {"http://cloud.example.org/nextcloud/index.php?x=1#f", "http://cloud.example.org/"},
        {"https://user:pw@cloud.example.org:8443/path", "https://cloud.example.org:8443/"},
        // A scheme in capitals is not recognised and gets one in front.
        {"HTTPS://cloud.example.org", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto domain = NextCloudAdaptor::normalizeDomainUrl(c.typed);
        EXPECT_EQ(domain.url, c.url);
        EXPECT_EQ(domain.invalid, std::string(c.url).empty());
    }
}

} // namespace
