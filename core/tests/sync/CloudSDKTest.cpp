#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "network/HttpClient.h"
#include "security/Base64.h"
#include "security/Crypto.h"
#include "support/CloudBaseFixture.h"
#include "sync/cloud/CloudException.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/QueryLiteral.h"
#include "sync/cloud/RemoteParserAdaptor.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::CloudBaseFixture;

// Reads the loopback cloud's answers: errors become the usual error object,
// token answers a refresh result.
struct LoopbackParser {
    json parseAdaptor(const HttpResponse& response, int state) const {
        if (response.hasError())
            return {{"error_code", response.getStatusCode()},
                    {"error_state", state},
                    {"error_string", response.getBody()},
                    {"result", false}};
        if (state == ParserState::TokenRefresh) {
            const json body = json::parse(response.getBody());
            return {{"access_token", body["access_token"]},
                    {"refresh_token", body.value("refresh_token", "")},
                    {"epoch_expires_in", currentTimeSeconds() + body["expires_in"].get<std::uint64_t>()},
                    {"result", true}};
        }
        if (state == ParserState::Download)
            return {{"result", true}};
        json result = response.getBody().empty() ? json::object() : json::parse(response.getBody());
        result["state"] = state;
        return result;
    }
};

// Requests of a cloud at `baseUrl`: GET/PUT/DELETE "<base>files<path>", token refresh at "<base>token".
class LoopbackSDK : public CloudSDK {
public:
    using CloudSDK::CloudSDK;

    HttpRequest createFolderReq(const std::string& folder) override { return make(HttpMethod::POST, "folders" + folder); }
    HttpRequest folderMetaReq(const std::string& folder) override { return make(HttpMethod::GET, "folders" + folder); }
    HttpRequest fileMetaReq(const std::string& file) override { return make(HttpMethod::GET, "meta" + file); }
    HttpRequest downloadReq(const std::string& file, const std::string& localPath) override {
        HttpRequest request = make(HttpMethod::GET, "files" + file);
        request.setFilePath(localPath);
        return request;
    }
    HttpRequest uploadReq(const std::string& localPath, const std::string& remote) override {
        HttpRequest request = make(HttpMethod::PUT, "files" + remote);
        request.setFilePath(localPath);
        return request;
    }
    HttpRequest deleteReq(const std::string& remote) override { return make(HttpMethod::DELETE, "files" + remote); }
    HttpRequest refreshAuthReq() override {
        HttpRequest request;
        request.setMethod(HttpMethod::POST);
        request.setUrl(baseUrl + "token");
        request.setBody("grant_type=refresh_token&client_id=" + clientInfo.clientId);
        return request;
    }
    void refreshTokens() override {
        refreshExpiringToken([](const HttpResponse& r) { return LoopbackParser().parseAdaptor(r, ParserState::TokenRefresh); },
                             [this](secure_json& answer) {
                                 // This cloud's refresh answers carry no refresh token.
                                 answer["refresh_token"] = getOAuthTokens().refreshToken;
                             });
    }

private:
    HttpRequest make(HttpMethod method, const std::string& path) {
        refreshTokens();
        HttpRequest request;
        request.setMethod(method);
        request.setUrl(baseUrl + path);
        request.setHeaders(getDefaultHeaders());
        request.setTimeout(10000);
        return request;
    }
};

class LoopbackAdaptor : public RemoteParserAdaptor<LoopbackSDK, LoopbackParser> {
public:
    using RemoteParserAdaptor::RemoteParserAdaptor;
    bool clearAllDataFromAdaptor() override { return true; }
    LoopbackSDK& client() { return sdk; }
};

class CloudSDKTest : public CloudBaseFixture {
protected:
    const AuthID account{"me@example.com", 2, ""};

