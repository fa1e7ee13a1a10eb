// The WebDAV adaptor family against a WebDAV server on the loopback: what the
// sync layer asks of a backend, and the requests that reach the server.
#include "support/RemoteTestSupport.h"
#include "support/WebDAVTestServer.h"

#include "commands/Core.h"
#include "security/AuthManager.h"
#include "sync/adaptor/NextCloudAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/adaptor/WebDAVAdaptor.h"
#include "sync/adaptor/WebDAVServices.h"
#include "sync/adaptor/WlanClientAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using nlohmann::json;
using namespace Ovelin;
using OvelinTest::TempFolder;
using OvelinTest::WebDAVTestServer;

std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& method) {
    std::vector<std::string> picked;
    for (const std::string& call : calls)
        if (call.rfind(method + " ", 0) == 0)
            picked.push_back(call);
    return picked;
}

class WebDAVAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.addFolder("/dav/");
        storeLogin("anna", "s3cret");
    }
    void TearDown() override { authManager().removeAuth(account); }

    void storeLogin(const std::string& user, const std::string& password) {
        AuthInfo info;
        info.webdav = WebDAVAuth(user, secure_string(password.c_str()), std::string(), "1", true);
        authManager().setAuthInfo(account, info);
    }

    std::unique_ptr<WebDAVAdaptor> adaptor(const std::string& path = "/dav",
                                           const json& headers = json::object()) {
        return std::make_unique<WebDAVAdaptor>(account, std::string(), server.origin() + path, headers);
    }
    std::string local(const std::string& name, const std::string& content) {
        OvelinTest::writeText(folder.path() + name, content);
        return folder.path() + name;
    }

    AuthID account{"4711", 9, ""};
    WebDAVTestServer server;
    TempFolder folder;
};

TEST_F(WebDAVAdaptorTest, FirstUploadMakesTheAppFolderAndAnswersTheStoredRevision) {
    auto dav = adaptor();
    EXPECT_EQ(dav->baseAddress(), server.origin() + "/dav/");
    const json first = json::parse(dav->upload(local("v", "vault bytes"), "/vault.ovelindbsync"));
    EXPECT_EQ(server.file("/dav/Ovelin/vault.ovelindbsync"), "vault bytes");
    EXPECT_EQ(server.calls(), (std::vector<std::string>{"PROPFIND /dav/", "MKCOL /dav/Ovelin/",
                                                        "PUT /dav/Ovelin/vault.ovelindbsync",
                                                        "PROPFIND /dav/Ovelin/vault.ovelindbsync"}));
    ASSERT_FALSE(first.contains("error_code")) << first;
    EXPECT_EQ(first["revision"], std::to_string(1698832800 + 1));
    EXPECT_EQ(first["name"], "vault.ovelindbsync");

    // The folder is there now; a changed file gets a new revision.
    const json second = json::parse(dav->upload(local("v", "changed"), "/vault.ovelindbsync"));
    EXPECT_EQ(only(server.calls(), "MKCOL").size(), 1u);
    EXPECT_NE(second["revision"], first["revision"]);

    for (const auto& request : server.requests()) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.header("Cookie"), "WebDAVClient=TRUE");
        if (request.method != "MKCOL")
            EXPECT_EQ(request.header("depth"), "1");
    }
}

TEST_F(WebDAVAdaptorTest, DownloadAnswersTheFileMetadata) {
    server.addFolder("/dav/Ovelin/");
    server.putFile("/dav/Ovelin/a1.ovelinattach", "attachment");
    auto dav = adaptor("/dav/");
    const std::string target = folder.path() + "a1";
    const json meta = json::parse(dav->download("/a1.ovelinattach", target));
    EXPECT_EQ(OvelinTest::readText(target), "attachment");
    EXPECT_EQ(meta["revision"], std::to_string(1698832800 + 1));
    EXPECT_EQ(meta["size"], 10);
    EXPECT_EQ(server.calls().back(), "PROPFIND /dav/Ovelin/a1.ovelinattach");

    // A missing file fails with its status and leaves no local file behind.
    const json missing = json::parse(dav->download("/nothere.ovelinattach", folder.path() + "n"));
    EXPECT_EQ(missing["error_code"], 404);
    EXPECT_EQ(missing["result"], false);
    EXPECT_FALSE(OvelinTest::exists(folder.path() + "n"));
}

