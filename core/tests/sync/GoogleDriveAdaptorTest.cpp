// The Google Drive adaptor against a small Drive on the loopback server.
#include "sync/adaptor/GoogleDriveAdaptor.h"
#include "GoogleDriveFake.h"
#include "foundation/Logger.h"
#include "security/AuthManager.h"
#include "security/SecureSettings.h"
#include "support/RemoteTestSupport.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "utils/FileUtils.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <thread>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::FakeDrive;
using OvelinTest::readText;
using OvelinTest::splitTarget;
using OvelinTest::TempFolder;
using OvelinTest::tokensValidFor;
using OvelinTest::writeText;
using Test::TestReply;
using Test::TestRequest;

const AuthID kAccount("ann@example.com", 4, "");

std::mutex g_logMutex;
std::string g_log;
void collectLine(const char* line) {
    std::lock_guard lock(g_logMutex);
    g_log += line;
}

class GoogleDriveAdaptorTest : public ::testing::Test {
protected:
    testing::CommandHarness h;
    FakeDrive drive;
    TempFolder local;

    void SetUp() override {
        ASSERT_EQ(h.configure()["success"], true);
        drive.configure();
        authManager().clear();
        authManager().setAuthInfo(kAccount, tokensValidFor(3600));
    }
    void TearDown() override { authManager().clear(); }

    std::unique_ptr<GoogleDriveAdaptor> adaptor(const AuthID& id = kAccount) {
        return std::make_unique<GoogleDriveAdaptor>(id, getApiBaseUrlForRemoteID(4), "", "");
    }
    std::string path(const std::string& name) const { return local.path() + name; }

    // Requests other than the token endpoint's, as "METHOD path".
    std::vector<std::string> driveCalls() const {
        std::vector<std::string> calls;
        for (const TestRequest& r : drive.requests())
            calls.push_back(r.method + " " + splitTarget(r.target).path);
        return calls;
    }
};

TEST_F(GoogleDriveAdaptorTest, UploadCreatesOnceThenUpdatesTheSameFile) {
    auto gd = adaptor();
    writeText(path("vault.ovelindbsync"), "first version");

    const json created = json::parse(gd->upload(path("vault.ovelindbsync"), "/vault.ovelindbsync"));
    ASSERT_FALSE(created.contains("error_code")) << created;
    ASSERT_TRUE(created["revision"].is_string());
    const auto stored = drive.byName("vault.ovelindbsync");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->content, "first version");
    EXPECT_EQ(stored->parent, "appDataFolder");
    EXPECT_EQ(gd->getAppFolderId(), "appDataFolder") << "the sync file's parent becomes the app folder";

    const TestRequest creation = drive.requests("/upload/").back();
    EXPECT_EQ(creation.method, "POST");
    EXPECT_EQ(creation.header("Content-Type"), "multipart/related; boundary=ovelin_boundary");
    EXPECT_EQ(creation.body, "\n--ovelin_boundary\nContent-Type: application/json; charset=UTF-8\n\n"
                             "{\n\"name\": \"vault.ovelindbsync\", \n\"parents\": [ \"appDataFolder\" ] \n}\n"
                             "--ovelin_boundary\n\nfirst version\n--ovelin_boundary--\n\n");
    EXPECT_EQ(splitTarget(creation.target).query.at("uploadType"), "multipart");

    // Without the leading "/" the name is the same file; an update sends the bytes alone.
    writeText(path("vault.ovelindbsync"), "second");
    const json updated = json::parse(gd->upload(path("vault.ovelindbsync"), "vault.ovelindbsync"));
    ASSERT_FALSE(updated.contains("error_code")) << updated;
    EXPECT_NE(updated["revision"], created["revision"]);
    const TestRequest update = drive.requests("/upload/").back();
    EXPECT_EQ(update.method, "PATCH");
    EXPECT_EQ(splitTarget(update.target).path, "/upload/drive/v3/files/" + stored->id);
    EXPECT_EQ(splitTarget(update.target).query.at("uploadType"), "media");
    EXPECT_EQ(update.header("Content-Type").find("multipart"), std::string::npos);
    EXPECT_EQ(update.body, "second");
    EXPECT_EQ(drive.size(), 1u);

    // An empty file is an empty content part.
    writeText(path("empty"), "");
    ASSERT_FALSE(json::parse(gd->upload(path("empty"), "/e.ovelinattach")).contains("error_code"));
    EXPECT_EQ(drive.byName("e.ovelinattach")->content, "");

    // Nothing is left in the temporary folder.
    const std::string temp = (h.base() / "temp").string();
    if (std::filesystem::exists(temp)) {
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
}

