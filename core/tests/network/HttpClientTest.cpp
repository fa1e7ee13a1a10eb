#include "network/HttpClient.h"

#include "foundation/AccountServer.h"
#include "network/ISystemProxyLookup.h"
#include "network/NetConfig.h"
#include "security/SecureSettings.h"
#include "support/TestSupport.h"
#include "core/tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Ovelin;
using namespace Ovelin::Test;
using nlohmann::json;

namespace {

// Echoes "<METHOD> <target>|<body>"; a few paths behave specially.
TestReply echo(const TestRequest& request) {
    TestReply reply;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = request.method + " " + request.target + "|" + request.body;
    return reply;
}

std::string binaryContent(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return content;
}

class FixedProxyLookup : public ISystemProxyLookup {
public:
    explicit FixedProxyLookup(std::string answer) : answer_(std::move(answer)) {}
    std::string getProxyInfoForUrl(const std::string& url) override {
        urls.push_back(url);
        return answer_;
    }
    std::vector<std::string> urls;

private:
    std::string answer_;
};

std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void SetUp() override {
        server = std::make_unique<TestHttpServer>(dir.path().string());
        server->setHandler(echo);
        NetConfig& net = NetConfig::instance();
        net.resetProxyInfo();
        net.updatePinnedCertOfDomains({{"domain_pinned_cert", json::object()}});
        trustServer(true);
        appExitFlag() = false;
        setSystemProxyLookup(nullptr);
        setAccountServerBaseUrl("");
    }

    void TearDown() override {
        appExitFlag() = false;
        setSystemProxyLookup(nullptr);
        NetConfig::instance().resetProxyInfo();
        trustServer(false);
    }

    // The test certificate as the CA file of every transfer, or no CA file.
    void trustServer(bool trusted) {
        NetConfig::instance().initFromJSON(
            {{"proxy_info_object", {{"proxy_type", 0}}},
             {"net_config_ca_cert_path", trusted ? server->certificatePath() : ""}});
    }

    HttpRequest request(const std::string& path, HttpMethod method = HttpMethod::GET) const {
        HttpRequest r;
        r.setUrl(server->origin() + path);
        r.setMethod(method);
        r.setTimeout(10000);
        return r;
    }

    std::vector<std::string> partialFiles() const {
        std::vector<std::string> names = dir.entries();
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n.find(".part") == std::string::npos; }),
                    names.end());
        return names;
    }

    TempDir dir;
    std::unique_ptr<TestHttpServer> server;
};

TEST_F(HttpClientTest, EveryMethodReachesTheServerWithItsBody) {
    struct Case {
        HttpMethod method;
        const char* body;
        const char* verb;
        const char* bodySent;
        bool answerKept;
    };
    const Case cases[] = {
        {HttpMethod::GET, "", "GET", "", true},
        {HttpMethod::POST, "a=1", "POST", "a=1", true},
        {HttpMethod::PUT, "{\"x\":1}", "PUT", "{\"x\":1}", true},
        {HttpMethod::PATCH, "p", "PATCH", "p", true},
        // Without body or file these send the four characters "null" ...
        {HttpMethod::POST, "", "POST", "null", true},
        {HttpMethod::PUT, "", "PUT", "null", true},
        {HttpMethod::PATCH, "", "PATCH", "null", true},
        // ... but a streamed upload sends nothing of its own.
        {HttpMethod::PUT_UPLOAD, "", "PUT", "", true},
        {HttpMethod::PUT_UPLOAD, "given", "PUT", "given", true},
        {HttpMethod::DELETE, "", "DELETE", "", true},
        {HttpMethod::PROPFIND, "", "PROPFIND", "", true},
        {HttpMethod::MKCOL, "", "MKCOL", "", false},
        {HttpMethod::MOVE, "", "MOVE", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb + std::string(" ") + c.body);
        HttpRequest r = request("/m", c.method);
        r.setBody(c.body);
        const HttpResponse response = HttpClient::performQuery(r);
        ASSERT_EQ(response.getStatusCode(), 200) << response.getBody();
        const TestRequest seen = server->requests().back();
        EXPECT_EQ(seen.method, c.verb);
        EXPECT_EQ(seen.body, c.bodySent);
        EXPECT_EQ(seen.header("User-Agent"), "Mozilla/5.0 Ovelin");
        EXPECT_EQ(response.getBody(), c.answerKept ? seen.method + " /m|" + c.bodySent : "");
        EXPECT_FALSE(response.hasError());
    }
}