    void storeAccount(std::int64_t lifetime) {
        storeUserInfo({{"cloud_id", 2},
                       {"user_info", {{"email", "me@example.com"}}},
                       {"auth_info", {{"access_token", "old"}, {"refresh_token", "keep-me"}, {"epoch_expires_in", 1}}}},
                      "vault-1");
        AuthInfo info;
        info.oauth = OAuthTokens("old", "keep-me",
                                 static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + lifetime),
                                 false);
        authManager().setAuthInfo(account, info);
    }

    std::string base() { return http().origin() + "/api/"; }

    std::vector<Ovelin::Test::TestRequest> requestsTo(const std::string& methodAndPath) {
        std::vector<Ovelin::Test::TestRequest> found;
        for (const auto& request : http().requests())
            if (request.method + " " + request.target == methodAndPath)
                found.push_back(request);
        return found;
    }

    std::string localFile(const std::string& name, const std::string& content) {
        const std::string path = folder.path() + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(CloudSDKTest, SdkNeedsStoredCredentialsUnlessGivenSome) {
    try {
        LoopbackSDK sdk(account, "https://x/");
        ADD_FAILURE() << "built without credentials";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("ID not present in AuthManager", e.what());
    }
    AuthInfo info;
    info.webdav = WebDAVAuth("me", "pw", "", "", true);
    LoopbackSDK tried(account, "https://x/", info);
    EXPECT_EQ("pw", authManager().getWebDAVAuth(account).password);
    EXPECT_EQ("pw", tried.getWebDAVAuth().password);
    EXPECT_NO_THROW(LoopbackSDK(account, "https://x/"));

    EXPECT_FALSE(tried.setAuthInfo(AuthInfo{OAuthTokens("t", "r", 1, false), {}, {}, {}}));
    EXPECT_EQ("", tried.getWebDAVAuth().password) << "replaced whole";
    EXPECT_EQ("t", tried.getOAuthTokens().accessToken);
    authManager().removeAuth(account);
    EXPECT_TRUE(tried.setAuthInfo(AuthInfo{})) << "a first store";
}

TEST_F(CloudSDKTest, DefaultHeadersCarryTheCurrentToken) {
    authManager().setAuthInfo(account, AuthInfo{OAuthTokens("tok-1", "r", 0, false), {}, {}, {}});
    LoopbackSDK sdk(account, "https://cloud.example/api/");
    EXPECT_EQ((CloudSDK::Headers{{"Authorization", "Bearer tok-1"}, {"Content-Type", "application/json"}}),
              sdk.getDefaultHeaders());
    authManager().storeAuth(account, secure({{"access_token", "tok-2"}, {"refresh_token", "r"}, {"epoch_expires_in", 0}}));
    EXPECT_EQ("Bearer tok-2", sdk.getDefaultHeaders().at("Authorization"));
    EXPECT_EQ("Bearer tok-2", sdk.getBearerToken());

    sdk.setBaseUrl(sdk.getBaseUrl());
    EXPECT_EQ("https://cloud.example/api/", sdk.getBaseUrl());
    sdk.setBaseUrl("https://other/");
    EXPECT_EQ("https://other/", sdk.getBaseUrl());
}

TEST_F(CloudSDKTest, CodeChallengeIsTheS256OfTheLatestVerifier) {
    const std::string first = CloudSDK::generateCodeChallenge();
    const secure_string firstVerifier = CloudSDK::codeVerifier;
    const std::string second = CloudSDK::generateCodeChallenge();
    EXPECT_NE(first, second);
    EXPECT_NE(firstVerifier, CloudSDK::codeVerifier);
    for (const std::string& challenge : {first, second}) {
        EXPECT_EQ(43u, challenge.size());
        EXPECT_EQ(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << challenge;
    }
    for (int i = 0; i < 20; ++i) {
        const std::string challenge = CloudSDK::generateCodeChallenge();
        const secure_string& verifier = CloudSDK::codeVerifier;
        ASSERT_EQ(128u, verifier.size());
        ASSERT_EQ(std::string(verifier.data(), verifier.size())
                      .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
                  std::string::npos)
            << verifier.c_str();
        const auto digest = Crypto::sha256(verifier.data(), verifier.size(), false);
        std::string expected = Base64::encode(digest->data, static_cast<std::size_t>(digest->length));
        for (char& c : expected)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        expected.erase(expected.find_last_not_of('=') + 1);
        ASSERT_EQ(expected, challenge);
    }
}

TEST_F(CloudSDKTest, ExpiringTokenIsRefreshedOnceAcrossThreads) {
    storeAccount(30); // within the two-minute margin
    std::atomic<int> refreshes{0};
    http().setHandler([&](const Ovelin::Test::TestRequest& request) {
        if (request.target == "/api/token") {
            ++refreshes;
            return Ovelin::Test::TestReply{200, "OK", {}, R"({"access_token": "fresh", "expires_in": 3600})", 300};
        }
        return Ovelin::Test::TestReply{200, "OK", {}, R"({"authorization": ")" + request.header("Authorization") + "\"}"};
    });
    LoopbackAdaptor adaptor(account, base());
    adaptor.client().setClientInfo({"client-1", "", "", "", ""});
    std::string results[2];
    std::thread a([&] { results[0] = adaptor.getFolderMeta("/x"); });
    std::thread b([&] { results[1] = adaptor.getFolderMeta("/y"); });
    a.join();
    b.join();
    EXPECT_EQ(1, refreshes.load());
    for (const std::string& result : results)
        EXPECT_EQ("Bearer fresh", json::parse(result)["authorization"]);
    const OAuthTokens stored = authManager().getOAuthTokens(account);
    EXPECT_EQ("keep-me", stored.refreshToken) << "the stored refresh token is carried over";
    EXPECT_FALSE(authManager().isTokenExpired(account));
    EXPECT_EQ("fresh", userInfoOf("vault-1")["auth_info"]["access_token"]);
    EXPECT_EQ(1u, notes.named("cloud_auth_updated").size());
    EXPECT_NE(requestsTo("POST /api/token").at(0).body.find("client_id=client-1"), std::string::npos);
}

TEST_F(CloudSDKTest, FailedRefreshKeepsTheStoredTokens) {
    storeAccount(10);
    http().setHandler([&](const Ovelin::Test::TestRequest& request) {
        if (request.target == "/api/token")
            return Ovelin::Test::TestReply{500, "Error", {}, "down"};
        return Ovelin::Test::TestReply{401, "Unauthorized", {}, "expired"};
    });
    LoopbackAdaptor adaptor(account, base());
    const json result = json::parse(adaptor.deleteFile("/gone"));
    EXPECT_EQ(result, (json{{"error_code", 401}, {"error_state", 9}, {"error_string", "expired"}, {"result", false}}));
    EXPECT_EQ("old", authManager().getOAuthTokens(account).accessToken);
    EXPECT_TRUE(notes.named("cloud_auth_updated").empty());
}

TEST_F(CloudSDKTest, TemplateOperationsReturnTheParsersResult) {
    storeAccount(3600);
    http().setHandler([](const Ovelin::Test::TestRequest& request) {
        return Ovelin::Test::TestReply{200, "OK", {}, json{{"target", request.target}, {"method", request.method}}.dump()};
    });
    LoopbackAdaptor adaptor(account, base());
    EXPECT_EQ(2, adaptor.remoteID);
    EXPECT_EQ(getOAuthClientInfo(2, "Ovelin").clientId, adaptor.client().getClientInfo().clientId);
    struct Case {
        std::function<std::string()> call;
        json expected;
    };
    const Case cases[] = {
        {[&] { return adaptor.deleteFile("/a"); }, {{"target", "/api/files/a"}, {"method", "DELETE"}, {"state", 9}}},
        {[&] { return adaptor.createFolder("/f"); }, {{"target", "/api/folders/f"}, {"method", "POST"}, {"state", 6}}},
        {[&] { return adaptor.getFileMeta("/a"); }, {{"target", "/api/meta/a"}, {"method", "GET"}, {"state", 4}}},
        {[&] { return adaptor.getFolderMeta("/f"); }, {{"target", "/api/folders/f"}, {"method", "GET"}, {"state", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.dump());
        EXPECT_EQ(c.expected, json::parse(c.call()));
    }
}

TEST_F(CloudSDKTest, UploadOfAMissingFileSendsNothing) {
    storeAccount(3600);
    LoopbackAdaptor adaptor(account, base());
    std::filesystem::create_directories(folder.path() + "dir");
    for (const std::string& path : {folder.path() + "missing", folder.path() + "dir"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(json::parse(adaptor.upload(path, "/vault.ovelindbsync")),
                  (json{{"error_code", -988}, {"error_state", 8}, {"error_string", "Local File does not exists."},
                        {"result", false}}));
    }
    EXPECT_TRUE(http().requests().empty());

    http().setHandler([](const Ovelin::Test::TestRequest& request) {
        return Ovelin::Test::TestReply{200, "OK", {}, json{{"size", request.body.size()}}.dump()};
    });
    EXPECT_EQ(json::parse(adaptor.upload(localFile("up", "12345"), "/x")), (json{{"size", 5}, {"state", 8}}));
}

TEST_F(CloudSDKTest, DownloadChecksMetadataAndRemovesEmptyFiles) {
    storeAccount(3600);
    std::string body = "content";
    int metaStatus = 200;
    int fileStatus = 200;
    http().setHandler([&](const Ovelin::Test::TestRequest& request) {
        if (request.target.rfind("/api/meta", 0) == 0)
            return Ovelin::Test::TestReply{metaStatus, "X", {}, json{{"revision", "r7"}, {"of", request.target}}.dump()};
        return Ovelin::Test::TestReply{fileStatus, "X", {}, body};
    });
    LoopbackAdaptor adaptor(account, base());
    const std::string target = localFile("down", "stale");

    EXPECT_EQ(json::parse(adaptor.download("/v", target)), (json{{"revision", "r7"}, {"of", "/api/meta/v"}, {"state", 4}}))
        << "a good download answers with the file's metadata";
    std::ifstream in(target);
    EXPECT_EQ("content", std::string(std::istreambuf_iterator<char>(in), {}));

    body.clear();
    EXPECT_EQ(json::parse(adaptor.download("/v", target)),
              (json{{"error_code", -978}, {"error_state", 7}, {"error_string", "Empty file downloaded from cloud."},
                    {"result", false}}));
    EXPECT_FALSE(std::filesystem::exists(target));

    fileStatus = 404;
    EXPECT_EQ(404, json::parse(adaptor.download("/v", target))["error_code"]);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the empty answer left no file";

    metaStatus = 403;
    localFile("down", "stale");
    const std::size_t before = http().requests().size();
    EXPECT_EQ(403, json::parse(adaptor.download("/v", target))["error_code"]);
    EXPECT_EQ(before + 1, http().requests().size()) << "no download after a failed metadata query";
    EXPECT_FALSE(std::filesystem::exists(target)) << "the old file is deleted first";
}

TEST_F(CloudSDKTest, AdaptorWithoutStoredCredentialsIsNotBuilt) {
    EXPECT_THROW(LoopbackAdaptor(account, "https://x/"), std::runtime_error);
}

TEST(CloudClientInfoTest, ClientRecordsAndBaseAddresses) {
    EXPECT_EQ(OAuthClientInfo{}.clientId, getOAuthClientInfo(2, "ovelin").clientId);
    EXPECT_TRUE(getOAuthClientInfo(2, "").clientSecret.empty());
    // Client registrations come from the configuration only.
    EXPECT_TRUE(getOAuthClientInfo(2, "Ovelin").clientId.empty());
    Config::setSetting(CloudSettings::kDropboxClientId, "r3vn8qexjl6wa4c");
    Config::setSetting(CloudSettings::kDropboxClientSecret, "tzw4kd8emrx5yo2");
    const OAuthClientInfo dropbox = getOAuthClientInfo(2, "Ovelin");
    EXPECT_EQ("r3vn8qexjl6wa4c", dropbox.clientId);
    EXPECT_EQ("tzw4kd8emrx5yo2", dropbox.clientSecret);
    Config::setSetting(CloudSettings::kDropboxClientId, "");
    Config::setSetting(CloudSettings::kDropboxClientSecret, "");
    EXPECT_EQ("/dropbox/", dropbox.redirectUri.substr(dropbox.redirectUri.size() - 9));

    for (int id : {3, 9, 17})
        EXPECT_EQ("", getApiBaseUrlForRemoteID(id)) << id;
    EXPECT_EQ(getApiBaseUrlForRemoteID(4), getApiBaseUrlForRemoteID(16));
    EXPECT_EQ(getApiBaseUrlForRemoteID(12), getApiBaseUrlForRemoteID(15));
    EXPECT_NE(std::string::npos, getApiBaseUrlForRemoteID(12).find("/v1.0/me/drive/special/approot"));
    EXPECT_EQ(buildOAuthClientInfo(4).clientId, buildOAuthClientInfo(16).clientId);
    EXPECT_EQ(buildOAuthClientInfo(12).clientSecret, buildOAuthClientInfo(15).clientSecret);

    Config::setSetting(CloudSettings::kCloudKitContainer, "K7Q2M9X4ZB.com.ovelin.vault");
    Config::setSetting(CloudSettings::kCloudKitApiToken, "7c04be91d3fa2856e0c7b41f93da6e2875bc0f3ad196e4b2c8570fa3d26be914");
    Config::setSetting(CloudSettings::kCloudKitWebApiToken, "4c7e29a1f08d36b5e2c94a7d1b03f85e6a92c1d47b0e35f8a6c21d94e07b3f5a");
    const OAuthClientInfo icloud = buildOAuthClientInfo(3);
    EXPECT_TRUE(icloud.clientId.empty());
    EXPECT_TRUE(icloud.clientSecret.empty());
    EXPECT_EQ(27u, icloud.container.size());
    std::string lower = icloud.container;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ("cloudkit-" + lower, icloud.redirectUri);
    EXPECT_NE(icloud.apiToken, ICloudAuth().cloudApiToken);

    Config::instance().setSetting(CloudSettings::kDropboxApiUrl, "https://127.0.0.1:1/2/");
    EXPECT_EQ("https://127.0.0.1:1/2/", getApiBaseUrlForRemoteID(2));
    Config::instance().setSetting(CloudSettings::kDropboxApiUrl, "");
}

TEST(CloudClientInfoTest, AccountServerPairFollowsTheExactProductionAddress) {
    // The deployment's two client pairs, production and staging.
    Config::setSetting(CloudSettings::kAccountClientId, std::string(40, 'p'));
    Config::setSetting(CloudSettings::kAccountClientSecret, std::string(128, 'P'));
    Config::setSetting(CloudSettings::kAccountStagingClientId, std::string(40, 's'));
    Config::setSetting(CloudSettings::kAccountStagingClientSecret, std::string(128, 'S'));
    const std::string production = CloudSettings::value(CloudSettings::kAccountServerProductionUrl);
    ASSERT_EQ(26u, production.size());
    setAccountServerBaseUrl(production);
    const OAuthClientInfo live = getServerClientCredentials();
    EXPECT_EQ(40u, live.clientId.size());
    EXPECT_EQ(128u, live.clientSecret.size());
    EXPECT_EQ(live.clientId, getOAuthClientInfo(17, "Ovelin").clientId);
    for (const std::string& other : {production.substr(0, production.size() - 1), std::string("HTTPS") + production.substr(5)}) {
        setAccountServerBaseUrl(other);
        EXPECT_NE(live.clientId, getServerClientCredentials().clientId) << other;
        EXPECT_EQ(128u, getServerClientCredentials().clientSecret.size());
    }
    setAccountServerBaseUrl("");
}

TEST(CloudExceptionTest, IsACommandErrorWithTheCloudsStatus) {
    const std::int32_t serverType = 1;
    try {
        throw CloudException("drive not found", 404, serverType);
    } catch (const CommandException& e) {
        EXPECT_STREQ("drive not found", e.what());
        const json reply = e.toJson();
        EXPECT_EQ(reply, (json{{"type", ""}, {"action", ""}, {"error", "drive not found"}, {"error_code", 404},
                               {"server_type", 1}, {"success", false}}));
    }
}

TEST(QueryLiteralTest, EscapesThenPercentEncodes) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"'''", "%5c%27%5c%27%5c%27"},
        {"\\'", "%5c%5c%5c%27"},
        {"Team-Drive_2.0", "Team-Drive_2.0"},
        {"a/b:c~", "a/b:c~"},
        {"\xC3\xA9", "%c3%a9"},
        {std::string("a\0b", 3), "a%00b"},
        {"x y+z&", "x%20y%2bz%26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, escapeQueryLiteral(c.in));
    }
    const std::string mine = "it's";
    escapeQueryLiteral(mine);
    EXPECT_EQ("it's", mine);
}

} // namespace
} // namespace Ovelin