TEST_F(GoogleDriveAdaptorTest, OnlyTheSyncFileMovesTheAppFolder) {
    auto gd = std::make_unique<GoogleDriveAdaptor>(kAccount, getApiBaseUrlForRemoteID(4), "kept", "");
    writeText(path("a"), "x");
    ASSERT_FALSE(json::parse(gd->upload(path("a"), "/a.ovelinattach")).contains("error_code"));
    ASSERT_FALSE(json::parse(gd->upload(path("a"), "/VAULT.OVELINDBSYNC")).contains("error_code"));
    EXPECT_EQ(gd->getAppFolderId(), "kept");
}

TEST_F(GoogleDriveAdaptorTest, UploadFailuresSendNothingOrKeepTheirCause) {
    auto gd = adaptor();
    writeText(path("file"), "bytes");
    std::filesystem::create_directories(path("folder"));

    for (const std::string& missing : {path("nothing"), path("folder")}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(json::parse(gd->upload(missing, "/vault.ovelindbsync")),
                  (json{{"error_code", -988},
                        {"error_state", 8},
                        {"error_string", "Local File does not exists."}}));
    }
    EXPECT_TRUE(drive.requests().empty());

    // A search that fails for another reason than "not found" stops the upload.
    drive.override = [](const TestRequest& r) -> std::optional<TestReply> {
        if (r.method == "GET")
            return TestReply{401,
                             "Unauthorized",
                             {},
                             R"({"error":{"message":"Invalid Credentials","status":"UNAUTHENTICATED"}})"};
        return std::nullopt;
    };
    const json refused = json::parse(gd->upload(path("file"), "/vault.ovelindbsync"));
    EXPECT_EQ(refused["error_code"], 401);
    EXPECT_EQ(refused["error_state"], 5);
    EXPECT_TRUE(drive.requests("/upload/").empty());
}

