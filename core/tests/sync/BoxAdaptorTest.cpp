#include "support/OAuthCloudTestRoot.h"

#include "foundation/Config.h"
#include "sync/adaptor/BoxAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/clients/BoxSDK.h"
#include "url/Url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace OvelinTest {
namespace {

using nlohmann::json;
using Ovelin::BoxAdaptor;
using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;

const std::string kRootWithoutFolder =
    R"({"total_count":2,"entries":[{"type":"folder","id":"5","name":"ovelin"},)"
    R"({"type":"file","id":"6","name":"Ovelin"}]})";
const std::string kRootWithFolder = R"({"total_count":2,"entries":[{"type":"file","id":"6","name":"Ovelin"},)"
                                    R"({"type":"folder","id":"77","name":"Ovelin"}]})";
const std::string kFolderWithVault =
    R"({"total_count":2,"entries":[{"type":"file","id":"900","name":"other.ovelinattach"},)"
    R"({"type":"file","id":"901","name":"vault.ovelindbsync"}]})";
const std::string kVaultMeta =
    R"({"type":"file","id":"901","name":"vault.ovelindbsync","size":11,"sha1":"s1",)"
    R"("modified_at":"2024-03-01T18:00:00Z"})";
const std::string kUploaded =
    R"({"total_count":1,"entries":[{"type":"file","id":"901","name":"vault.ovelindbsync",)"
    R"("size":11,"sha1":"s2","modified_at":"2024-03-01T18:00:00Z"}]})";

std::string newFileBody(const std::string& parent, const std::string& name, const std::string& content) {
    return "--ovelin_boundary\r\nContent-Disposition: form-data; name=\"parent_id\"\r\n\r\n" + parent +
           "\r\n--ovelin_boundary\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"" + name +
           "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--ovelin_boundary--\n\n";
}

class BoxAdaptorTest : public OAuthCloudTestRoot {
protected:
    void SetUp() override {
        OAuthCloudTestRoot::SetUp();
        Ovelin::Config::instance().setSetting("box_client_id", "box-client");
        Ovelin::Config::instance().setSetting("box_client_secret", "box-secret");
        local = folder.path() + "local.bin";
        writeText(local, "vault bytes");
    }

    std::unique_ptr<BoxAdaptor> adaptor(const std::string& appFolderId = "", std::int64_t lifetime = 3600) {
        account = storeAccount(6, "box@example.com", lifetime);
        return std::make_unique<BoxAdaptor>(account, server.origin() + "/2.0/", appFolderId);
    }

    bool tempFolderIsEmpty() const {
        const std::string temp = folder.path() + "tmp";
        return !std::filesystem::exists(temp) || std::filesystem::is_empty(temp);
    }

    Ovelin::AuthID account;
    std::string local;
};

TEST_F(BoxAdaptorTest, TheFirstUploadCreatesTheAppFolderAndRecordsIt) {
    auto box = adaptor();
    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithoutFolder);
    routes["POST /2.0/folders"] = answer(201, R"({"type":"folder","id":"77","name":"Ovelin"})");
    routes["GET /2.0/folders/77/items"] = answer(200, R"({"total_count":0,"entries":[]})");
    routes["POST /upload/api/2.0/files/content"] = answer(201, kUploaded);

    const json result = parsed(box->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(result["id"], "901");
    EXPECT_EQ(result["revision"], "1709316000");
    EXPECT_EQ(box->appFolderId(), "77");

    // The folder is made in the root; neither "ovelin" nor a file "Ovelin" counts as ours.
    const auto created = requestsTo("POST /2.0/folders");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"name":"Ovelin","parent":{"id":"0"},"sync_state":"synced"})");
    EXPECT_EQ(requestsTo("GET /2.0/folders/0/items")[0].target, "/2.0/folders/0/items?limit=1000");

    const auto sent = requestsTo("POST /upload/api/2.0/files/content");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, newFileBody("77", "/vault.ovelindbsync", "vault bytes"));
    EXPECT_EQ(sent[0].header("Content-Type"), "multipart/form-data; boundary=ovelin_boundary");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
    EXPECT_TRUE(tempFolderIsEmpty());

    // The next adaptor of the account starts from the recorded folder; the tokens stay.
    const json stored = storedUserInfo()["auth_info"];
    EXPECT_EQ(stored["app_folder_id"], "77");
    EXPECT_EQ(stored["url"], server.origin() + "/2.0/");
    EXPECT_EQ(stored["access_token"], "access-1");
}

