#include "account/AccountServerApiHandler.h"
#include "account/OvelinServerSDK.h"

#include "commands/Core.h"
#include "core/tests/support/FakeAccountServer.h"
#include "foundation/AccountServer.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <deque>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::FakeAccountServer;

constexpr const char* kBase = "https://accounts.example.test/";

class AccountServerTest : public ::testing::Test {
protected:
    CommandHarness h;
    FakeAccountServer server;

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        setAccountServerBaseUrl(kBase);
        api().setTransport([this](const HttpRequest& request) { return server(request); });
        api().resetClient();
        authManager().clear();
    }
    void TearDown() override {
        api().setTransport(nullptr);
        api().resetClient();
        authManager().clear();
        AccountStatus::setRecord(nlohmann::json::object());
        setAccountServerBaseUrl("");
    }

    static AccountServerApiHandler& api() { return accountServerApi(); }
    static SecureSettings& settings() { return SecureSettings::instance(); }

    static std::string tokenAnswer(const char* access) {
        return nlohmann::json{{"error", false},
                              {"token",
                               {{"access_token", access},
                                {"refresh_token", "refresh-1"},
                                {"expires_in", static_cast<std::int64_t>(currentTimeSeconds()) + 3600}}}}
            .dump();
    }
};

TEST_F(AccountServerTest, AnswersAreJudgedIntoTheCoreShape) {
    struct Case {
        int status;
        const char* body;
        nlohmann::json expected;
    };
    const std::vector<Case> cases = {
        {200, "", nlohmann::json::object()},
        {200, "not json", {{"success", false}}},
        {200,
         R"({"error":true,"code":"query_blocked"})",
         {{"description", ""}, {"success", false}, {"error_code", -1895}, {"block_interval_minutes", 1}}},
        {200,
         R"({"error":true,"code":"team_account_not_found","team_name":"Corp"})",
         {{"description", ""},
          {"success", false},
          {"error_code", -1881},
          {"team_name", "Corp"},
          {"team_slug", ""}}},
        {200,
         R"({"error":true,"code":"something_new","description":"d"})",
         {{"description", "d"}, {"success", false}, {"error_code", -1899}}},
        {200, R"({"error":true})", {{"error", true}, {"success", false}}},
        {200, R"({"error":false,"value":3})", {{"error", false}, {"value", 3}, {"success", true}}},
        {200, R"({"value":3})", {{"value", 3}, {"success", true}}},
        {404, "gone", {{"server_type", 2}, {"error_code", 404}, {"description", "gone"}, {"success", false}}},
        {28,
         "timeout",
         {{"server_type", 2}, {"error_code", 28}, {"description", "timeout"}, {"success", false}}},
    };
    for (const auto& c : cases) {
        server.answers.push_back(HttpResponse(c.status, c.body));
        EXPECT_EQ(api().fetchServerTime(), c.expected) << c.status << " " << c.body;
    }
    EXPECT_EQ(server.requests.back().getUrl(), std::string(kBase) + "ovelin/server/time/");
    EXPECT_TRUE(server.requests.back().getHeaders().empty())
        << "the server time query sends no header at all";
}

TEST_F(AccountServerTest, SignInStoresTheAccountAndAuthenticatesLaterRequests) {
    // Without an account the account actions are refused and nothing is sent.
    EXPECT_EQ(h.send("account", "get_account_details")["success"], false);
    EXPECT_TRUE(server.requests.empty());

    server.answers.push_back(HttpResponse(200, R"({"error":false})"));
    ASSERT_EQ(
        h.send("account", "sign_in", {{"email", "me@example.com"}, {"team_slug", "own-slug"}})["success"],
        true);
    EXPECT_EQ(server.requests.back().getUrl(), std::string(kBase) + "api/v1/user/signin/");
    EXPECT_EQ(server.lastBody()["team_slug"], "own-slug");
    EXPECT_EQ(server.lastBody()["email"], "me@example.com");

    // The organisation's team id wins over the slug of the request.
    AccountStatus::setRecord({{"provider", {{"team_id", "corp"}}}});
    server.answers.push_back(HttpResponse(200, tokenAnswer("access-1")));
    ASSERT_EQ(h.send("account", "verify_otp",
                     {{"email", "me@example.com"}, {"otp", "123456"}, {"team_slug", "x"}})["success"],
              true);
    EXPECT_EQ(server.lastBody()["team_slug"], "corp");
    EXPECT_FALSE(server.lastBody().contains("change_email"));
    EXPECT_EQ(settings().getValueForKey("ACCOUNT_EMAIL", ""), "me@example.com");
    EXPECT_NE(std::string(settings().getSecureValueForKey(AuthManager::kAccountAuthInfoKey, "").c_str())
                  .find("access-1"),
              std::string::npos);
    EXPECT_EQ(h.send("account", "get_registered_email")["registered_email"], "me@example.com");

    server.answers.push_back(HttpResponse(200, R"({"email":"me@example.com"})"));
    const auto details = h.send("account", "get_account_details");
    EXPECT_EQ(details["success"], true);
    EXPECT_EQ(server.requests.back().getUrl(), std::string(kBase) + "gdpr/verify/user/account/details/");
    EXPECT_EQ(server.requests.back().getHeaders().at("Authorization"), "Bearer access-1");
}

