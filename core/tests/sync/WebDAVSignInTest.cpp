// The WebDAV request builder's server check, and the sign-in checks of WebDAV
// and Wi-Fi sync logins against servers on the loopback.
#include "support/RemoteTestSupport.h"
#include "support/WebDAVTestServer.h"

#include "commands/Core.h"
#include "foundation/Logger.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/adaptor/WebDAVAdaptor.h"
#include "sync/adaptor/WebDAVServices.h"
#include "sync/adaptor/WlanClientAdaptor.h"
#include "sync/clients/WebdavSdk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace {

using nlohmann::json;
using namespace Ovelin;
using OvelinTest::TempFolder;
using OvelinTest::WebDAVTestServer;

const CurlOption* option(const HttpRequest& request, int number) {
    static std::vector<CurlOption> kept;
    kept = request.getCurlOptions();
    for (const CurlOption& entry : kept)
        if (entry.option == number)
            return &entry;
    return nullptr;
}

// An SDK whose stored login has no scheme yet, so the check probes.
std::unique_ptr<WebdavSdk> probingSdk(const std::string& base, const std::string& user = "anna",
                                      const std::string& password = "s3cret", const std::string& type = "") {
    AuthInfo info;
    info.webdav = WebDAVAuth(user, secure_string(password.c_str()), std::string(), "1", true);
    info.webdav.authType = type;
    return std::make_unique<WebdavSdk>(AuthID("probe", 9, ""), base, info);
}

TEST(WebDAVSdkTest, RequestsAddressItemsBelowTheAppFolder) {
    auto sdk = probingSdk("https://dav.example/files/", "anna", "s3cret", "1");
    EXPECT_EQ(sdk->fileMetaReq("").getUrl(), "https://dav.example/files/Ovelin");
    EXPECT_EQ(sdk->fileMetaReq("/vault.ovelindbsync").getUrl(),
              "https://dav.example/files/Ovelin/vault.ovelindbsync");
    EXPECT_EQ(sdk->deleteReq("vault.ovelindbsync").getUrl(),
              "https://dav.example/files/Ovelin/vault.ovelindbsync");
    EXPECT_EQ(sdk->createFolderReq("Ovelin").getUrl(), "https://dav.example/files/Ovelin/");
    EXPECT_EQ(sdk->createFolderReq("My Vault:2/x").getUrl(), "https://dav.example/files/My%20Vault:2/x/");
    EXPECT_EQ(sdk->folderMetaReq("/ignored").getUrl(), "https://dav.example/files/");
    EXPECT_EQ(sdk->refreshAuthReq().getUrl(), "");

    const HttpRequest upload = sdk->uploadReq("/no/such/file", "/a.ovelinattach");
    EXPECT_EQ(upload.getMethod(), HttpMethod::PUT_UPLOAD);
    EXPECT_EQ(upload.getHeaders().at("Content-Length"), "0");
    EXPECT_EQ(upload.getHeaders().at("depth"), "1");
    ASSERT_TRUE(option(upload, 30115));
    EXPECT_EQ(option(upload, 30115)->value, "0");

    for (const HttpRequest& request : {sdk->downloadReq("/a", "/tmp/a"), sdk->fileMetaReq("/a"), upload}) {
        ASSERT_TRUE(option(request, 10022));
        EXPECT_EQ(option(request, 10022)->value, "WebDAVClient=TRUE");
        ASSERT_TRUE(option(request, 84));
        EXPECT_EQ(option(request, 84)->value, "2"); // HTTP/1.1, downloads included
        ASSERT_TRUE(option(request, 107));
        EXPECT_EQ(option(request, 107)->value, "1");
        EXPECT_EQ(request.getSslVersion(), 0);
        EXPECT_TRUE(request.getPinnedPublicKey().empty());
    }

    AuthInfo pinned;
    pinned.webdav = WebDAVAuth("anna", secure_string("pw"), "AbC=", "1", false);
    WebdavSdk wifi(AuthID("pin", 14, ""), "https://10.0.0.2:8443/", pinned);
    EXPECT_EQ(wifi.fileMetaReq("/x").getPinnedPublicKey(), "sha256//AbC=");
    EXPECT_FALSE(wifi.fileMetaReq("/x").isVerifySsl());

    EXPECT_EQ(authTypeToText(0), "2");
    EXPECT_EQ(authTypeToText(7), "2");
    EXPECT_EQ(authTypeFromText(""), WebDAVAuthAny);
    EXPECT_EQ(authTypeFromText("64"), WebDAVAuthBearer);
}

TEST(WebDAVSdkTest, ServerCheckFindsTheSchemeAndStoresIt) {
    WebDAVTestServer server;
    auto sdk = probingSdk(server.origin() + "/");
    EXPECT_EQ(sdk->checkWebDAVServer(), json({{"type", "1"}}));
    EXPECT_EQ(sdk->getAuthType(), "1");
    // Digest and bearer were refused before basic was accepted; then the listing.
    EXPECT_EQ(server.calls().size(), 4u);

    // A stored scheme is not probed again.
    EXPECT_EQ(sdk->checkWebDAVServer(), json({{"type", "1"}}));
    EXPECT_EQ(server.calls().size(), 5u);
}