TEST_F(BoxAdaptorTest, AnExistingFileGetsANewVersion) {
    auto box = adaptor();
    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithFolder);
    routes["GET /2.0/folders/77/items"] = answer(200, kFolderWithVault);
    routes["POST /upload/api/2.0/files/901/content"] = answer(201, kUploaded);

    EXPECT_EQ(parsed(box->upload(local, "/vault.ovelindbsync"))["content_hash"], "s2");
    const auto sent = requestsTo("POST /upload/api/2.0/files/901/content");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              "--ovelin_boundary\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nfilename\r\n"
              "--ovelin_boundary\r\nContent-Disposition: form-data; name=\"file\"; "
              "filename=\"/vault.ovelindbsync\"\r\nContent-Type: text/plain\r\n\r\nvault bytes"
              "\r\n--ovelin_boundary--\n\n");
    EXPECT_TRUE(requestsTo("POST /2.0/folders").empty());
    // A folder that was only found is not written back.
    EXPECT_FALSE(storedUserInfo()["auth_info"].contains("app_folder_id"));
    EXPECT_EQ(box->appFolderId(), "77");
    EXPECT_TRUE(tempFolderIsEmpty());
}

TEST_F(BoxAdaptorTest, UploadFailures) {
    auto box = adaptor();
    EXPECT_EQ(parsed(box->upload(folder.path() + "absent.bin", "/vault.ovelindbsync")),
              json({{"error_code", -988},
                    {"error_state", 8},
                    {"error_string", "Local File does not exists."},
                    {"result", false}}));
    EXPECT_TRUE(server.requests().empty());

    // No folder to be found and none can be made.
    routes["GET /2.0/folders/0/items"] = answer(500, "down");
    routes["POST /2.0/folders"] = answer(409, R"({"type":"error","status":409,"code":"item_name_in_use"})");
    EXPECT_EQ(parsed(box->upload(local, "/vault.ovelindbsync")), json({{"error", "404"},
                                                                       {"error_code", 404},
                                                                       {"error_state", 8},
                                                                       {"error_string", "File not found"},
                                                                       {"result", false}}));
    EXPECT_TRUE(requestsTo("POST /upload/api/2.0/files/content").empty());

    // The upload endpoint refuses: its status comes back and no body file is left.
    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithFolder);
    routes["GET /2.0/folders/77/items"] = answer(200, R"({"entries":[]})");
    routes["POST /upload/api/2.0/files/content"] = answer(507, R"({"type":"error","status":507})");
    const json refused = parsed(box->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(refused["error_code"], 507);
    EXPECT_EQ(refused["error_state"], 8);
    EXPECT_TRUE(tempFolderIsEmpty());
}

TEST_F(BoxAdaptorTest, DownloadResolvesTheNameAndAnswersWithTheMetadata) {
    auto box = adaptor("77");
    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithFolder);
    routes["GET /2.0/folders/77/items"] = answer(200, kFolderWithVault);
    routes["GET /2.0/files/901"] = answer(200, kVaultMeta);
    const std::string target = folder.path() + "sync/vault.ovelindbsync";

    routes["GET /2.0/files/901/content"] = answer(200, "remote vault");
    writeText(target, "old copy");
    const json meta = parsed(box->download("/vault.ovelindbsync", target));
    EXPECT_EQ(meta["revision"], "1709316000");
    EXPECT_EQ(meta["name"], "vault.ovelindbsync");
    EXPECT_EQ(readText(target), "remote vault");
    const auto fetched = requestsTo("GET /2.0/files/901/content");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].header("Content-Type"), "");

    // An empty answer leaves no file, and the old copy is gone as well.
    routes["GET /2.0/files/901/content"] = answer(200, "");
    EXPECT_EQ(parsed(box->download("/vault.ovelindbsync", target)),
              json({{"error_code", -978},
                    {"error_state", 7},
                    {"error_string", "Empty file downloaded from cloud."},
                    {"result", false}}));
    EXPECT_FALSE(exists(target));

    // A name that is not in the folder is never asked for.
    const std::size_t before = server.requests().size();
    EXPECT_EQ(parsed(box->download("/missing.ovelinattach", target)),
              json({{"error", "404"},
                    {"error_code", 404},
                    {"error_state", 4},
                    {"error_string", "File not found"},
                    {"result", false}}));
    EXPECT_EQ(server.requests().size(), before + 1); // the folder listing only
}

