#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/adaptor/ICloudAdaptor.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kApiToken = "5a1e0c2f9b8d7e6a5f4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a29180f7e6d";
constexpr const char* kContainer = "iCloud.test.container";

// A CloudKit private database in memory: records by name, each with a change tag and an asset.
class FakeCloudKit {
public:
    explicit FakeCloudKit(Test::TestHttpServer& server) : server(server) {
        server.setHandler([this](const TestRequest& request) { return answer(request); });
    }

    // The token the next answer hands out as renewed; empty: none.
    std::string renewToken;
    // Fails the next byte upload / asset download with this status.
    int failUploadWith = 0;
    int failDownloadWith = 0;

    struct Record {
        std::string tag;
        json asset; // null until an asset is attached
        std::string bytes;
    };
    std::map<std::string, Record> records;
    std::vector<std::string> paths; // request paths without their query, in order
    std::vector<std::string> webTokens; // "ckWebAuthToken" of every record request

    TestReply answer(const TestRequest& request) {
        std::lock_guard lock(mutex);
        const std::string target = request.target;
        const std::string path = target.substr(0, target.find('?'));
        paths.push_back(path);
        if (path.find("/production/") != std::string::npos) {
            const std::size_t at = target.find("ckWebAuthToken");
            webTokens.push_back(at == std::string::npos ? "<none>" : target.substr(at));
        }
        TestReply reply;
        if (!renewToken.empty())
            reply.headers.emplace_back("X-Apple-CloudKit-Web-Auth-Token", renewToken);
        const auto ends = [&](const std::string& suffix) {
            return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (ends("/records/lookup")) {
            const std::string name = json::parse(request.body)["records"][0]["recordName"];
            reply.body = json{{"records", json::array({recordJson(name)})}}.dump();
        } else if (ends("/records/query")) {
            json list = json::array();
            for (const auto& [name, record] : records)
                list.push_back(recordJson(name));
            reply.body = json{{"records", list}}.dump();
        } else if (ends("/records/modify")) {
            reply.body = modify(json::parse(request.body)).dump();
        } else if (ends("/assets/upload")) {
            const std::string name = json::parse(request.body)["tokens"][0]["recordName"];
            const json token = {{"recordName", name},
                               {"fieldName", "TarnvexFile"},
                               {"url", server.origin() + "/upload/" + std::to_string(nextId)}};
            reply.body = json{{"tokens", json::array({token})}}.dump();
        } else if (path.rfind("/upload/", 0) == 0) {
            if (failUploadWith != 0) {
                reply.status = failUploadWith;
                reply.reason = "Failed";
                reply.body = "upload refused";
                failUploadWith = 0;
                return reply;
            }
            const std::string receipt = "receipt-" + std::to_string(nextId++);
            pending[receipt] = request.body;
            reply.body = json{{"singleFile", {{"fileChecksum", "sum" + std::to_string(request.body.size())},
                                              {"size", request.body.size()},
                                              {"receipt", receipt}}}}
                             .dump();
        } else if (path.rfind("/download/", 0) == 0) {
            const std::string name = decode(path.substr(10));
            const auto found = records.find(name);
            if (failDownloadWith != 0 || found == records.end()) {
                reply.status = failDownloadWith != 0 ? failDownloadWith : 404;
                reply.reason = "Failed";
                reply.body = "no such asset";
                failDownloadWith = 0;
            } else {
                reply.body = found->second.bytes;
            }
        } else if (ends("/users/caller")) {
            reply.body = R"({"userRecordName":"_u42","email":"ada@example.org",
                             "nameComponents":{"givenName":"Ada","familyName":"Byron"}})";
        } else if (ends("/users/current")) {
            reply.status = 421;
            reply.body = R"({"redirectURL":"https://sign.in/page"})";
        } else {
            reply.status = 404;
            reply.body = "unknown";
        }
        return reply;
    }

