#include "support/OAuthCloudTestRoot.h"

#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "sync/adaptor/DropboxAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/clients/DropboxSDK.h"
#include "sync/cloud/CloudSDK.h"
#include "url/Url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>
#include <vector>

namespace OvelinTest {
namespace {

using nlohmann::json;
using Ovelin::DropboxAdaptor;
using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;

const std::string kFileMeta = R"({"name":"vault.ovelindbsync","id":"id:v1","rev":"5f1","size":5,)"
                              R"("content_hash":"h1","path_lower":"/vault.ovelindbsync",)"
                              R"("server_modified":"2024-03-01T10:00:00Z"})";

class DropboxAdaptorTest : public OAuthCloudTestRoot {
protected:
    void SetUp() override {
        OAuthCloudTestRoot::SetUp();
        Ovelin::Config::instance().setSetting("dropbox_client_id", "dbx-client");
        Ovelin::Config::instance().setSetting("dropbox_client_secret", "dbx-secret");
    }

    // An adaptor over the loopback server for an account whose token expires in `lifetime` seconds.
    std::unique_ptr<DropboxAdaptor> adaptor(std::int64_t lifetime = 3600) {
        account = storeAccount(2, "drop@example.com", lifetime);
        return std::make_unique<DropboxAdaptor>(account, server.origin() + "/2/");
    }