TEST_F(BoxAdaptorTest, FileMetadataNeedsTheFolderAndTheName) {
    auto box = adaptor();
    routes["GET /2.0/folders/0/items"] = answer(401, R"({"type":"error","status":401})");
    const json unauthorised = parsed(box->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(unauthorised["error_code"], 401);
    EXPECT_EQ(unauthorised["error_state"], 5);

    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithoutFolder);
    EXPECT_EQ(parsed(box->getFileMeta("/vault.ovelindbsync"))["error_code"], 404);

    routes["GET /2.0/folders/0/items"] = answer(200, kRootWithFolder);
    routes["GET /2.0/folders/77/items"] = answer(200, kFolderWithVault);
    routes["GET /2.0/files/901"] = answer(200, kVaultMeta);
    EXPECT_EQ(parsed(box->getFileMeta("/vault.ovelindbsync"))["id"], "901");
    EXPECT_EQ(parsed(box->getFileMeta("vault.ovelindbsync"))["id"], "901");
    EXPECT_EQ(parsed(box->getFileMeta("/VAULT.ovelindbsync"))["error_code"], 404);
}

TEST_F(BoxAdaptorTest, ClearingRemovesTheAppFolderRecursively) {
    auto unknown = adaptor();
    EXPECT_FALSE(unknown->clearAllDataFromAdaptor());
    EXPECT_TRUE(server.requests().empty());

    auto box = adaptor("77");
    routes["DELETE /2.0/folders/77"] = answer(204, "");
    EXPECT_TRUE(box->clearAllDataFromAdaptor());
    const auto removed = requestsTo("DELETE /2.0/folders/77");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].target, "/2.0/folders/77?recursive=true");
    EXPECT_EQ(removed[0].header("Content-Type"), "application/json");

    routes["DELETE /2.0/folders/77"] = answer(404, R"({"type":"error","status":404})");
    EXPECT_FALSE(box->clearAllDataFromAdaptor());
}