TEST_F(GoogleDriveAdaptorTest, RefusedUploadsMapTheQuotaAndPermissionReasons) {
    auto gd = adaptor();
    writeText(path("file"), "bytes");
    struct Case {
        int status;
        const char* reason;
        int code;
    };
    const Case cases[] = {
        {403, "storageQuotaExceeded", -971},        {403, "insufficientFilePermissions", -968},
        {403, "contentRestrictionViolation", -950}, {403, "rateLimitExceeded", 403},
        {400, "storageQuotaExceeded", 400},         {500, "insufficientFilePermissions", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        drive.override = [c](const TestRequest& r) -> std::optional<TestReply> {
            if (r.target.rfind("/upload/", 0) != 0)
                return std::nullopt;
            const json body = {
                {"error",
                 {{"code", c.status}, {"message", "no"}, {"errors", json::array({{{"reason", c.reason}}})}}}};
            return TestReply{c.status, "Refused", {}, body.dump()};
        };
        const json result = json::parse(gd->upload(path("file"), "/vault.ovelindbsync"));
        EXPECT_EQ(result["error_code"], c.code);
        EXPECT_EQ(result["reason"], c.reason);
        EXPECT_EQ(result["error_state"], 8);
        EXPECT_EQ(result["result"], false);
    }
}

// A subclass whose vault folder is not known yet.
class NoFolderAdaptor : public GoogleDriveAdaptor {
public:
    using GoogleDriveAdaptor::GoogleDriveAdaptor;
    std::string getSyncFolderID() override { return {}; }
};

TEST_F(GoogleDriveAdaptorTest, UploadWithoutSyncFolderIsRefusedBeforeAnythingElse) {
    NoFolderAdaptor gd(kAccount, getApiBaseUrlForRemoteID(4), "", "");
    EXPECT_EQ(json::parse(gd.upload(path("missing"), "/vault.ovelindbsync")),
              (json{{"error_code", -956}, {"error_state", 8}, {"result", false}}));
    EXPECT_TRUE(drive.requests().empty());
}

TEST_F(GoogleDriveAdaptorTest, DownloadFindsTheNewestFileAndAnswersWithItsMetadata) {
    drive.add("vault.ovelindbsync", "folder of the same name", "application/vnd.google-apps.folder");
    drive.add("vault.ovelindbsync", "old copy");
    const auto newest = drive.add("vault.ovelindbsync", "newest copy", "application/x-www-form-urlencoded");
    drive.add("vault.ovelindbsync", "a newer document", "application/vnd.google-apps.document");
    auto gd = adaptor();

    writeText(path("out"), "stale");
    const json result = json::parse(gd->download("/vault.ovelindbsync", path("out")));
    ASSERT_FALSE(result.contains("error_code")) << result;
    EXPECT_EQ(readText(path("out")), "newest copy");
    EXPECT_EQ(result["id"], newest.id);
    EXPECT_TRUE(result["revision"].is_string());
    EXPECT_TRUE(result["modified"].is_number());
    EXPECT_FALSE(result.contains("vault_permission")) << "only business vaults ask for the write permission";
    EXPECT_EQ(gd->getAppFolderId(), "") << "and only they take the vault file's id";

    const TestRequest search = drive.requests("/drive/v3/files/").front();
    const auto target = splitTarget(search.target);
    EXPECT_EQ(target.keys, (std::vector<std::string>{"orderBy", "q", "fields", "spaces"}));
    EXPECT_EQ(target.query.at("q"),
              "'appDataFolder' in parents and name = 'vault.ovelindbsync' and trashed = false ");
    EXPECT_EQ(target.query.at("spaces"), "appDataFolder");
    EXPECT_EQ(search.header("Authorization"), "Bearer access-1");

    // The application-data copy answers with an empty object.
    EXPECT_EQ(gd->downloadFromAppDataSpace("vault.ovelindbsync", path("copy")), "{}");
    EXPECT_EQ(readText(path("copy")), "newest copy");
}

TEST_F(GoogleDriveAdaptorTest, DownloadFailuresLeaveNoLocalFile) {
    auto gd = adaptor();
    writeText(path("out"), "stale");
    const json notFound = {
        {"error_code", 404}, {"error_state", 4}, {"error_string", "File not found"}, {"result", false}};
    EXPECT_EQ(json::parse(gd->download("/vault.ovelindbsync", path("out"))), notFound);
    EXPECT_FALSE(std::filesystem::exists(path("out"))) << "the old copy is removed before the search";
    EXPECT_EQ(json::parse(gd->getFileMeta("vault.ovelindbsync")), notFound);

    drive.add("vault.ovelindbsync", "");
    EXPECT_EQ(json::parse(gd->download("/vault.ovelindbsync", path("out"))),
              (json{{"error_code", -978},
                    {"error_state", 7},
                    {"error_string", "Empty file downloaded from cloud."}}));
    EXPECT_FALSE(std::filesystem::exists(path("out")));

    drive.override = [](const TestRequest& r) -> std::optional<TestReply> {
        if (r.target.find("alt=media") != std::string::npos)
            return TestReply{500, "Server Error", {}, "<html>oops</html>"};
        return std::nullopt;
    };
    const json failed = json::parse(gd->download("/vault.ovelindbsync", path("out")));
    EXPECT_EQ(failed["error_code"], 500);
    EXPECT_EQ(failed["error_state"], 7);
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_F(GoogleDriveAdaptorTest, MalformedAnswersAreFailureResults) {
    auto gd = adaptor();
    drive.add("vault.ovelindbsync", "v");
    writeText(path("file"), "bytes");
    struct Case {
        const char* label;
        const char* pathPrefix; // requests whose path starts with it get the odd answer
        std::string body;
        int state;
    };
    const Case cases[] = {
        {"listing entry without a type", "/drive/v3/files/",
         R"({"files":[{"id":"x","name":"vault.ovelindbsync"}]})", 5},
        {"metadata that is not JSON", "/drive/v3/files/id", "<html>proxy</html>", 4},
        {"upload answer without a time", "/upload/", R"({"id":"x"})", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        drive.override = [&c](const TestRequest& r) -> std::optional<TestReply> {
            if (splitTarget(r.target).path.rfind(c.pathPrefix, 0) == 0 &&
                r.target.find("orderBy") == std::string::npos) {
                return TestReply{200, "OK", {}, c.body};
            }
            if (c.state == 5 && splitTarget(r.target).path == "/drive/v3/files/")
                return TestReply{200, "OK", {}, c.body};
            return std::nullopt;
        };
        const std::string text = c.state == 8 ? gd->upload(path("file"), "/vault.ovelindbsync")
                                              : gd->getFileMeta("/vault.ovelindbsync");
        const json result = json::parse(text);
        EXPECT_EQ(result["error_code"], 200);
        EXPECT_EQ(result["error_state"], c.state);
        EXPECT_EQ(result["result"], false);
    }
}

TEST_F(GoogleDriveAdaptorTest, ClearingRemovesEveryFileOfTheAppFolder) {
    auto gd = adaptor();
    EXPECT_TRUE(gd->clearAllDataFromAdaptor());
    EXPECT_EQ(driveCalls(), (std::vector<std::string>{"GET /drive/v3/files/"}))
        << "an empty folder needs only the listing";

    drive.add("vault.ovelindbsync", "v");
    drive.add("a.ovelinattach", "a");
    drive.add("other", "o", "image/png");
    EXPECT_TRUE(gd->clearAllDataFromAdaptor());
    EXPECT_EQ(drive.size(), 0u);

    // A refused delete means the data is still there.
    drive.add("vault.ovelindbsync", "v");
    drive.override = [](const TestRequest& r) -> std::optional<TestReply> {
        if (r.method == "DELETE")
            return TestReply{403, "Forbidden", {}, R"({"error":{"message":"no"}})"};
        return std::nullopt;
    };
    EXPECT_FALSE(gd->clearAllDataFromAdaptor());
}

TEST_F(GoogleDriveAdaptorTest, SmallOperationsAndTheBaseAddress) {
    auto gd = adaptor();
    EXPECT_TRUE(gd->usesOAuth());
    EXPECT_EQ(gd->getSyncType(), 0);
    EXPECT_EQ(gd->remoteID, 4);
    EXPECT_EQ(gd->getAccountInfo()["email"], "ann@example.com");
    EXPECT_EQ(drive.requests("/drive/v3/about").back().header("cache-control"), "no-cache");

    const json created = json::parse(gd->createFolder("Team.ovelin"));
    ASSERT_EQ(created["success"], true) << created;
    EXPECT_EQ(created["name"], "Team.ovelin");
    EXPECT_EQ(
        drive.requests("/drive/v3/files/").back().body,
        R"({"mimeType":"application/vnd.google-apps.folder","name":"Team.ovelin","parents":["appDataFolder"],)"
        R"("properties":{"created_by":"Ovelin"}})");
    const json listing = json::parse(gd->getFolderMeta("appDataFolder"));
    ASSERT_TRUE(listing.is_array());
    EXPECT_EQ(listing[0]["folder_uploaded_by_ovelin"], true);
    EXPECT_EQ(json::parse(gd->deleteFile(created["id"].get<std::string>())), (json{{"error", false}}));

    const auto file = drive.add("x.ovelinattach", "x");
    EXPECT_EQ(json::parse(gd->deleteFile(file.id)), (json{{"error", false}}));
    EXPECT_EQ(drive.size(), 0u);

    EXPECT_FALSE(gd->updateUrlFromSyncInfo(json::object()));
    EXPECT_FALSE(gd->updateUrlFromSyncInfo({{"auth_info", {{"access_token", "a"}}}}));
    EXPECT_TRUE(gd->updateUrlFromSyncInfo({{"auth_info", {{"url", "https://drive.example.test/"}}}}));
    EXPECT_THROW(gd->updateUrlFromSyncInfo({{"auth_info", {{"url", 5}}}}), json::type_error);
}

TEST_F(GoogleDriveAdaptorTest, FactoryBuildsTheAdaptorFromSyncInformation) {
    const json syncInfo = {{"cloud_id", 4},
                           {"user_info", {{"email", "ann@example.com"}}},
                           {"auth_info",
                            {{"access_token", "a"},
                             {"refresh_token", "r"},
                             {"epoch_expires_in", 4'000'000'000ULL},
                             {"app_folder_id", "folder-7"}}}};
    auto remote = SyncUtils::createRemote(syncInfo, false);
    auto* gd = dynamic_cast<GoogleDriveAdaptor*>(remote.get());
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(gd->remoteID, 4);
    EXPECT_EQ(gd->getAppFolderId(), "folder-7");
    EXPECT_EQ(gd->getFolderId(), "appDataFolder");

    authManager().clear();
    EXPECT_THROW(GoogleDriveAdaptor(kAccount, getApiBaseUrlForRemoteID(4), "", ""), std::runtime_error);
}

// Token renewal needs a vault's stored user information to save the new tokens into.
class GoogleDriveTokenTest : public GoogleDriveAdaptorTest {
protected:
    void SetUp() override {
        GoogleDriveAdaptorTest::SetUp();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        secure_json userInfo = secure_json::parse(R"({"cloud_id":4,"user_info":{"email":"ann@example.com"},
            "auth_info":{"access_token":"access-1","refresh_token":"refresh-1","epoch_expires_in":1}})");
        ASSERT_TRUE(SyncInfoHandler::setVaultUserInfo(userInfo, "vault-1", "local"));
        h.notices().take();
    }
};

TEST_F(GoogleDriveTokenTest, ExpiringTokenIsRenewedOnceBeforeTheRequests) {
    authManager().setAuthInfo(kAccount, tokensValidFor(100));
    auto gd = adaptor();
    drive.add("vault.ovelindbsync", "v");

    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&gd] { gd->getFileMeta("/vault.ovelindbsync"); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(drive.tokenRequests.load(), 1);
    const TestRequest refresh = drive.requests("/oauth2/v4/token").front();
    const auto form = splitTarget("/?" + refresh.body);
    EXPECT_EQ(form.keys,
              (std::vector<std::string>{"client_id", "client_secret", "refresh_token", "grant_type"}));
    EXPECT_EQ(form.query.at("refresh_token"), "refresh-1");
    EXPECT_EQ(form.query.at("grant_type"), "refresh_token");
    EXPECT_EQ(refresh.header("Content-Type"), "application/x-www-form-urlencoded");

    for (const TestRequest& r : drive.requests("/drive/"))
        EXPECT_EQ(r.header("Authorization"), "Bearer fresh-access");
    const OAuthTokens tokens = authManager().getOAuthTokens(kAccount);
    EXPECT_EQ(tokens.accessToken, "fresh-access");
    EXPECT_EQ(tokens.refreshToken, "refresh-1")
        << "Google's answer has no refresh token: the stored one stays";
    EXPECT_GE(tokens.epochExpiresIn, currentTimeSeconds() + 3500);

    const secure_json saved = SyncInfoHandler::getVaultUserInfo("vault-1", "local");
    EXPECT_EQ(saved["auth_info"]["access_token"], "fresh-access");
    const auto names = h.notices().takeNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cloud_auth_updated"), 1);
}

TEST_F(GoogleDriveTokenTest, FreshTokenIsNotRenewedAndAFailedRenewalKeepsTheOldOne) {
    authManager().setAuthInfo(kAccount, tokensValidFor(121));
    auto gd = adaptor();
    gd->getFileMeta("/vault.ovelindbsync");
    EXPECT_EQ(drive.tokenRequests.load(), 0);

    authManager().setAuthInfo(kAccount, tokensValidFor(30));
    drive.tokenReply = TestReply{400, "Bad Request", {}, R"({"error":"invalid_grant"})"};
    const json result = json::parse(gd->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(drive.tokenRequests.load(), 1);
    EXPECT_EQ(result["error_code"], 404) << "the request still went out, with the old token";
    EXPECT_EQ(drive.requests("/drive/").back().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(authManager().getOAuthTokens(kAccount).accessToken, "access-1");
}

TEST_F(GoogleDriveTokenTest, TokensNeverReachTheLog) {
    g_log.clear();
    Logger::setLevel(LogLevel::Verbose);
    Logger::setLogSink(&collectLine);
    authManager().setAuthInfo(kAccount, tokensValidFor(10));
    drive.add("vault.ovelindbsync", "v");
    adaptor()->getFileMeta("/vault.ovelindbsync");
    drive.tokenReply =
        TestReply{200,
                  "OK",
                  {},
                  R"({"access_token":"signin-access","refresh_token":"signin-refresh","expires_in":3599,)"
                  R"("scope":"https://www.googleapis.com/auth/drive.appdata"})"};
    const json signedIn = json::parse(
        GoogleDriveAdaptor::prepareUserInformation({{"auth_result_url", "ovelin://g?code=secret-code"}}, 4)
            .dump());
    Logger::setLogSink(nullptr);

    ASSERT_EQ(signedIn["result"], true);
    ASSERT_EQ(drive.tokenRequests.load(), 2);
    std::lock_guard lock(g_logMutex);
    EXPECT_NE(g_log.find("GoogleDriveParser"), std::string::npos) << "the exchanges were logged";
    for (const char* secret : {"access-1", "refresh-1", "fresh-access", "signin-access", "signin-refresh"})
        EXPECT_EQ(g_log.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace Ovelin