TEST_F(WebDAVAdaptorTest, UploadOfAMissingLocalFileSendsNothing) {
    auto dav = adaptor();
    std::filesystem::create_directories(folder.path() + "dir");
    for (const std::string& path : {folder.path() + "absent", folder.path() + "dir"}) {
        SCOPED_TRACE(path);
        const json result = json::parse(dav->upload(path, "/vault.ovelindbsync"));
        EXPECT_EQ(result["error_code"], -988);
        EXPECT_EQ(result["error_string"], "Local File does not exists.");
        EXPECT_EQ(result["error_state"], 8);
    }
    EXPECT_TRUE(server.calls().empty());
}

TEST_F(WebDAVAdaptorTest, FailedUploadIsRetriedOnceWithoutWaitingForContinue) {
    server.addFolder("/dav/Ovelin/");
    auto dav = adaptor();
    server.failPuts(1, 417);
    const json result = json::parse(dav->upload(local("v", "bytes"), "/vault.ovelindbsync"));
    EXPECT_FALSE(result.contains("error_code")) << result;
    EXPECT_EQ(only(server.calls(), "PUT").size(), 2u);
    // The adaptor keeps the form that worked, for its next upload.
    EXPECT_EQ(dav->headerTable(), (std::unordered_map<std::string, std::string>{{"Expect", ""}}));
    dav->upload(local("v", "more"), "/vault.ovelindbsync");
    EXPECT_EQ(only(server.calls(), "PUT").size(), 3u);
    EXPECT_EQ(server.file("/dav/Ovelin/vault.ovelindbsync"), "more");

    // Stored headers decide the form from the start: one attempt only.
    auto stored = adaptor("/dav", json{{"X-Extra", "1"}});
    server.failPuts(1, 500);
    EXPECT_EQ(json::parse(stored->upload(local("v", "x"), "/vault.ovelindbsync"))["error_code"], 500);
    EXPECT_EQ(only(server.calls(), "PUT").size(), 4u);
}

TEST_F(WebDAVAdaptorTest, FailedUploadIsNotReportedWithTheOldFilesRevision) {
    server.addFolder("/dav/Ovelin/");
    server.putFile("/dav/Ovelin/vault.ovelindbsync", "old");
    auto dav = adaptor();
    server.failPuts(2, 507);
    const json result = json::parse(dav->upload(local("v", "new"), "/vault.ovelindbsync"));
    EXPECT_EQ(result["error_code"], 507);
    EXPECT_FALSE(result.contains("revision"));
    EXPECT_EQ(server.file("/dav/Ovelin/vault.ovelindbsync"), "old");
}

TEST_F(WebDAVAdaptorTest, UploadStopsWhenTheAppFolderCannotBeMade) {
    // The base folder does not exist: MKCOL of the app folder conflicts.
    auto dav = adaptor("/missing/");
    const json result = json::parse(dav->upload(local("v", "bytes"), "/vault.ovelindbsync"));
    EXPECT_EQ(result["error_code"], -977);
    EXPECT_EQ(result["error_state"], 6);
    EXPECT_TRUE(only(server.calls(), "PUT").empty());
}

TEST_F(WebDAVAdaptorTest, AppFolderIsFoundByExactNameBelowTheBase) {
    // The listed folder itself is named Ovelin: that is not the app folder.
    server.addFolder("/Ovelin/");
    EXPECT_FALSE(adaptor("/Ovelin/")->appFolderExists());
    server.addFolder("/dav/ovelin/");
    EXPECT_FALSE(adaptor()->appFolderExists());
    server.addFolder("/dav/Ovelin/");
    EXPECT_TRUE(adaptor()->appFolderExists());
    EXPECT_EQ(adaptor()->checkandCreateOvelinFolder(), json({{"result", true}}));
}