TEST(WebDAVSdkTest, ServerCheckFailures) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int code;
        std::size_t requests;
    };
    const Case cases[] = {
        {"every scheme refused", 401, "", -970, 4},
        {"forbidden", 403, "", -970, 4},
        {"a page that is not WebDAV", 200, "Welcome to my site", 6, 1},
        {"no such address", 404, "", 404, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebDAVTestServer server;
        server.answerEverything(c.status, c.body);
        auto sdk = probingSdk(server.origin() + "/");
        EXPECT_EQ(sdk->checkWebDAVServer(),
                  json({{"error", "Cannot determine Auth Type for WebDAV"},
                        {"error_code", c.code},
                        {"error_string", "Cannot determine Auth Type for WebDAV"}}));
        EXPECT_EQ(server.calls().size(), c.requests);
    }

    // An unknown stored scheme is reported, and stored, as "any".
    WebDAVTestServer server;
    auto sdk = probingSdk(server.origin() + "/", "anna", "wrong", "8");
    const json refused = sdk->checkWebDAVServer();
    EXPECT_EQ(refused["type"], "-17");
    EXPECT_EQ(refused["error_code"], -981);
    EXPECT_EQ(refused["error"], "Invalid username or password.");
    EXPECT_EQ(refused["result"], false);
    EXPECT_EQ(sdk->getAuthType(), "-17");

    // A server that is not there at all.
    auto gone = probingSdk("http://127.0.0.1:1/");
    EXPECT_EQ(gone->checkWebDAVServer()["error_code"], 7);
}

class WebDAVSignInTest : public ::testing::Test {
protected:
    static json request(const std::string& url, const std::string& password = "s3cret", bool bypass = false) {
        return {{"cloud_id", 9},
                {"auth_info",
                 {{"url", url}, {"username", "anna"}, {"password", password}, {"bypass_SSL_cert", bypass}}}};
    }
    WebDAVTestServer server;
};

TEST_F(WebDAVSignInTest, AcceptedLoginGivesTheUserInformationToStore) {
    server.addFolder("/dav/");
    installWebDAVServices(Core::instance());
    const json result = JsonUtils::toPlainJson(
        SyncUtils::getUserInformationForRemoteID(request("  " + server.origin() + "/dav  ")));
    const std::string url = server.origin() + "/dav/";
    EXPECT_EQ(result, json({{"auth_info",
                             {{"url", url},
                              {"username", "anna"},
                              {"password", "s3cret"},
                              {"bypass_SSL_cert", false},
                              {"type", "-17"}}},
                            {"user_info",
                             {{"username", "anna"},
                              {"email", url},
                              {"url", url},
                              {"user_id", getWebDAVUserID(url, "anna")}}},
                            {"result", true},
                            {"cloud", "WebDAV"},
                            {"cloud_id", 9}}));
    // With or without the final "/", and whatever the scheme: one account.
    EXPECT_EQ(getWebDAVUserID(server.origin() + "/dav", "anna"), result["user_info"]["user_id"]);

    // Without a scheme: plain HTTP only when the user turned certificate checks off.
    const std::string bare = server.origin().substr(std::string("http://").size()) + "/dav";
    const json plain =
        JsonUtils::toPlainJson(WebDAVAdaptor::prepareUserInformation(request(bare, "s3cret", true)));
    EXPECT_EQ(plain["auth_info"]["url"], url);
    EXPECT_EQ(plain["user_info"]["user_id"], result["user_info"]["user_id"]);
}

TEST_F(WebDAVSignInTest, RefusedLoginsCarryTheSyncErrorNumber) {
    server.addFolder("/dav/");
    const json refused = JsonUtils::toPlainJson(
        WebDAVAdaptor::prepareUserInformation(request(server.origin() + "/dav", "wrong")));
    EXPECT_EQ(refused["error_code"], -981);
    EXPECT_EQ(refused["sync_error_code_new"], 910981);
    EXPECT_EQ(refused["cloud"], "WebDAV");
    EXPECT_EQ(refused["cloud_id"], 9);
    EXPECT_EQ(refused["result"], false);
    EXPECT_FALSE(refused.contains("auth_info"));

    const json missing =
        JsonUtils::toPlainJson(WebDAVAdaptor::prepareUserInformation(request(server.origin() + "/no")));
    EXPECT_EQ(missing["error_code"], 404);
    EXPECT_EQ(missing["sync_error_code_new"], 910404);
}