private:
    static std::string decode(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    static std::string encode(const std::string& text) {
        std::ostringstream out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '.' || c == '-')
                out << c;
            else
                out << '%' << std::hex << std::uppercase << (c < 16 ? "0" : "") << int(c) << std::dec;
        }
        return out.str();
    }

    json recordJson(const std::string& name) const {
        const auto found = records.find(name);
        if (found == records.end())
            return {{"recordName", name}, {"serverErrorCode", "NOT_FOUND"}, {"reason", "Record not found"}};
        json record = {{"recordName", name},
                       {"recordType", "OvelinRecord"},
                       {"recordChangeTag", found->second.tag},
                       {"modified", {{"timestamp", 1000 + std::stoi(found->second.tag.substr(1))}}}};
        if (!found->second.asset.is_null()) {
            json value = found->second.asset;
            value["downloadURL"] = server.origin() + "/download/" + encode(name);
            record["fields"] = {{"TarnvexFile", {{"value", value}}}};
        }
        return record;
    }

    json modify(const json& body) {
        json out = json::array();
        if (!body["operations"].is_array())
            return {{"records", out}};
        for (const json& operation : body["operations"]) {
            const std::string type = operation["operationType"];
            const std::string name = operation["record"]["recordName"];
            if (type == "create") {
                if (records.count(name)) {
                    out.push_back({{"recordName", name}, {"serverErrorCode", "EXISTS"}});
                    continue;
                }
                records[name] = Record{"t" + std::to_string(++tagCounter), nullptr, {}};
            } else if (type == "forceUpdate") {
                Record& record = records[name];
                if (operation["record"]["recordChangeTag"] != record.tag) {
                    out.push_back({{"recordName", name}, {"serverErrorCode", "CONFLICT"}});
                    continue;
                }
                const json asset = operation["record"]["fields"]["TarnvexFile"]["value"];
                record.asset = asset.is_null() ? json() : json{{"fileChecksum", asset["fileChecksum"]},
                                                               {"size", asset["size"]}};
                record.bytes = asset.is_null() ? std::string() : pending[asset["receipt"].get<std::string>()];
                record.tag = "t" + std::to_string(++tagCounter);
            } else if (type == "forceDelete") {
                records.erase(name);
                out.push_back({{"recordName", name}, {"deleted", true}});
                continue;
            }
            out.push_back(recordJson(name));
        }
        return {{"records", out}};
    }

    Test::TestHttpServer& server;
    std::mutex mutex;
    std::map<std::string, std::string> pending;
    int nextId = 1;
    int tagCounter = 0;
};

class ICloudAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("icloud-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        Config::instance().setSetting(CloudSettings::kCloudKitUrl, server.origin());
        Config::instance().setSetting(CloudSettings::kCloudKitApiToken, kApiToken);
        Config::instance().setSetting(CloudSettings::kCloudKitContainer, kContainer);
        AuthInfo info;
        info.icloud = ICloudAuth(kApiToken, kContainer, secure_string("web+token/1="));
        authManager().setAuthInfo(id, info);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Ovelin::Test::TestHttpServer server;
    FakeCloudKit cloud{server};
    AuthID id{3, "_u42"};
    std::filesystem::path dir;
};