TEST_F(BoxAdaptorTest, AnExpiringTokenIsRenewedWithBothTokensReplaced) {
    routes["POST /oauth2/token"] =
        answer(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
    routes["GET /2.0/users/me"] = answer(200, R"({"id":"u1","name":"Box User","login":"box@example.com"})");
    auto box = adaptor("77", 100);

    EXPECT_EQ(box->getAccountInfo(),
              json({{"email", "box@example.com"}, {"username", "Box User"}, {"user_id", "u1"}}));
    const auto refreshes = requestsTo("POST /oauth2/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token&refresh_token=refresh-1&client_id=box-client"
                                 "&client_secret=box-secret&redirect_uri=https://redirect.test/box/");
    EXPECT_EQ(requestsTo("GET /2.0/users/me")[0].header("Authorization"), "Bearer access-2");
    const json stored = storedUserInfo()["auth_info"];
    EXPECT_EQ(stored["access_token"], "access-2");
    EXPECT_EQ(stored["refresh_token"], "refresh-2");

    // Fresh now: the next request goes out without a renewal.
    box->getAccountInfo();
    EXPECT_EQ(requestsTo("POST /oauth2/token").size(), 1u);
}

TEST_F(BoxAdaptorTest, TheCoreRegistersTheBackendStartingFromTheRecordedFolder) {
    const json syncInfo = {{"cloud_id", 6},
                           {"user_info", {{"email", "box@example.com"}}},
                           {"auth_info",
                            {{"access_token", "a"},
                             {"refresh_token", "r"},
                             {"epoch_expires_in", 4000000000},
                             {"app_folder_id", "55"},
                             {"url", "https://api.example/2.0/"}}}};
    auto remote = Ovelin::SyncUtils::createRemote(syncInfo, false);
    auto* box = dynamic_cast<BoxAdaptor*>(remote.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->appFolderId(), "55");
    EXPECT_EQ(remote->remoteID, 6);
    EXPECT_TRUE(remote->usesOAuth());
    // The sign-in commands reach the same backend.
    const json link = Ovelin::SyncUtils::getAuthUrlForRemoteID({{"cloud_id", 6}});
    EXPECT_EQ(link["success"], true);
    EXPECT_EQ(link["auth_url"].get<std::string>().rfind(
                  server.origin() + "/api/oauth2/authorize?response_type=code", 0),
              0u);
    const json refused = Ovelin::JsonUtils::toPlainJson(Ovelin::SyncUtils::getUserInformationForRemoteID(
        {{"cloud_id", 6}, {"auth_result_url", "https://redirect.test/box/?error=access_denied"}}));
    EXPECT_EQ(refused, json({{"error", "access_denied"}, {"error_code", -949}, {"result", false}}));
}

class BoxSignInTest : public BoxAdaptorTest {
protected:
    static json signIn(const std::string& redirect) {
        return Ovelin::JsonUtils::toPlainJson(
            BoxAdaptor::prepareUserInformation({{"cloud_id", 6}, {"auth_result_url", redirect}}));
    }
};

TEST_F(BoxSignInTest, RedirectOutcomes) {
    EXPECT_EQ(signIn("https://redirect.test/box/?error=access_denied"),
              json({{"error", "access_denied"}, {"error_code", -949}, {"result", false}}));
    EXPECT_EQ(signIn("https://redirect.test/box/?error=invalid_request&code=X"),
              json({{"error", "invalid_request"}, {"error_code", -983}, {"result", false}}));
    EXPECT_EQ(signIn("https://redirect.test/box/"),
              json({{"error", ""}, {"error_code", -983}, {"result", false}}));
    EXPECT_TRUE(server.requests().empty());

    routes["POST /oauth2/token"] = answer(400, R"({"error":"invalid_grant","error_description":"expired"})");
    EXPECT_EQ(signIn("https://redirect.test/box/?code=old"),
              json({{"error", R"({"error":"invalid_grant","error_description":"expired"})"},
                    {"error_code", 400},
                    {"result", false}}));
    EXPECT_EQ(requestsTo("POST /oauth2/token")[0].body,
              "code=old&client_id=box-client&client_secret=box-secret&grant_type=authorization_code");
}

TEST_F(BoxSignInTest, ACodeBecomesTokensAndTheUser) {
    routes["POST /oauth2/token"] = answer(
        200, R"({"access_token":"new-a","refresh_token":"new-r","expires_in":3600,"token_type":"bearer"})");
    routes["GET /2.0/users/me"] =
        answer(200, R"({"type":"user","id":"u9","name":"Ann","login":"ann@example.com"})");
    const auto before = static_cast<std::int64_t>(Ovelin::currentTimeSeconds());

    const json result = signIn("https://redirect.test/box/?state=ovelin_box&code=C0DE");
    EXPECT_EQ(result["result"], true);
    EXPECT_EQ(result["cloud"], "Box");
    EXPECT_EQ(result["cloud_id"], 6);
    EXPECT_EQ(result["user_info"],
              json({{"email", "ann@example.com"}, {"username", "Ann"}, {"user_id", "u9"}}));
    EXPECT_EQ(result["auth_info"]["access_token"], "new-a");
    EXPECT_EQ(result["auth_info"]["refresh_token"], "new-r");
    EXPECT_GE(result["auth_info"]["epoch_expires_in"].get<std::int64_t>(), before + 3600);
    EXPECT_EQ(requestsTo("GET /2.0/users/me")[0].header("Authorization"), "Bearer new-a");

    routes["GET /2.0/users/me"] = answer(401, R"({"type":"error","status":401,"code":"unauthorized"})");
    const json refused = signIn("https://redirect.test/box/?code=C0DE");
    EXPECT_EQ(refused["result"], false);
    EXPECT_EQ(refused["error_code"], 401);
    EXPECT_EQ(refused["error_state"], 3);
    EXPECT_EQ(refused["cloud"], "Box");
    EXPECT_EQ(refused["cloud_id"], 6);
    EXPECT_FALSE(refused.contains("auth_info"));
}

TEST_F(BoxSignInTest, TheSignInAddressAsksForOfflineAccess) {
    const json link =
        Ovelin::JsonUtils::toPlainJson(Ovelin::BoxSDK::authLink(Ovelin::getOAuthClientInfo(6, "Ovelin")));
    EXPECT_EQ(link["success"], true);
    Ovelin::Url address(link["auth_url"].get<std::string>());
    EXPECT_EQ(address.path(), "/api/oauth2/authorize");
    std::vector<std::pair<std::string, std::string>> query;
    for (const auto& entry : address.query())
        query.emplace_back(entry.key, entry.value);
    EXPECT_EQ(query, (std::vector<std::pair<std::string, std::string>>{
                         {"response_type", "code"},
                         {"client_id", "box-client"},
                         {"redirect_uri", "https://redirect.test/box/"},
                         {"force_reapprove", "true"},
                         {"state", "ovelin_box"},
                         {"token_access_type", "offline"}}));
}

} // namespace
} // namespace OvelinTest
