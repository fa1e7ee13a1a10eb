#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/adaptor/OneDriveAdaptor.h"
#include "sync/cloud/CloudSettings.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;

constexpr const char* kAppRoot = "/v1.0/me/drive/special/approot";

TestReply jsonReply(int status, const json& body) {
    TestReply reply;
    reply.status = status;
    reply.reason = "X";
    reply.body = body.dump();
    return reply;
}

// A user's drive with the program's folder: answers the requests the adaptor sends and records them.
struct FakeGraph {
    std::mutex mutex;
    std::vector<std::string> requests; // "METHOD target"
    std::string stored;                // the sync file's bytes
    bool appFolderExists = true;
    int sessionStatus = 200;           // answer of the session request
    json sessionError;
    int uploadStatus = 201;
    json uploadError;
    int listingPages = 1;              // the sync file is on the last page
    std::string accessToken = "A1";    // the token a request must carry
    std::string origin;

    json item() const {
        return {{"id", "F1"},
                {"name", "vault.ovelindbsync"},
                {"size", stored.size()},
                {"lastModifiedDateTime", "2024-05-01T08:00:00Z"},
                {"parentReference", {{"id", "APP"}, {"path", "/drive/root:/Apps/Ovelin"}}},
                {"file", {{"hashes", {{"quickXorHash", "qx"}}}}}};
    }

    TestReply answer(const TestRequest& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request.method + " " + request.target);
        const std::string& t = request.target;
        if (t.find("/oauth2/v2.0/token/") != std::string::npos) {
            if (request.body.find("grant_type=refresh_token") != std::string::npos) {
                accessToken = "A2";
                return jsonReply(200, {{"access_token", "A2"}, {"refresh_token", "R2"}, {"expires_in", 3600}});
            }
            if (request.body.find("code=good") == std::string::npos)
                return jsonReply(400, {{"error", "invalid_grant"}});
            return jsonReply(200, {{"access_token", "T"}, {"refresh_token", "RT"}, {"expires_in", 3600}});
        }
        if (t == "/v1.0/me/")
            return jsonReply(200, {{"mail", "ada@example.org"}, {"id", "U1"}, {"displayName", "Ada"}});
        if (request.header("Authorization") != "Bearer " + accessToken && t.rfind("/session/", 0) != 0)
            return jsonReply(401, {{"error", {{"code", "InvalidAuthenticationToken"}}}});
        if (t == std::string(kAppRoot) + ":/vault.ovelindbsync:/createUploadSession") {
            if (!appFolderExists)
                return jsonReply(404, {{"error", {{"code", "itemNotFound"}}}});
            if (sessionStatus != 200)
                return jsonReply(sessionStatus, sessionError);
            return jsonReply(200, {{"uploadUrl", origin + "/session/1"}});
        }
        if (t == kAppRoot) {
            appFolderExists = true;
            return jsonReply(200, {{"id", "APP"}, {"name", "Ovelin"}, {"size", 0}, {"folder", json::object()}});
        }
        if (t == "/session/1") {
            if (uploadStatus != 201)
                return jsonReply(uploadStatus, uploadError);
            stored = request.body;
            return jsonReply(201, item());
        }
        if (t == std::string(kAppRoot) + "/children" || t.rfind("/page/", 0) == 0) {
            const int page = t.rfind("/page/", 0) == 0 ? std::stoi(t.substr(6)) : 1;
            json listing = {{"value", json::array({{{"name", "readme.txt"}}})}};
            if (page < listingPages)
                listing["@odata.nextLink"] = origin + "/page/" + std::to_string(page + 1);
            else if (!stored.empty())
                listing["value"].push_back(item());
            return jsonReply(200, listing);
        }
        if (t == std::string(kAppRoot) + ":/vault.ovelindbsync:/content") {
            TestReply reply = jsonReply(200, nullptr);
            reply.body = stored;
            return reply;
        }
        if (t.rfind("/v1.0/me/drive/items/", 0) == 0 && request.method == "DELETE") {
            stored.clear();
            TestReply reply;
            reply.status = 204;
            reply.reason = "No Content";
            return reply;
        }
        return jsonReply(404, {{"error", {{"code", "itemNotFound"}}}});
    }
};

class OneDriveAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph.origin = server.origin();
        server.setHandler([this](const TestRequest& request) { return graph.answer(request); });
        Config::instance().setSetting(CloudSettings::kGraphUrl, server.origin());
        Config::instance().setSetting(CloudSettings::kMicrosoftLoginUrl, server.origin());
        dir = std::filesystem::temp_directory_path() / ("onedrive-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        storeTokens(currentTimeSeconds() + 3600);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void storeTokens(std::uint64_t expiry) {
        AuthInfo info;
        info.oauth = OAuthTokens(secure_string("A1"), secure_string("R1"), expiry, false);
        authManager().setAuthInfo(id, info);
    }
    std::string write(const std::string& bytes) {
        const std::string path = (dir / "vault.sync").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(graph.mutex);
        return graph.requests;
    }

    Ovelin::Test::TestHttpServer server;
    FakeGraph graph;
    AuthID id{12, "ada@example.org"};
    std::filesystem::path dir;
};

