#pragma once

#include "core/tests/support/PlatformServicesStub.h"
#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "support/RemoteTestSupport.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OvelinTest {

// A data root with open secure settings and a loopback HTTP server that
// stands in for an OAuth cloud: every service address of the cloud settings
// points at it. Tests answer requests by "METHOD /path" (the query is cut
// off) and read back what the client sent.
class OAuthCloudTestRoot : public ::testing::Test {
protected:
    using Route = std::function<Ovelin::Test::TestReply(const Ovelin::Test::TestRequest&)>;

    void SetUp() override {
        const std::string base = folder.path();
        nlohmann::json config = {{"root_path", base},
                                 {"asset_path", base + "assets/"},
                                 {"temp_path", base + "tmp/"},
                                 {"device_name", "Test Device"}};
        const std::string origin = server.origin();
        for (const auto& [key, path] : cloudAddresses())
            config[key] = origin + path;
        config["oauth_redirect_url"] = "https://redirect.test";
        Ovelin::Config::instance().init(config);
        Ovelin::PlatformUtils::setServices(&host);
        ASSERT_TRUE(Ovelin::SecureSettings::instance().openOrCreate(nullptr));
        Ovelin::authManager().clear();
        server.setHandler([this](const Ovelin::Test::TestRequest& request) {
            const std::string key = request.method + " " + request.target.substr(0, request.target.find('?'));
            auto route = routes.find(key);
            if (route == routes.end())
                return Ovelin::Test::TestReply{404, "Not Found", {}, R"({"error_summary":"no route"})"};
            return route->second(request);
        });
    }

    void TearDown() override {
        Ovelin::authManager().clear();
        Ovelin::SecureSettings::instance().close();
        Ovelin::PlatformUtils::setServices(nullptr);
        Ovelin::Config::instance().init(nlohmann::json::object());
    }

    // Stores the account's tokens and its vault's user information
    // ("vault-1", team "local"); the access token expires in `lifetime` seconds.
    Ovelin::AuthID storeAccount(int remoteID, const std::string& email, std::int64_t lifetime,
                                const nlohmann::json& extraAuthInfo = nlohmann::json::object()) {
        const Ovelin::AuthID id(email, remoteID, "");
        Ovelin::AuthInfo info;
        info.oauth.accessToken = "access-1";
        info.oauth.refreshToken = "refresh-1";
        info.oauth.epochExpiresIn =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(Ovelin::currentTimeSeconds()) + lifetime);
        Ovelin::authManager().setAuthInfo(id, info);
        nlohmann::json authInfo = {{"access_token", "access-1"},
                                   {"refresh_token", "refresh-1"},
                                   {"epoch_expires_in", info.oauth.epochExpiresIn}};
        authInfo.update(extraAuthInfo);
        const nlohmann::json userInfo = {
            {"cloud_id", remoteID}, {"user_info", {{"email", email}}}, {"auth_info", authInfo}};
        EXPECT_TRUE(Ovelin::SyncInfoHandler::setVaultUserInfo(Ovelin::JsonUtils::toSecureJson(userInfo),
                                                              "vault-1", "local"));
        return id;
    }

    static nlohmann::json storedUserInfo() {
        return Ovelin::JsonUtils::toPlainJson(Ovelin::SyncInfoHandler::getVaultUserInfo("vault-1", "local"));
    }

    // Requests whose "METHOD /path" equals key, in arrival order.
    std::vector<Ovelin::Test::TestRequest> requestsTo(const std::string& key) const {
        std::vector<Ovelin::Test::TestRequest> found;
        for (const auto& request : server.requests()) {
            if (request.method + " " + request.target.substr(0, request.target.find('?')) == key)
                found.push_back(request);
        }
        return found;
    }

    static Route answer(int status, const std::string& body, const Ovelin::Test::HeaderList& headers = {}) {
        return [=](const Ovelin::Test::TestRequest&) {
            return Ovelin::Test::TestReply{status, status < 400 ? "OK" : "Error", headers, body};
        };
    }

    static nlohmann::json parsed(const std::string& text) { return nlohmann::json::parse(text); }

    // Cloud setting keys and the paths under the loopback origin they get.
    static std::map<std::string, std::string> cloudAddresses() {
        return {{"dropbox_api_url", "/2/"},
                {"dropbox_content_url", "/content/2/"},
                {"dropbox_auth_url", "/oauth2/authorize"},
                {"box_api_url", "/2.0/"},
                {"box_upload_url", "/upload/api/2.0/"},
                {"box_auth_url", "/api/oauth2/authorize"},
                {"box_token_url", "/oauth2/token"}};
    }

    TempFolder folder;
    Ovelin::Test::TestHttpServer server;
    Ovelin::testing::PlatformServicesStub host;
    std::map<std::string, Route> routes;
};

} // namespace OvelinTest