TEST_F(HttpClientTest, HeadersUserAgentAndExtraOptionsAreApplied) {
    HttpRequest r = request("/h");
    r.setHeaders({{"X-One", "1"}, {"Accept", "application/json"}});
    r.setUserAgent("Agent/2");
    r.setCurlOptions(
        {{CURLOPT_CUSTOMREQUEST, "PURGE", CurlOption::Text}, {CURLOPT_CUSTOMREQUEST, "IGNORED", 7}});
    const HttpResponse response = HttpClient::performQuery(r);
    ASSERT_EQ(response.getStatusCode(), 200);
    const TestRequest seen = server->requests().back();
    EXPECT_EQ(seen.method, "PURGE");
    EXPECT_EQ(seen.header("X-One"), "1");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("User-Agent"), "Agent/2");
}

TEST_F(HttpClientTest, UploadsFileWholeOrStreamed) {
    const std::string content = binaryContent(300 * 1024 + 17);
    const std::string path = dir.file("upload.bin");
    writeFile(path, content);

    HttpRequest whole = request("/upload", HttpMethod::POST);
    whole.setFilePath(path);
    ASSERT_EQ(HttpClient::performQuery(whole).getStatusCode(), 200);
    EXPECT_EQ(server->requests().back().body, content);

    HttpRequest streamed = request("/upload", HttpMethod::PUT_UPLOAD);
    streamed.setFilePath(path);
    streamed.setCurlOptions(
        {{CURLOPT_UPLOAD, "1L", CurlOption::IntLong},
         {CURLOPT_INFILESIZE_LARGE, std::to_string(content.size()), CurlOption::OffsetT}});
    const HttpResponse response = HttpClient::performQuery(streamed);
    ASSERT_EQ(response.getStatusCode(), 200) << response.getBody();
    EXPECT_EQ(server->requests().back().method, "PUT");
    EXPECT_EQ(server->requests().back().body, content);
}