TEST_F(WebDAVAdaptorTest, MetadataTellsAMissingFileFromAWrongAddress) {
    auto dav = adaptor();
    const json missing = json::parse(dav->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(missing["error_code"], 404);
    EXPECT_EQ(missing["error_state"], 4);

    const json wrongAddress = json::parse(adaptor("/nowhere/")->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(wrongAddress["error_code"], -977);

    storeLogin("anna", "wrong");
    const json refused = json::parse(dav->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(refused["error_code"], 401);
}

TEST_F(WebDAVAdaptorTest, DeleteAndClearingTheAppFolder) {
    server.addFolder("/dav/Ovelin/");
    server.putFile("/dav/Ovelin/a.ovelinattach", "a");
    server.putFile("/dav/other.txt", "keep");
    auto dav = adaptor();
    EXPECT_EQ(json::parse(dav->deleteFile("/a.ovelinattach")),
              json({{"error_state", 9}, {"name", "/a.ovelinattach"}, {"responsehttpcode", 204}}));
    EXPECT_EQ(json::parse(dav->deleteFile("/a.ovelinattach"))["name"], "/a.ovelinattach");

    server.putFile("/dav/Ovelin/b.ovelinattach", "b");
    EXPECT_TRUE(dav->clearAllDataFromAdaptor());
    EXPECT_EQ(server.calls().back(), "DELETE /dav/Ovelin/");
    EXPECT_FALSE(server.hasFolder("/dav/Ovelin/"));
    EXPECT_TRUE(server.hasFile("/dav/other.txt"));
    // Nothing left to clear is no failure; a refused deletion is.
    EXPECT_TRUE(dav->clearAllDataFromAdaptor());
    storeLogin("anna", "wrong");
    EXPECT_FALSE(dav->clearAllDataFromAdaptor());
}

TEST_F(WebDAVAdaptorTest, ConstructionAndNewSyncInformation) {
    EXPECT_EQ(adaptor("/dav/")->baseAddress(), server.origin() + "/dav/");
    EXPECT_EQ(WebDAVAdaptor(account, "", "", json()).baseAddress(), "");
    EXPECT_THROW(adaptor("/dav", json{{"Expect", 1}}), json::type_error);
    try {
        WebDAVAdaptor(AuthID("nobody", 9, ""), "", server.origin(), json::object());
        FAIL() << "an account without credentials";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ID not present in AuthManager");
    }

    auto dav = adaptor();
    EXPECT_FALSE(dav->updateUrlFromSyncInfo(json::object()));
    EXPECT_FALSE(dav->updateUrlFromSyncInfo(json::array()));
    EXPECT_EQ(dav->baseAddress(), server.origin() + "/dav/");
    EXPECT_TRUE(dav->updateUrlFromSyncInfo({{"auth_info", {{"url", "https://dav.example/files"}}}}));
    EXPECT_EQ(dav->baseAddress(), "https://dav.example/files/");
    EXPECT_TRUE(dav->updateUrlFromSyncInfo({{"auth_info", json::object()}}));
    EXPECT_EQ(dav->baseAddress(), "");
}

TEST_F(WebDAVAdaptorTest, FactoryMakesTheAdaptorOfEachService) {
    installWebDAVServices(Core::instance());
    struct Case {
        int cloudId;
        const char* kind;
    };
    for (const Case& c : {Case{9, "webdav"}, Case{13, "nextcloud"}, Case{14, "wlanclient"}}) {
        SCOPED_TRACE(c.kind);
        const json syncInfo = {
            {"cloud_id", c.cloudId},
            {"user_info", {{"user_id", "4711"}, {"username", "anna"}, {"url", server.origin() + "/dav/"}}},
            {"auth_info",
             {{"username", "anna"},
              {"password", "s3cret"},
              {"type", "1"},
              {"url", server.origin() + "/dav"}}}};
        std::unique_ptr<IRemoteAdaptor> remote = SyncUtils::createRemote(syncInfo, false);
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->remoteID, c.cloudId);
        EXPECT_EQ(dynamic_cast<NextCloudAdaptor*>(remote.get()) != nullptr, c.cloudId == 13);
        EXPECT_EQ(dynamic_cast<WlanClientAdaptor*>(remote.get()) != nullptr, c.cloudId == 14);
        // The credentials travelled with the sync information.
        const json listing = json::parse(remote->getFolderMeta("/"));
        EXPECT_EQ(listing["result"], true) << listing;
    }
    EXPECT_THROW(SyncUtils::createRemote({{"cloud_id", 9}}, false), std::runtime_error);
}

} // namespace