TEST_F(WebDAVSignInTest, AddressWithoutSchemeIsReachedOverHttpsWhenCertificatesAreChecked) {
    TempFolder certs;
    WebDAVTestServer secure(certs.path());
    const std::string bare = secure.origin().substr(std::string("https://").size());
    // The self-signed certificate is refused: the exchange was TLS.
    const json result = JsonUtils::toPlainJson(WebDAVAdaptor::prepareUserInformation(request(bare)));
    EXPECT_EQ(result["error_code"], 60);
    EXPECT_EQ(result["sync_error_code_new"], 910060);
    EXPECT_TRUE(secure.calls().empty());
}

std::mutex g_logMutex;
std::string g_log;

void captureLine(const char* line) {
    std::lock_guard lock(g_logMutex);
    g_log += line;
}

TEST_F(WebDAVSignInTest, LoginNeverReachesTheLog) {
    server.addFolder("/dav/");
    Logger::setLevel(LogLevel::Verbose);
    Logger::setLogSink(&captureLine);
    const json accepted =
        JsonUtils::toPlainJson(WebDAVAdaptor::prepareUserInformation(request(server.origin() + "/dav")));
    const json refused = JsonUtils::toPlainJson(
        WebDAVAdaptor::prepareUserInformation(request(server.origin() + "/dav", "s3cretX")));
    WebDAVAdaptor dav(AuthID(accepted["user_info"]["user_id"].get<std::string>(), 9, ""), "",
                      server.origin() + "/dav", json::object());
    dav.getFileMeta("/vault.ovelindbsync");
    Logger::setLogSink(nullptr);
    Logger::setLevel(LogLevel::Verbose);

    EXPECT_EQ(accepted["result"], true);
    EXPECT_EQ(refused["error_code"], -981);
    std::lock_guard lock(g_logMutex);
    EXPECT_NE(g_log.find("Ovelin::WebDAVAdaptor::getFileMeta"), std::string::npos);
    EXPECT_EQ(g_log.find("s3cret"), std::string::npos);
    EXPECT_EQ(g_log.find("YW5uYTpzM2NyZXQ"), std::string::npos); // the Basic header of anna:s3cret
}

class WifiSyncSignInTest : public ::testing::Test {
protected:
    void SetUp() override { server.setLogin("device", "access-pw"); }
    json request(const std::string& url, const std::string& password, const std::string& pin) const {
        return {{"cloud_id", 14},
                {"wifisync_server_uuid", "srv-1"},
                {"machine_name", "Office PC"},
                {"auth_info",
                 {{"url", url},
                  {"username", "device"},
                  {"password", password},
                  {"bypass_SSL_cert", true},
                  {"pinned_cert_hash", pin}}}};
    }
    TempFolder certs;
    WebDAVTestServer server{certs.path()};
};

TEST_F(WifiSyncSignInTest, AcceptedLoginOverThePinnedServer) {
    const std::string bare = server.origin().substr(std::string("https://").size());
    const json result = JsonUtils::toPlainJson(
        WlanClientAdaptor::prepareUserInformation(request(bare, "access-pw", server.http().publicKeyHash())));
    const std::string url = "https://" + bare;
    EXPECT_EQ(result["result"], true) << result;
    EXPECT_EQ(result["cloud"], "Wi-Fi Sync");
    EXPECT_EQ(result["cloud_id"], 14);
    EXPECT_EQ(result["user_info"], json({{"auth_info", {{"type", "1"}}},
                                         {"email", "device"},
                                         {"user_id", getWebDAVUserID(url, "device")}}));
    EXPECT_EQ(result["auth_info"]["url"], url);
    EXPECT_FALSE(result["auth_info"].contains("type"));
    EXPECT_EQ(result["wifisync_server_uuid"], "srv-1");
    EXPECT_EQ(result["machine_name"], "Office PC");
    EXPECT_EQ(result["vault_name"], "");
    // Basic from the first request on: no probing.
    ASSERT_EQ(server.calls().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Authorization").empty());

    // An address with its scheme is used as it is.
    const json withScheme = JsonUtils::toPlainJson(
        WlanClientAdaptor::prepareUserInformation(request(url, "access-pw", server.http().publicKeyHash())));
    EXPECT_EQ(withScheme["auth_info"]["url"], url);
}

TEST_F(WifiSyncSignInTest, WrongAccessPasswordAndWrongServer) {
    const json refused = JsonUtils::toPlainJson(WlanClientAdaptor::prepareUserInformation(
        request(server.origin(), "guess", server.http().publicKeyHash())));
    EXPECT_EQ(refused["error_code"], -953);
    EXPECT_EQ(refused["result"], false);

    // Another server's key: refused before any request reaches it.
    const json impostor = JsonUtils::toPlainJson(WlanClientAdaptor::prepareUserInformation(
        request(server.origin(), "access-pw", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")));
    EXPECT_EQ(impostor["error_code"], 90);
    EXPECT_EQ(server.calls().size(), 1u);
}

} // namespace