TEST_F(HttpClientTest, UploadWithoutItsFileIsNotSent) {
    for (HttpMethod method : {HttpMethod::POST, HttpMethod::PUT_UPLOAD}) {
        HttpRequest r = request("/upload", method);
        r.setFilePath(dir.file("missing.bin"));
        const HttpResponse response = HttpClient::performQuery(r);
        EXPECT_EQ(response.getStatusCode(), HttpClient::uploadFileStatus);
        EXPECT_TRUE(response.hasError());
    }
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(HttpClientTest, DownloadReplacesTheFileOnlyWhenComplete) {
    const std::string target = dir.file("download.bin");
    writeFile(target, "old content");
    const std::string content = binaryContent(512 * 1024);
    server->setHandler([&](const TestRequest&) {
        TestReply reply;
        reply.body = content;
        return reply;
    });

    HttpRequest r = request("/file");
    r.setFilePath(target);
    const HttpResponse response = HttpClient::performQuery(r);
    ASSERT_EQ(response.getStatusCode(), 200) << response.getBody();
    EXPECT_EQ(response.getFilePath(), target);
    EXPECT_EQ(response.getBody(), "");
    EXPECT_EQ(readFile(target), content);
    EXPECT_TRUE(partialFiles().empty());
}

TEST_F(HttpClientTest, FailedDownloadKeepsTheOldFileAndLeavesNoPartialOne) {
    const std::string target = dir.file("keep.bin");
    struct Case {
        const char* name;
        TestReply reply;
        std::int64_t timeout;
        bool quitDuringTransfer;
        int status;
    };
    TestReply serverError;
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    serverError.body = "partial?";
    TestReply cutOff;
    cutOff.body = std::string(1000, 'x');
    cutOff.trickle = {std::string(1000, 'y'), std::string(1000, 'z')};
    cutOff.trickleDelayMs = 2000;
    TestReply fine;
    fine.body = "new content";
    const Case cases[] = {
        {"server error", serverError, 10000, false, 500},
        {"time-out mid-body", cutOff, 500, false, CURLE_OPERATION_TIMEDOUT},
        {"quitting", fine, 10000, true, HttpClient::exitingStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, "old content");
        server->setHandler([&](const TestRequest&) {
            if (c.quitDuringTransfer)
                appExitFlag() = true;
            return c.reply;
        });
        HttpRequest r = request("/file");
        r.setFilePath(target);
        r.setTimeout(c.timeout);
        const HttpResponse response = HttpClient::performQuery(r);
        appExitFlag() = false;
        EXPECT_EQ(response.getStatusCode(), c.status);
        EXPECT_TRUE(response.hasError());
        EXPECT_EQ(readFile(target), "old content");
        EXPECT_TRUE(partialFiles().empty());
    }
}

TEST_F(HttpClientTest, DownloadIntoMissingFolderSendsNothing) {
    LogCapture log;
    setAccountServerBaseUrl(server->origin());
    HttpRequest r = request("/file");
    r.setFilePath(dir.file("no/such/folder/file.bin"));
    const HttpResponse response = HttpClient::performQuery(r);
    EXPECT_EQ(response.getStatusCode(), -987);
    EXPECT_EQ(response.getBody(), "Unable to open local file in write mode.");
    EXPECT_EQ(server->connections(), 0);
    // An account-server request that ends early says so in the log.
    EXPECT_NE(log.all().find(" URL : "), std::string::npos);
    EXPECT_NE(log.all().find("Response Body : "), std::string::npos);
}

TEST_F(HttpClientTest, RedirectKeepsFirstHeaderValueAndReportsFinalUrl) {
    server->setHandler([](const TestRequest& request) {
        TestReply reply;
        if (request.target == "/start") {
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", "/final"}, {"X-Both", "first"}};
        } else {
            reply.headers = {{"X-Both", "second"}, {"X-Final", "yes"}, {"X-Empty", ""}};
            reply.body = "arrived";
        }
        return reply;
    });
    const HttpResponse response = HttpClient::performQuery(request("/start"));
    ASSERT_EQ(response.getStatusCode(), 200);
    EXPECT_EQ(response.getBody(), "arrived");
    EXPECT_EQ(response.getUrl(), server->origin() + "/final");
    const auto headers = response.getHeaders();
    EXPECT_EQ(headers.at("X-Both"), " first\r");
    EXPECT_EQ(headers.at("X-Final"), " yes\r");
    EXPECT_EQ(response.getHeader("X-Final"), "yes");
    ASSERT_EQ(headers.count("X-Empty"), 1u);
    EXPECT_EQ(response.getHeader("X-Empty"), "");
}

TEST_F(HttpClientTest, ErrorStatusKeepsTheServersAnswer) {
    LogCapture log;
    server->setHandler([](const TestRequest&) {
        TestReply reply;
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "no such thing";
        return reply;
    });
    const HttpResponse response = HttpClient::performQuery(request("/missing"));
    EXPECT_EQ(response.getStatusCode(), 404);
    EXPECT_EQ(response.getBody(), "no such thing");
    EXPECT_TRUE(response.hasError());
    EXPECT_EQ(response.getUrl(), server->origin() + "/missing");
    EXPECT_NE(log.all().find("Status Code:"), std::string::npos);
}

TEST_F(HttpClientTest, RequestPinAcceptsOnlyTheServersKey) {
    trustServer(false);
    struct Case {
        std::string pin;
        int status;
    };
    const Case cases[] = {
        // The chain alone cannot be verified ...
        {"", CURLE_PEER_FAILED_VERIFICATION},
        // ... but the server's own key is accepted, with verification on.
        {"sha256//" + server->publicKeyHash(), 200},
        {"sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", CURLE_SSL_PINNEDPUBKEYNOTMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        HttpRequest r = request("/pinned");
        r.setPinnedPublicKey(c.pin);
        ASSERT_TRUE(r.isVerifySsl());
        const HttpResponse response = HttpClient::performQuery(r);
        EXPECT_EQ(response.getStatusCode(), c.status) << response.getBody();
    }
}

TEST_F(HttpClientTest, OriginPinsFromTheNetworkConfiguration) {
    EXPECT_EQ(HttpClient::pinKeyForUrl(server->origin() + "/a?b"), server->origin());
    EXPECT_EQ(HttpClient::pinKeyForUrl("api.example.com/x"), "https://api.example.com");
    struct Case {
        const char* name;
        json pins;
        int status;
        bool sent;
    };
    const Case cases[] = {
        {"matching", {{server->origin(), server->publicKeyHash()}}, 200, true},
        {"other key",
         {{server->origin(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}},
         CURLE_SSL_PINNEDPUBKEYNOTMATCH,
         true},
        {"listed without key", {{server->origin(), ""}}, CURLE_SSL_PINNEDPUBKEYNOTMATCH, false},
        {"not listed", {{"https://127.0.0.1", "AAAA"}}, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetConfig::instance().updatePinnedCertOfDomains({{"domain_pinned_cert", c.pins}});
        const int before = server->connections();
        const HttpResponse response = HttpClient::performQuery(request("/origin"));
        EXPECT_EQ(response.getStatusCode(), c.status) << response.getBody();
        EXPECT_EQ(server->connections() > before, c.sent);
    }

    // With pinning switched off in the secure settings, the table is not consulted.
    NetConfig::instance().updatePinnedCertOfDomains({{"domain_pinned_cert", {{server->origin(), ""}}}});
    SecureSettings::instance().setValueForKey(NetConfig::pinningDisabledKey, "1", "primary", "local");
    const HttpResponse unpinned = HttpClient::performQuery(request("/origin"));
    SecureSettings::instance().removeValueForKey(NetConfig::pinningDisabledKey, "primary", "local");
    EXPECT_EQ(unpinned.getStatusCode(), 200);
}

TEST_F(HttpClientTest, ManualProxyTunnelsTheRequest) {
    TestConnectProxy proxy;
    NetConfig::instance().initFromJSON({{"proxy_info_object",
                                         {{"proxy_type", 2},
                                          {"proxy_hostname", "127.0.0.1"},
                                          {"proxy_port", proxy.port()},
                                          {"proxy_protocol", CURLPROXY_HTTP}}}});
    const HttpResponse response = HttpClient::performQuery(request("/via-proxy"));
    ASSERT_EQ(response.getStatusCode(), 200) << response.getBody();
    ASSERT_EQ(proxy.heads().size(), 1u);
    EXPECT_EQ(proxy.heads()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server->port()), 0), 0u);

    // Back to the system's proxy, which knows none: the request goes direct.
    NetConfig::instance().resetProxyInfo();
    ASSERT_EQ(HttpClient::performQuery(request("/direct")).getStatusCode(), 200);
    EXPECT_EQ(proxy.heads().size(), 1u);
}

TEST_F(HttpClientTest, SystemProxyLookupIsAskedPerUrl) {
    TestConnectProxy proxy;
    const std::string proxyJson =
        json::array({{{"hostname", "127.0.0.1"}, {"port", proxy.port()}, {"username", ""}, {"password", ""}}})
            .dump();
    struct Case {
        std::string answer;
        bool viaProxy;
        bool logged;
    };
    const Case cases[] = {
        {proxyJson, true, false},   {"[]", false, false},      {"null", false, false},
        {"{\"a\":1}", false, true}, {"not json", false, true}, {"[1]", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        LogCapture log;
        auto lookup = std::make_shared<FixedProxyLookup>(c.answer);
        setSystemProxyLookup(lookup);
        const std::size_t before = proxy.heads().size();
        const HttpResponse response = HttpClient::performQuery(request("/sys"));
        EXPECT_EQ(response.getStatusCode(), 200) << response.getBody();
        ASSERT_EQ(lookup->urls.size(), 1u);
        EXPECT_EQ(lookup->urls[0], server->origin() + "/sys");
        EXPECT_EQ(proxy.heads().size() > before, c.viaProxy);
        EXPECT_EQ(log.all().find("Exception while parsing proxy information:") != std::string::npos,
                  c.logged);
    }
}

TEST_F(HttpClientTest, SlowTransfersEnd) {
    LogCapture log;
    TestReply slow;
    slow.body = "s";
    slow.trickle = {"l", "o", "w", ".", ".", "."};
    slow.trickleDelayMs = 700;
    server->setHandler([&](const TestRequest&) { return slow; });

    // Without a time-out the low-speed guard ends a transfer that stays below 30 bytes per second (its
    // window shortened here through an extra option).
    HttpRequest guarded = request("/slow");
    guarded.setTimeout(-1);
    guarded.setCurlOptions({{CURLOPT_LOW_SPEED_TIME, "1", CurlOption::Long}});
    HttpResponse response = HttpClient::performQuery(guarded);
    EXPECT_EQ(response.getStatusCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.getBody(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_NE(log.all().find("Operation Timeout."), std::string::npos);

    TestReply late;
    late.delayMs = 3000;
    server->setHandler([&](const TestRequest&) { return late; });
    HttpRequest limited = request("/late");
    limited.setTimeout(300);
    response = HttpClient::performQuery(limited);
    EXPECT_EQ(response.getStatusCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.getUrl(), server->origin() + "/late");
    EXPECT_TRUE(response.getHeaders().empty());
}

TEST_F(HttpClientTest, TransferFailuresCarryLibcurlCodeAndText) {
    LogCapture log;
    HttpRequest r;
    r.setUrl("https://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    r.setConnectTimeout(2000);
    const HttpResponse response = HttpClient::performQuery(r);
    EXPECT_EQ(response.getStatusCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(response.getBody(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
    EXPECT_NE(log.all().find("Error Code:"), std::string::npos);
}

TEST_F(HttpClientTest, FailedHandshakeIsRetriedOnce) {
    LogCapture log;
    const std::string target = dir.file("retried.bin");
    server->dropHandshakes(1);
    HttpRequest download = request("/once");
    download.setFilePath(target);
    const HttpResponse retried = HttpClient::performQuery(download);
    EXPECT_EQ(retried.getStatusCode(), 200) << retried.getBody();
    EXPECT_EQ(readFile(target), "GET /once|");
    EXPECT_EQ(server->connections(), 2);
    EXPECT_NE(log.all().find("CURLE_SSL_CONNECT_ERROR"), std::string::npos);

    server->dropHandshakes(2);
    const HttpResponse failed = HttpClient::performQuery(request("/twice"));
    EXPECT_EQ(failed.getStatusCode(), CURLE_SSL_CONNECT_ERROR);
    EXPECT_EQ(server->connections(), 4);
    EXPECT_NE(log.all().find("Unable to verify server ssl certificate."), std::string::npos);
}

TEST_F(HttpClientTest, QuitFlagStopsRequests) {
    appExitFlag() = true;
    HttpResponse response = HttpClient::performQuery(request("/q"));
    EXPECT_EQ(response.getStatusCode(), -1);
    EXPECT_EQ(response.getBody(), "Exiting application");
    EXPECT_EQ(server->connections(), 0);

    appExitFlag() = false;
    server->setHandler([](const TestRequest& request) {
        appExitFlag() = true;
        return echo(request);
    });
    response = HttpClient::performQuery(request("/q"));
    EXPECT_EQ(response.getStatusCode(), -1);
    EXPECT_EQ(response.getBody(), "Exiting application");
}

TEST_F(HttpClientTest, TraceAndLogKeepSecretsOut) {
    LogCapture log;
    server->setHandler([](const TestRequest&) {
        TestReply reply;
        reply.status = 401;
        reply.reason = "Unauthorized";
        reply.headers = {{"Content-Type", "application/json"},
                         {"Set-Cookie", "sid=SECRET-COOKIE-IN; Path=/"},
                         {"request-id", "SECRET-REQUEST-ID"}};
        reply.body = R"({"access_token":"SECRET-AT","token_type":"bearer","refresh_token":"SECRET-RT",)"
                     R"("id_token":"SECRET-ID","error":"invalid_grant"})";
        return reply;
    });
    HttpRequest r = request("/token?state=1&code=SECRET-QUERY-CODE", HttpMethod::POST);
    r.setDebug(true);
    r.setHeaders({{"Authorization", "Bearer SECRET-BEARER"},
                  {"Cookie", "sid=SECRET-COOKIE-OUT"},
                  {"Content-Type", "application/x-www-form-urlencoded"}});
    r.setBody("grant_type=authorization_code&code=SECRET-CODE&code_verifier=SECRET-VERIFIER"
              "&client_secret=SECRET-CLIENT&refresh_token=SECRET-REFRESH&password=SECRET-PASSWORD");
    const HttpResponse response = HttpClient::performQuery(r);
    ASSERT_EQ(response.getStatusCode(), 401);

    const std::string& trace = response.getDebugLog();
    EXPECT_NE(trace.find("HeaderOut: Authorization: <redacted>"), std::string::npos) << trace;
    EXPECT_NE(trace.find("DataOut: grant_type=authorization_code&code=<redacted>"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(R"(DataIn: {"token_type":"bearer","error":"invalid_grant"})"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("HeaderIn: Content-Type: application/json"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SECRET"), std::string::npos) << trace;

    // Neither the log lines of the transfer nor the debug texts that callers log reveal a secret.
    const std::string logged = log.all() + r.toString() + response.toString();
    EXPECT_NE(logged.find("Status Code:"), std::string::npos);
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
}

TEST_F(HttpClientTest, SuccessfulRequestsCarryNoTrace) {
    HttpRequest r = request("/ok");
    r.setDebug(true);
    const HttpResponse response = HttpClient::performQuery(r);
    ASSERT_EQ(response.getStatusCode(), 200);
    EXPECT_EQ(response.getDebugLog(), "");
}

TEST_F(HttpClientTest, ConcurrentCallsShareNothingButConfiguration) {
    NetConfig::instance().updatePinnedCertOfDomains(
        {{"domain_pinned_cert", {{server->origin(), server->publicKeyHash()}}}});
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                HttpRequest r = request("/c" + std::to_string(t), HttpMethod::POST);
                r.setBody(std::to_string(i));
                r.setDebug(i % 2 == 0);
                const HttpResponse response = HttpClient::performQuery(r);
                if (response.getStatusCode() == 200 &&
                    response.getBody() == "POST /c" + std::to_string(t) + "|" + std::to_string(i))
                    ++good;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 24);
}

TEST(HttpClientEscapeTest, UrlEscapeUsesLibcurlsSet) {
    EXPECT_EQ(HttpClient::urlEscape("a b&c/~-._\xC3\xA9"), "a%20b%26c%2F~-._%C3%A9");
    EXPECT_EQ(HttpClient::urlEscape(""), "");
}