    Ovelin::AuthID account;
};

TEST_F(DropboxAdaptorTest, UploadSendsTheFileToItsPathAndReadsTheStoredMetadata) {
    auto dropbox = adaptor();
    routes["POST /content/2/files/upload"] = answer(200, kFileMeta);
    const std::string local = folder.path() + "local.bin";
    writeText(local, std::string("v\0ult", 5));

    const json result = parsed(dropbox->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(result["revision"], "5f1");
    EXPECT_EQ(result["modified"], 1709287200);

    const auto sent = requestsTo("POST /content/2/files/upload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, std::string("v\0ult", 5));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent[0].header("Dropbox-API-Arg"),
              R"({"autorename":true,"mode":"overwrite","mute":false,"path":"/vault.ovelindbsync"})");

    // A path without its slash gets one.
    dropbox->upload(local, "a.txt");
    EXPECT_EQ(
        json::parse(requestsTo("POST /content/2/files/upload").back().header("Dropbox-API-Arg"))["path"],
        "/a.txt");
}

TEST_F(DropboxAdaptorTest, UploadOfAMissingFileSendsNothing) {
    auto dropbox = adaptor();
    for (const std::string& local : {folder.path() + "absent.bin", folder.path()}) {
        EXPECT_EQ(parsed(dropbox->upload(local, "/vault.ovelindbsync")),
                  json({{"error_code", -988},
                        {"error_state", 8},
                        {"error_string", "Local File does not exists."},
                        {"result", false}}));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DropboxAdaptorTest, DownloadOutcomes) {
    auto dropbox = adaptor();
    const std::string local = folder.path() + "sync/vault.ovelindbsync";
    writeText(local, "");
    struct Case {
        const char* name;
        TestReply reply;
        int errorCode; // 0: success
        bool fileAfter;
    };
    const Case cases[] = {
        {"content", {200, "OK", {{"Dropbox-API-Result", kFileMeta}}, "vault bytes"}, 0, true},
        {"empty answer", {200, "OK", {}, ""}, -978, false},
        {"missing file", {409, "Conflict", {}, R"({"error_summary":"path/not_found/"})"}, 409, false},
        {"server failure", {500, "Error", {}, "oops"}, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local);
        routes["GET /content/2/files/download"] = [&](const TestRequest&) { return c.reply; };
        const json result = parsed(dropbox->download("/vault.ovelindbsync", local));
        EXPECT_EQ(result.value("error_code", 0), c.errorCode) << result;
        EXPECT_EQ(exists(local), c.fileAfter);
        if (c.errorCode == 0) {
            EXPECT_EQ(readText(local), "vault bytes");
            EXPECT_EQ(result["revision"], "5f1");
        } else {
            EXPECT_EQ(result["error_state"], 7);
            EXPECT_EQ(result["result"], false);
        }
    }
    const TestRequest last = requestsTo("GET /content/2/files/download").back();
    EXPECT_EQ(last.header("Dropbox-API-Arg"), R"({"path":"/vault.ovelindbsync"})");
    EXPECT_EQ(last.header("Content-Type"), "");
}

TEST_F(DropboxAdaptorTest, MetadataListingAndDeleteRequests) {
    auto dropbox = adaptor();
    routes["POST /2/files/get_metadata"] = answer(409, R"({"error_summary":"path/not_found/.."})");
    routes["POST /2/files/list_folder"] = answer(200, R"({"entries":[],"has_more":false})");
    routes["POST /2/files/delete_v2"] =
        answer(200, R"({"metadata":{".tag":"file","name":"a","id":"id:a","path_lower":"/a"}})");

    EXPECT_EQ(parsed(dropbox->getFileMeta("vault.ovelindbsync")), json({{"error_code", 404},
                                                                        {"error_state", 4},
                                                                        {"error_string", "path/not_found/.."},
                                                                        {"result", false}}));
    EXPECT_TRUE(parsed(dropbox->getFolderMeta("")).is_null());
    EXPECT_EQ(parsed(dropbox->deleteFile("a"))["path"], "/a");

    EXPECT_EQ(json::parse(requestsTo("POST /2/files/get_metadata")[0].body),
              json({{"include_deleted", false},
                    {"include_has_explicit_shared_members", false},
                    {"include_media_info", false},
                    {"path", "/vault.ovelindbsync"}}));
    EXPECT_EQ(json::parse(requestsTo("POST /2/files/list_folder")[0].body)["path"], "");
    // Deletion takes the path as given.
    EXPECT_EQ(requestsTo("POST /2/files/delete_v2")[0].body, R"({"path":"a"})");

    routes["POST /2/files/create_folder"] = answer(200, R"({"name":"Sub","id":"id:s"})");
    EXPECT_EQ(parsed(dropbox->createFolder("Sub")), json({{"name", "Sub"}, {"id", "id:s"}}));
    const TestRequest created = requestsTo("POST /2/files/create_folder")[0];
    EXPECT_EQ(created.body, R"({"autorename":false,"path":"/Sub"})");
    EXPECT_EQ(created.header("Content-Length"), std::to_string(created.body.size()));
}

TEST_F(DropboxAdaptorTest, AnswersThatCannotBeReadAreFailuresNotExceptions) {
    auto dropbox = adaptor();
    routes["POST /2/files/get_metadata"] = answer(200, R"({"name":"only a name"})");
    routes["POST /content/2/files/upload"] = answer(200, "<html>maintenance</html>");
    const std::string local = folder.path() + "local.bin";
    writeText(local, "x");

    const json meta = parsed(dropbox->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(meta["error_code"], 500);
    EXPECT_EQ(meta["error_state"], 4);
    const json upload = parsed(dropbox->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(upload["error_code"], 500);
    EXPECT_EQ(upload["error_state"], 8);
}

TEST_F(DropboxAdaptorTest, ClearingDeletesTheListedEntriesInOneBatch) {
    auto dropbox = adaptor();
    routes["POST /2/files/delete_batch"] = answer(200, R"({".tag":"async_job_id","async_job_id":"j"})");

    routes["POST /2/files/list_folder"] = answer(500, "down");
    EXPECT_FALSE(dropbox->clearAllDataFromAdaptor());
    routes["POST /2/files/list_folder"] = answer(200, R"({"entries":[]})");
    EXPECT_TRUE(dropbox->clearAllDataFromAdaptor());
    EXPECT_TRUE(requestsTo("POST /2/files/delete_batch").empty());

    routes["POST /2/files/list_folder"] = answer(200, R"({"entries":[
        {".tag":"file","name":"Vault.ovelindbsync","id":"id:1","path_lower":"/vault.ovelindbsync","rev":"1",
         "size":1,"server_modified":"2024-03-01T10:00:00Z"},
        {".tag":"folder","name":"Old","id":"id:2","path_lower":"/old"}]})");
    EXPECT_TRUE(dropbox->clearAllDataFromAdaptor());
    const auto batch = requestsTo("POST /2/files/delete_batch");
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].body, R"({"entries":[{"path":"/vault.ovelindbsync"},{"path":"/old"}]})");
    EXPECT_EQ(batch[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(batch[0].header("Content-Type"), "application/json");
}

TEST_F(DropboxAdaptorTest, AnExpiringTokenIsRenewedBeforeTheRequest) {
    routes["POST /oauth2/token"] = answer(200, R"({"access_token":"access-2","expires_in":14400})");
    routes["POST /2/files/get_metadata"] = answer(200, kFileMeta);

    // 121 seconds left: no renewal.
    auto fresh = adaptor(121);
    fresh->getFileMeta("/vault.ovelindbsync");
    EXPECT_TRUE(requestsTo("POST /oauth2/token").empty());

    auto dropbox = adaptor(119);
    dropbox->getFileMeta("/vault.ovelindbsync");
    const auto refreshes = requestsTo("POST /oauth2/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(
        refreshes[0].body,
        "grant_type=refresh_token&refresh_token=refresh-1&client_id=dbx-client&client_secret=dbx-secret");
    EXPECT_EQ(refreshes[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requestsTo("POST /2/files/get_metadata").back().header("Authorization"), "Bearer access-2");

    // The answer has no refresh token: the stored one stays, and the vault's record follows.
    const auto tokens = Ovelin::authManager().getOAuthTokens(account);
    EXPECT_EQ(std::string(tokens.refreshToken.c_str()), "refresh-1");
    const json stored = storedUserInfo()["auth_info"];
    EXPECT_EQ(stored["access_token"], "access-2");
    EXPECT_EQ(stored["refresh_token"], "refresh-1");
}

TEST_F(DropboxAdaptorTest, AFailedRenewalStillSendsTheRequest) {
    routes["POST /oauth2/token"] = answer(400, R"({"error":"invalid_grant"})");
    routes["POST /2/files/get_metadata"] = answer(401, R"({"error_summary":"expired_access_token/"})");
    auto dropbox = adaptor(10);
    const json result = parsed(dropbox->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(result["error_code"], 401);
    EXPECT_EQ(requestsTo("POST /2/files/get_metadata").back().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(std::string(Ovelin::authManager().getOAuthTokens(account).accessToken.c_str()), "access-1");
}

TEST_F(DropboxAdaptorTest, ConcurrentRequestsRenewOnce) {
    routes["POST /oauth2/token"] = [](const TestRequest&) {
        TestReply reply{200, "OK", {}, R"({"access_token":"access-2","expires_in":14400})"};
        reply.delayMs = 300;
        return reply;
    };
    routes["POST /2/files/get_metadata"] = answer(200, kFileMeta);
    auto dropbox = adaptor(30);
    std::thread other([&] { dropbox->getFileMeta("/a"); });
    dropbox->getFileMeta("/b");
    other.join();
    EXPECT_EQ(requestsTo("POST /oauth2/token").size(), 1u);
    for (const auto& request : requestsTo("POST /2/files/get_metadata"))
        EXPECT_EQ(request.header("Authorization"), "Bearer access-2");
}

TEST_F(DropboxAdaptorTest, TheCoreRegistersTheBackendForSyncAndSignIn) {
    const json syncInfo = {
        {"cloud_id", 2},
        {"user_info", {{"email", "drop@example.com"}}},
        {"auth_info", {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 4000000000}}}};
    auto remote = Ovelin::SyncUtils::createRemote(syncInfo, false);
    ASSERT_NE(dynamic_cast<DropboxAdaptor*>(remote.get()), nullptr);
    EXPECT_EQ(remote->remoteID, 2);
    EXPECT_TRUE(remote->usesOAuth());
    // The sign-in commands reach the same backend.
    const json link = Ovelin::SyncUtils::getAuthUrlForRemoteID({{"cloud_id", 2}});
    EXPECT_EQ(link["success"], true);
    EXPECT_EQ(link["auth_url"].get<std::string>().rfind(
                  server.origin() + "/oauth2/authorize?response_type=code", 0),
              0u);
    const json refused = Ovelin::JsonUtils::toPlainJson(Ovelin::SyncUtils::getUserInformationForRemoteID(
        {{"cloud_id", 2}, {"auth_result_url", "https://redirect.test/dropbox?error=access_denied"}}));
    EXPECT_EQ(refused, json({{"error", "access_denied"}, {"error_code", -949}, {"result", false}}));
}

std::mutex logMutex;
std::vector<std::string> logLines;

void collectLogLine(const char* line) {
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
}

TEST_F(DropboxAdaptorTest, TokensNeverReachTheLog) {
    Ovelin::Logger::setLevel(Ovelin::LogLevel::Verbose);
    Ovelin::Logger::setLogSink(&collectLogLine);
    routes["POST /oauth2/token"] = answer(
        200,
        R"({"access_token":"secret-access-2","refresh_token":"secret-refresh-2","expires_in":60,"account_id":"x"})");
    routes["POST /2/files/get_metadata"] = answer(401, R"({"error_summary":"expired_access_token/"})");
    routes["POST /2/users/get_current_account"] = answer(500, "down");
    auto dropbox = adaptor(10);
    dropbox->getFileMeta("/vault.ovelindbsync");
    DropboxAdaptor::prepareUserInformation(
        {{"auth_result_url", "https://redirect.test/dropbox?code=secret-code"}});
    Ovelin::Logger::setLogSink(nullptr);

    std::lock_guard lock(logMutex);
    EXPECT_FALSE(logLines.empty());
    for (const std::string& line : logLines) {
        for (const char* secret :
             {"access-1", "refresh-1", "secret-access-2", "secret-refresh-2", "secret-code"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

class DropboxSignInTest : public DropboxAdaptorTest {
protected:
    static json signIn(const std::string& redirect) {
        return Ovelin::JsonUtils::toPlainJson(
            DropboxAdaptor::prepareUserInformation({{"cloud_id", 2}, {"auth_result_url", redirect}}));
    }
};

TEST_F(DropboxSignInTest, RefusedOrIncompleteRedirectsSendNothing) {
    struct Case {
        std::string redirect;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"https://redirect.test/dropbox?error=access_denied&error_description=no", -949, "access_denied"},
        {"https://redirect.test/dropbox?error=server_error", -983, "server_error"},
        {"https://redirect.test/dropbox?state=s", -983, ""},
        {"https://redirect.test/dropbox?error=temporarily_unavailable&code=C", -983,
         "temporarily_unavailable"},
        {"", -983, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        EXPECT_EQ(signIn(c.redirect), json({{"error", c.error}, {"error_code", c.code}, {"result", false}}));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THROW(signIn("https://redirect.test/x?code=%zz"), Ovelin::Url::parse_error);
}

TEST_F(DropboxSignInTest, ACodeBecomesTokensAndTheAccount) {
    routes["POST /oauth2/token"] = answer(
        200, R"({"access_token":"new-a","refresh_token":"new-r","expires_in":14400,"account_id":"dbid:1"})");
    routes["POST /2/users/get_current_account"] =
        answer(200, R"({"account_id":"dbid:1","email":"u@example.com","name":{"display_name":"U Ser"}})");
    const json link =
        Ovelin::JsonUtils::toPlainJson(Ovelin::DropboxSDK::authLink(Ovelin::getOAuthClientInfo(2, "Ovelin")));
    const auto before = static_cast<std::int64_t>(Ovelin::currentTimeSeconds());

    const json result = signIn("https://redirect.test/dropbox?state=ovelin_dropbox&error=&code=C0DE-1");
    EXPECT_EQ(result["result"], true);
    EXPECT_EQ(result["cloud"], "Dropbox");
    EXPECT_EQ(result["cloud_id"], 2);
    EXPECT_EQ(result["user_info"],
              json({{"email", "u@example.com"}, {"user_id", "dbid:1"}, {"username", "U Ser"}}));
    EXPECT_EQ(result["auth_info"]["access_token"], "new-a");
    EXPECT_EQ(result["auth_info"]["refresh_token"], "new-r");
    const auto expiry = result["auth_info"]["epoch_expires_in"].get<std::int64_t>();
    EXPECT_GE(expiry, before + 14400);
    EXPECT_LE(expiry, static_cast<std::int64_t>(Ovelin::currentTimeSeconds()) + 14400);

    // The exchange proves the sign-in with the verifier of the latest link; no client secret.
    const auto exchange = requestsTo("POST /oauth2/token");
    ASSERT_EQ(exchange.size(), 1u);
    const std::string verifier(Ovelin::CloudSDK::codeVerifier.c_str());
    EXPECT_EQ(exchange[0].body,
              "code=C0DE-1&grant_type=authorization_code&client_id=dbx-client&code_verifier=" + verifier +
                  "&redirect_uri=https%3A%2F%2Fredirect.test%2Fdropbox%2F");
    EXPECT_EQ(exchange[0].body.find("client_secret"), std::string::npos);
    const auto accountRequest = requestsTo("POST /2/users/get_current_account");
    ASSERT_EQ(accountRequest.size(), 1u);
    EXPECT_EQ(accountRequest[0].header("Authorization"), "Bearer new-a");

    // The sign-in address asks for a code with the S256 challenge, in this order.
    Ovelin::Url address(link["auth_url"].get<std::string>());
    std::vector<std::string> keys;
    for (const auto& entry : address.query())
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "force_reapprove",
                                              "state", "token_access_type", "code_challenge",
                                              "code_challenge_method"}));
    EXPECT_EQ(address.query().back().value, "S256");
    EXPECT_EQ(address.query()[5].value, "offline");
    EXPECT_EQ(address.path(), "/oauth2/authorize");
}

TEST_F(DropboxSignInTest, FailedExchangeOrAccountAnswers) {
    routes["POST /oauth2/token"] = answer(400, R"({"error":"invalid_grant"})");
    EXPECT_EQ(signIn("https://redirect.test/dropbox?code=old"),
              json({{"error", R"({"error":"invalid_grant"})"}, {"error_code", 400}, {"result", false}}));
    EXPECT_TRUE(requestsTo("POST /2/users/get_current_account").empty());

    routes["POST /oauth2/token"] =
        answer(200, R"({"access_token":"new-a","refresh_token":"new-r","expires_in":60,"account_id":"x"})");
    routes["POST /2/users/get_current_account"] = answer(401, R"({"error_summary":"invalid_access_token/"})");
    const json refused = signIn("https://redirect.test/dropbox?code=C");
    EXPECT_EQ(refused, json({{"error_code", 401},
                             {"error_state", 3},
                             {"error_string", "invalid_access_token/"},
                             {"result", false},
                             {"cloud", "Dropbox"},
                             {"cloud_id", 2}}));

    // A code from the redirect cannot add pairs of its own to the exchange.
    signIn("https://redirect.test/dropbox?code=x%26client_id%3Devil");
    EXPECT_EQ(requestsTo("POST /oauth2/token").back().body.rfind("code=x%26client_id%3Devil&grant_type=", 0),
              0u);

    routes["POST /oauth2/token"] = answer(200, "not json");
    EXPECT_THROW(signIn("https://redirect.test/dropbox?code=C"), nlohmann::json::parse_error);
}

} // namespace
} // namespace OvelinTest
