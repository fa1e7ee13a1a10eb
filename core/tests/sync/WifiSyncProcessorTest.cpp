// The Wi-Fi sync vault lists: the vaults this device serves or syncs as a
// client, and a server's vault list fetched over HTTPS on the loopback.
#include "core/tests/support/RegisteredVault.h"
#include "core/tests/support/TestHttpServer.h"
#include "support/RemoteTestSupport.h"

#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "foundation/Config.h"
#include "security/SecureSettings.h"
#include "sync/adaptor/WebDAVServices.h"
#include "sync/adaptor/WifiSyncProcessor.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using nlohmann::json;
using namespace Ovelin;
using Ovelin::Test::TestHttpServer;
using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;
using OvelinTest::TempFolder;

// Basic credentials of the shared vault-list login.
constexpr const char* kListLogin =
    "Basic b3ZlbGluX3Bhc3N3b3JkX21hbmFnZXJfZ2V0ZmlsZTprZXN0cm9fd2luZG1pbGxfbGFudGVybg==";

const json kDocument = {
    {"list", {{{"vault_uuid", "v-1"}, {"vault_icon", "vault/v3"}, {"vault_icon_base64", ""}}}},
    {"pinned_cert_hash", "sha256//abc="},
    {"wifisync_server_uuid", "srv-9"}};

// A server that answers its vault list with `body` (status 200) to the right login.
class ListServer {
public:
    ListServer(const std::string& certs, int status, std::string body) : server(made(certs)) {
        server.setHandler([status, body](const TestRequest& r) -> TestReply {
            if (r.header("Authorization") != kListLogin)
                return {401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"list\""}}, ""};
            if (r.method != "GET" || r.target != "/vaultsinfo.json")
                return {404, "Not Found", {}, ""};
            return {status, "OK", {}, body};
        });
    }
    static const std::string& made(const std::string& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }
    // The address as the desktop sends it: no scheme.
    std::string listAddress() const { return host() + "/vaultsinfo.json"; }
    std::string host() const { return server.origin().substr(std::string("https://").size()); }
    TestHttpServer server;
};

json serverFile(const json& urls) {
    return json::parse(
        WifiSyncProcessor::processCommand("server_synced_vaults_file", {{"wifisync_url", urls}}));
}

TEST(WifiSyncListTest, FirstAnsweringServerProvidesTheList) {
    TempFolder certs;
    ListServer refusing(certs.path() + "a", 403, "");
    ListServer good(certs.path() + "b", 200, kDocument.dump());
    // The first server refuses the request (it wants another login); the second answers.
    refusing.server.setHandler([](const TestRequest&) { return TestReply{401, "Unauthorized", {}, ""}; });

    EXPECT_EQ(serverFile(json::array({refusing.listAddress(), good.listAddress()})),
              json({{"wifisyncserver_address", good.host()}, {"data", kDocument}, {"success", true}}));
    ASSERT_EQ(good.server.requests().size(), 1u);
    EXPECT_EQ(good.server.requests()[0].header("Cookie"), "WebDAVClient=TRUE");

    // One address as a text; one with its scheme already.
    EXPECT_EQ(serverFile(good.listAddress())["wifisyncserver_address"], good.host());
    EXPECT_EQ(serverFile(good.server.origin() + "/vaultsinfo.json")["wifisyncserver_address"], good.host());

    ListServer empty(certs.path() + "c", 200, R"({"list":[]})");
    EXPECT_EQ(serverFile(empty.listAddress()), json({{"wifisyncserver_address", empty.host()},
                                                     {"data", {{"list", json::array()}}},
                                                     {"success", true}}));
}

TEST(WifiSyncListTest, AnswersThatAreNoListEndTheSearch) {
    TempFolder certs;
    ListServer good(certs.path() + "g", 200, kDocument.dump());
    for (const char* body : {"[1,2]", "<html>not json</html>", R"({"vaults":[]})"}) {
        SCOPED_TRACE(body);
        ListServer odd(certs.path() + "o", 200, body);
        EXPECT_EQ(serverFile(json::array({odd.listAddress(), good.listAddress()})),
                  json({{"success", false}}));
    }
    EXPECT_TRUE(good.server.requests().empty());
}