TEST_F(AccountServerTest, SignInFailuresKeepWhatTheyMust) {
    // A code that does not verify changes nothing.
    server.answers.push_back(HttpResponse(200, R"({"error":true,"code":"otp_invalid"})"));
    EXPECT_EQ(h.send("account", "verify_otp", {{"email", "me@example.com"}})["error_code"], -1894);
    EXPECT_EQ(settings().getValueForKey("ACCOUNT_EMAIL", ""), "");

    // A hub sign-in that the answer cannot serve: e-mail and tokens stay, the command fails.
    server.answers.push_back(HttpResponse(200, tokenAnswer("access-2")));
    const auto reply =
        h.send("account", "verify_otp", {{"email", "me@example.com"}, {"hub_auth_required", true}});
    EXPECT_EQ(reply["error_code"], -1886);
    EXPECT_EQ(reply["error"], "Ovelin hub is not configured!");
    EXPECT_TRUE(api().hasClient());

    // Changing the e-mail keeps the previous auth information aside.
    server.answers.push_back(HttpResponse(200, tokenAnswer("access-3")));
    ASSERT_EQ(h.send("account", "sign_in_with_google",
                     {{"email", "new@example.com"}, {"userid", "g1"}, {"change_email", true}})["success"],
              true);
    const std::string previous(settings().getSecureValueForKey("ACCOUNT_AUTH_FOR_CHANGE_EMAIL", "").c_str());
    EXPECT_NE(previous.find("access-2"), std::string::npos);
    EXPECT_FALSE(server.lastBody().contains("change_email"));
}

TEST_F(AccountServerTest, LegacyTokenIsExchangedOnce) {
    settings().setSecureValueForKey("ACCOUNT_AUTH_TOKEN", secure_string("legacy-token"));
    AccountStatus::setRecord({{"profile", {{"email", "me@example.com"}}}});

    server.answers.push_back(HttpResponse(401, "refused"));
    EXPECT_FALSE(api().ensureOAuthTokensMigrated());
    EXPECT_EQ(server.requests.back().getHeaders().at("Authorization"), "Token legacy-token");
    EXPECT_TRUE(settings().getSecureValueForKey("ACCOUNT_AUTH_TOKEN", "").empty())
        << "a refused token is dropped";
    EXPECT_TRUE(api().ensureOAuthTokensMigrated()) << "nothing left to exchange";
    EXPECT_EQ(server.requests.size(), 1u);

    settings().setSecureValueForKey("ACCOUNT_AUTH_TOKEN", secure_string("legacy-token"));
    server.answers.push_back(HttpResponse(200, tokenAnswer("access-4")));
    EXPECT_TRUE(api().ensureOAuthTokensMigrated());
    EXPECT_TRUE(settings().getSecureValueForKey("ACCOUNT_AUTH_TOKEN", "").empty());
    EXPECT_TRUE(api().hasClient());
    EXPECT_TRUE(api().ensureOAuthTokensMigrated());
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST_F(AccountServerTest, TeamMemberAnswersAndRequestAddresses) {
    AccountStatus::setRecord({{"profile", {{"email", "me@example.com"}}}});
    server.answers.push_back(HttpResponse(200, tokenAnswer("access-5")));
    ASSERT_EQ(h.send("account", "sign_in_with_apple", {{"email", "me@example.com"}})["success"], true);
    EXPECT_FALSE(server.lastBody().contains("team_slug"));

    server.answers.push_back(HttpResponse(
        200,
        R"({"data":[{"user_email":"ME@example.com","user_name":"Me"},{"user_email":"ann@example.com","user_name":"Ann"}]})"));
    EXPECT_EQ(api().searchTeamMembers("a"),
              nlohmann::json(
                  {{"users", {{{"displayName", "Ann"}, {"mail", "ann@example.com"}}}}, {"success", true}}));
    server.answers.push_back(HttpResponse(200, R"({"error":true,"code":"member_not_found"})"));
    EXPECT_EQ(api().searchTeamMembers("zz"),
              nlohmann::json({{"users", nlohmann::json::array()}, {"success", true}}));

    server.answers.push_back(
        HttpResponse(200, R"({"code":"success","inactive_user":[],"user_not_found":["x"]})"));
    EXPECT_EQ(api().validateTeamEmails({"x@example.com"})["success"], false);
    server.answers.push_back(HttpResponse(200, R"({"code":"team_not_active"})"));
    EXPECT_EQ(api().validateTeamEmails({"x@example.com"})["error_code"], -1848);

    // Builders join base and path as they stand.
    server.answers.push_back(HttpResponse(200, "{}"));
    api().fetchSettings();
    // The URL builder's canonical form of the joined text.
    EXPECT_EQ(server.requests.back().getUrl(), std::string(kBase) + "ovelin/settings/");
    server.answers.push_back(HttpResponse(200, "{}"));
    api().fetchPasswordRule();
    EXPECT_EQ(server.requests.back().getUrl(), std::string(kBase) + "api/v1/policy/password/rule/");
    server.answers.push_back(HttpResponse(200, "{}"));
    api().fetchMemberEmails({"b", "a"});
    EXPECT_EQ(server.lastBody()["members"], nlohmann::json({"a", "b"}));
    EXPECT_EQ(server.lastBody()["team"], "");

    // Without an account the authenticated operations send nothing.
    api().resetClient();
    const auto sent = server.requests.size();
    EXPECT_THROW(api().fetchSettings(), std::bad_optional_access);
    EXPECT_EQ(server.requests.size(), sent);
}

} // namespace
} // namespace Ovelin