TEST_F(ICloudAdaptorTest, FilesGoUpAndComeBackThroughRecords) {
    ICloudAdaptor adaptor(id, "");
    const std::string local = write("vault.sync", std::string("sync\0file", 9));

    // A new name: look-up, creation, upload address, bytes, record update.
    const json first = json::parse(adaptor.upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(first["name"], "/vault.ovelindbsync");
    EXPECT_EQ(first["size"], 9);
    EXPECT_TRUE(first.contains("revision"));
    EXPECT_EQ(cloud.records["/vault.ovelindbsync"].bytes, std::string("sync\0file", 9));
    ASSERT_EQ(cloud.paths.size(), 5u) << json(cloud.paths).dump();

    // The name exists now: no creation, the update carries the current change tag.
    write("vault.sync", "second version");
    const json second = json::parse(adaptor.upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(second["size"], 14);
    EXPECT_NE(second["revision"], first["revision"]);
    EXPECT_EQ(cloud.paths.size(), 9u);

    const std::string target = (dir / "copy").string();
    const json downloaded = json::parse(adaptor.download("/vault.ovelindbsync", target));
    EXPECT_EQ(downloaded["result"], true);
    EXPECT_EQ(downloaded["revision"], second["revision"]);
    EXPECT_EQ(read(target), "second version");

    // Every record request carried the account's tokens, "+" encoded.
    for (const std::string& token : cloud.webTokens)
        EXPECT_EQ(token.rfind("ckWebAuthToken=web%2Btoken", 0), 0u) << token;

    EXPECT_EQ(json::parse(adaptor.deleteFile("/vault.ovelindbsync")), json({{"name", "/vault.ovelindbsync"}}));
    EXPECT_EQ(json::parse(adaptor.getFileMeta("/vault.ovelindbsync"))["error_code"], 404);
    EXPECT_EQ(adaptor.createFolder("x"), "");
    EXPECT_EQ(adaptor.getFolderMeta("x"), "");
}

TEST_F(ICloudAdaptorTest, FailuresNeverLoseTheCloudCopyOrPassAsSuccess) {
    ICloudAdaptor adaptor(id, "");
    const std::string local = write("a.sync", "original");
    ASSERT_FALSE(json::parse(adaptor.upload(local, "/a")).contains("error_code"));

    // The bytes were refused: the record keeps its asset.
    write("a.sync", "newer");
    cloud.failUploadWith = 500;
    const json refused = json::parse(adaptor.upload(local, "/a"));
    EXPECT_EQ(refused["error_code"], 500);
    EXPECT_EQ(refused["error_state"], 8);
    EXPECT_EQ(cloud.records["/a"].bytes, "original");

    // A missing local file sends nothing.
    const std::size_t before = cloud.paths.size();
    const json missing = json::parse(adaptor.upload((dir / "nothing").string(), "/a"));
    EXPECT_EQ(missing, json({{"error_code", -988},
                             {"error_string", "Local File does not exists."},
                             {"sync_error_code_new", 308988},
                             {"error_state", 8}}));
    EXPECT_EQ(cloud.paths.size(), before);

    // A name without a record; an asset download the service refuses leaves no file behind.
    const std::string target = (dir / "out").string();
    EXPECT_EQ(json::parse(adaptor.download("/none", target))["error_code"], 404);
    cloud.failDownloadWith = 403;
    const json denied = json::parse(adaptor.download("/a", target));
    EXPECT_EQ(denied["error_code"], 403);
    EXPECT_EQ(denied["error_state"], 7);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(json::parse(adaptor.download("/a", target))["result"], true);
    EXPECT_EQ(read(target), "original");
}

TEST_F(ICloudAdaptorTest, RenewedWebTokensAreKeptForTheNextRequest) {
    ICloudAdaptor adaptor(id, "");
    ASSERT_FALSE(json::parse(adaptor.upload(write("t", "x"), "/t")).contains("error_code"));

    cloud.renewToken = "renewed-1";
    adaptor.deleteFile("/t"); // a deletion hands the renewed token on
    cloud.renewToken.clear();
    adaptor.getFileMeta("/t");
    EXPECT_EQ(cloud.webTokens.back(), "ckWebAuthToken=renewed-1");
    EXPECT_EQ(authManager().getICloudAuth(id).webAuthToken, secure_string("renewed-1"));

    // clearAll deletes what the query lists and still answers false.
    adaptor.upload(write("u", "1"), "/u");
    adaptor.upload(write("v", "2"), "/v");
    EXPECT_FALSE(adaptor.clearAllDataFromAdaptor());
    EXPECT_TRUE(cloud.records.empty());
}

TEST_F(ICloudAdaptorTest, SignInCompletion) {
    struct Case {
        const char* name;
        std::string url;
        std::string error;
    };
    const Case failures[] = {
        {"no address", "", "Empty token/container/authresultUrl sent"},
        {"no token", "https://cb.example/done?other=1", "webAuthToken not available in query"},
        {"empty token", "https://cb.example/done?ckWebAuthToken=", "webAuthToken not available in query"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        const secure_json result = ICloudAdaptor::prepareUserInformation({{"auth_result_url", c.url.c_str()}});
        EXPECT_EQ(result["error"], secure_string(c.error.c_str()));
        EXPECT_EQ(result["error_code"], -983);
        EXPECT_EQ(result["result"], false);
    }

    const secure_json done = ICloudAdaptor::prepareUserInformation(
        {{"auth_result_url", "https://cb.example/done?ckWebAuthToken=abc%2Bdef&x=1"}});
    EXPECT_EQ(done["result"], true);
    EXPECT_EQ(done["cloud_id"], 3);
    EXPECT_EQ(done["user_info"]["username"], "Ada Byron");
    EXPECT_EQ(done["user_info"]["email"], "ada@example.org");
    EXPECT_EQ(done["user_info"]["user_id"], "_u42");
    EXPECT_EQ(done["auth_info"]["webAuthToken"], "abc+def");
    EXPECT_EQ(done["auth_info"]["cloud_container"], kContainer);

    // The sign-in page: a 421 with a redirect address is the normal answer.
    const secure_json link = ICloudDriveSDK::authLink(getOAuthClientInfo(3, "Ovelin"));
    EXPECT_EQ(link["success"], true);
    EXPECT_EQ(link["auth_url"], "https://sign.in/page");
    EXPECT_EQ(link["error_code"], 421);
    EXPECT_TRUE(ICloudDriveSDK::authLink(OAuthClientInfo{}).is_string());
}

} // namespace
} // namespace Ovelin