TEST(WifiSyncListTest, NothingToAskOrNobodyAnswers) {
    EXPECT_EQ(serverFile(json::array()), json({{"success", false}}));
    EXPECT_EQ(serverFile(json::array({"127.0.0.1:1/vaultsinfo.json"})), json({{"success", false}}));
    EXPECT_EQ(serverFile(42), json({{"success", false}}));
    EXPECT_EQ(WifiSyncProcessor::processCommand("server_synced_vaults_file", json::object()),
              R"({"success":false})");
    EXPECT_EQ(WifiSyncProcessor::processCommand("server_synced_vaults_file", json::array()),
              R"({"success":false})");
    EXPECT_THROW(serverFile(json::array({"127.0.0.1:1/vaultsinfo.json", 7})), json::type_error);
    EXPECT_EQ(WifiSyncProcessor::processCommand("Server_Synced_Vaults", json::object()), "null");

    std::vector<std::string> addresses = {"10.0.0.5:8443/vaultsinfo.json", "http://10.0.0.6/vaultsinfo.json"};
    WifiSyncProcessor::completeServerAddresses(addresses);
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://10.0.0.5:8443/vaultsinfo.json",
                                                   "http://10.0.0.6/vaultsinfo.json"}));
}

class WifiSyncVaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() / ("ovelin-wifisync-" + generateUuid());
        std::filesystem::create_directories(m_root);
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
        Config::instance().setRootPath(m_root.string() + "/");
        TeamManager::instance().clear();
        ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
        installWebDAVServices(Core::instance());
        primary = Ovelin::testing::makeRegisteredVault("primary", "local");
        served = Ovelin::testing::makeRegisteredVault(kServed, "local");
        client = Ovelin::testing::makeRegisteredVault(kClient, "local");
    }
    void TearDown() override {
        TeamManager::instance().clear();
        primary.reset();
        served.reset();
        client.reset();
        SecureSettings::instance().close();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    static json command(const std::string& action, const json& data = json::object()) {
        return json::parse(CommandProcessor::processCommand(
            json{{"type", "wifisyncserver_type"}, {"action", action}, {"data", data}}.dump()));
    }

    static constexpr const char* kServed = "5e0c1d2a-3b4c-4d5e-8f60-718293a4b5c6";
    static constexpr const char* kClient = "6f1d2e3b-4c5d-4e6f-9071-8293a4b5c6d7";
    std::filesystem::path m_root;
    std::shared_ptr<Vault> primary, served, client;
};

TEST_F(WifiSyncVaultsTest, ListsFollowEachVaultsSyncSetting) {
    EXPECT_EQ(command("server_synced_vaults"), json({{"vaultList", json::array()}}));
    EXPECT_EQ(command("client_synced_vaults_user_info"), json({{"userInfoList", json::array()}}));

    auto& settings = SecureSettings::instance();
    ASSERT_TRUE(settings.setIntValueForKey("sync_enabled", 10, kServed, "local"));
    ASSERT_TRUE(settings.setIntValueForKey("sync_enabled", 14, kClient, "local"));
    ASSERT_TRUE(settings.setIntValueForKey("sync_enabled", 9, "primary", "local"));
    EXPECT_EQ(command("server_synced_vaults"), json({{"vaultList", {kServed}}}));
    // Nothing stored yet for the client vault: an empty object.
    EXPECT_EQ(command("client_synced_vaults_user_info"),
              json({{"userInfoList", {{{"userAuthInfo", json::object()}, {"vault_uuid", kClient}}}}}));

    const json stored = {{"cloud_id", 14},
                         {"user_info", {{"email", "device"}, {"user_id", "99"}}},
                         {"auth_info", {{"url", "https://10.0.0.5:8443"}, {"username", "device"}}}};
    ASSERT_TRUE(settings.setValueForKey("userinfo", stored.dump(), kClient, "local"));
    EXPECT_EQ(command("client_synced_vaults_user_info"),
              json({{"userInfoList", {{{"userAuthInfo", stored}, {"vault_uuid", kClient}}}}}));

    EXPECT_EQ(
        CommandProcessor::processCommand(R"({"type":"wifisyncserver_type","action":"other","data":{}})"),
        "null");
}

TEST_F(WifiSyncVaultsTest, ServerListIsAskedBeforeAnyVaultExists) {
    TeamManager::instance().clear();
    Core::instance().setAppState(AppState::DATA_DOES_NOT_EXIST);
    TempFolder certs;
    ListServer good(certs.path(), 200, kDocument.dump());
    EXPECT_EQ(command("server_synced_vaults_file", {{"wifisync_url", good.listAddress()}})["success"], true);
}

} // namespace