TEST_F(OneDriveAdaptorTest, TheSyncFileGoesUpAndComesBack) {
    OneDriveAdaptor adaptor(id, OneDriveSDK::appRootUrl(), "", OneDriveSDK::appRootUrl());
    // The program's folder does not exist yet: asking for it makes it, and the session is asked for again.
    graph.appFolderExists = false;
    const json uploaded = json::parse(adaptor.upload(write("meta and database"), "/vault.ovelindbsync"));
    EXPECT_EQ(uploaded["size"], 17);
    EXPECT_EQ(uploaded["content_hash"], "qx");
    EXPECT_EQ(graph.stored, "meta and database");
    EXPECT_EQ(adaptor.appFolderId(), "APP");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], std::string("GET ") + kAppRoot);

    // The file sits on the third page of the listing.
    graph.listingPages = 3;
    const json meta = json::parse(adaptor.getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(meta["id"], "F1");
    EXPECT_EQ(meta["revision"], std::to_string(DateUtils::toEpochSeconds("2024-05-01T08:00:00Z")));
    EXPECT_FALSE(meta.contains("vault_permission"));
    EXPECT_EQ(adaptor.appFolderId(), "F1");

    const std::string target = (dir / "copy").string();
    const json downloaded = json::parse(adaptor.download("/vault.ovelindbsync", target));
    EXPECT_EQ(downloaded["id"], "F1");
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "meta and database");

    EXPECT_TRUE(adaptor.clearAllDataFromAdaptor());
    EXPECT_EQ(requests().back(), "DELETE /v1.0/me/drive/items/F1");
    EXPECT_EQ(json::parse(adaptor.getFileMeta("/vault.ovelindbsync"))["error_code"], 404);
}

TEST_F(OneDriveAdaptorTest, UploadFailuresCarryTheProgramsCodes) {
    struct Case {
        const char* name;
        int sessionStatus;
        json sessionError;
        int uploadStatus;
        json uploadError;
        int expected;
    };
    const Case cases[] = {
        {"refused sign-in", 401, {{"error", {{"code", "unauthenticated"}}}}, 201, nullptr, -968},
        {"access denied", 403, {{"error", {{"code", "accessDenied"}}}}, 201, nullptr, -968},
        {"other refusal", 403, {{"error", {{"code", "quotaLimitReached"}}}}, 201, nullptr, 403},
        {"server failure", 500, {{"error", {{"code", "UnknownError"}}}}, 201, nullptr, 500},
        {"locked file", 200, nullptr, 423, {{"error", {{"code", "resourceLocked"}}}}, -950},
        {"other lock answer", 200, nullptr, 423, {{"error", {{"code", "notAllowed"}}}}, 423},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.sessionStatus = c.sessionStatus;
        graph.sessionError = c.sessionError;
        graph.uploadStatus = c.uploadStatus;
        graph.uploadError = c.uploadError;
        OneDriveAdaptor adaptor(id, OneDriveSDK::appRootUrl(), "", OneDriveSDK::appRootUrl());
        EXPECT_EQ(json::parse(adaptor.upload(write("x"), "/vault.ovelindbsync"))["error_code"], c.expected);
        EXPECT_TRUE(graph.stored.empty());
    }
    OneDriveAdaptor adaptor(id, OneDriveSDK::appRootUrl(), "", OneDriveSDK::appRootUrl());
    const std::size_t before = requests().size();
    EXPECT_EQ(json::parse(adaptor.upload((dir / "none").string(), "/vault.ovelindbsync"))["error_code"], -988);
    EXPECT_EQ(requests().size(), before);
}

TEST_F(OneDriveAdaptorTest, AnExpiringTokenIsRenewedBeforeTheRequest) {
    storeTokens(currentTimeSeconds() + 100); // inside the two-minute margin
    OneDriveAdaptor adaptor(id, OneDriveSDK::appRootUrl(), "", OneDriveSDK::appRootUrl());
    const json meta = json::parse(adaptor.getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(meta["error_code"], 404); // listed with the renewed token, not refused
    const auto sent = requests();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "POST /common/oauth2/v2.0/token/");
    EXPECT_EQ(authManager().getOAuthTokens(id).accessToken, secure_string("A2"));
}

TEST_F(OneDriveAdaptorTest, SignInCompletion) {
    struct Case {
        const char* name;
        std::string url;
        int code;
    };
    const Case failures[] = {
        {"refused", "https://cb/?error=access_denied&error_description=no&code=x", -949},
        {"other error", "https://cb/?error=server_error", -983},
        {"no code", "https://cb/?state=s", -983},
        {"code the service refuses", "https://cb/?code=bad", 400},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        const secure_json result = OneDriveAdaptor::prepareUserInformation({{"auth_result_url", c.url}}, 12);
        EXPECT_EQ(result["result"], false);
        EXPECT_EQ(result["error_code"], c.code);
    }

    const secure_json done = OneDriveAdaptor::prepareUserInformation({{"auth_result_url", "https://cb/?code=good"}}, 12);
    EXPECT_EQ(done["result"], true);
    EXPECT_EQ(done["team_id"], "local");
    EXPECT_EQ(done["cloud_id"], 12);
    EXPECT_EQ(done["auth_info"]["access_token"], "T");
    EXPECT_EQ(done["user_info"]["email"], "ada@example.org");
    const secure_json business =
        OneDriveAdaptor::prepareUserInformation({{"auth_result_url", "https://cb/?code=good"}}, 15);
    EXPECT_EQ(business["team_id"], "ada@example.org");
    EXPECT_NE(requests().back().find("/me/"), std::string::npos);

    // The sign-in address of a business account carries the team scopes.
    const json link = OneDriveSDK::getAuthUrl(OAuthClientInfo{"cid", "", "https://cb/", "", ""}, true,
                                              {{"policy_data", {{"is_cloud_scope_enabled", true},
                                                                {"cloud_scopes", {"Sites.Selected"}}}},
                                               {"additional_scopes", json::array()}});
    EXPECT_EQ(link["scopes"].size(), 5u);
    EXPECT_NE(link["auth_url"].get<std::string>().find("/organizations/oauth2/v2.0/authorize?&client_id=cid"),
              std::string::npos);
}

} // namespace
} // namespace Ovelin
