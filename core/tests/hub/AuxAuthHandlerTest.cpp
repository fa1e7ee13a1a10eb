#include "hub/AuxAuthHandler.h"
#include "foundation/CommandException.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxServices.h"
#include "support/HubTestSupport.h"
#include "utils/TimerRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Ovelin {
namespace {

using testing::kEmail;
using testing::kHubUrl;
using json = nlohmann::json;

class AuxAuthHandlerTest : public testing::HubTest {
protected:
    AuxAuthHandler handler{services, AuthID(kAuxServerRemoteId, kEmail), kHubUrl, "hub-1"};

    HubRequestContext context() { return AuxServices::setupCertificatePin(); }

    static std::int32_t codeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const CommandException& e) {
            return e.getErrorCode();
        }
        ADD_FAILURE() << "expected a CommandException";
        return 0;
    }
};

TEST_F(AuxAuthHandlerTest, SignInExchangesTheCodeOnceAndStoresTheTokens) {
    storeSignInCode(clock + 300);
    services.setAuthRequired(true);
    json answer = tokenAnswer(clock + 3600);
    hub.answer(answer);

    EXPECT_EQ(handler.createTokens(context()), (json{{"success", true}}));

    const HttpRequest sent = hub.last();
    EXPECT_EQ(sent.getUrl(), std::string(kHubUrl) + "api/v1/auth/token/");
    EXPECT_EQ(sent.getMethod(), HttpMethod::POST);
    EXPECT_EQ(sent.getHeaders().at("Authorization"), "Bearer code-1");
    EXPECT_EQ(sent.getHeaders().at("Content-Type"), "application/json");
    EXPECT_EQ(sent.getPinnedPublicKey(), "sha256//abc=");
    const json body = hub.lastBody();
    EXPECT_EQ(body["team_slug"], "acme");
    EXPECT_TRUE(body.contains("device") && body.contains("software"));
    EXPECT_EQ(sent.getBody().find(' '), std::string::npos) << "bodies are sent compactly";

    // The code is spent; the tokens live in memory and in the settings.
    EXPECT_EQ(stored(AuxAuthHandler::kJwtTokenKey), "<none>");
    const json record = json::parse(stored(AuxAuthHandler::kAuthTokenKey));
    EXPECT_EQ(record["access"], "access-2");
    EXPECT_EQ(record["refresh_expires_at"], clock + 3600 + 86400);
    EXPECT_EQ(record["hub_version"], "1.02") << "a hub that sends no version counts as 1.02";
    const auto tokens = authManager().auxTokens(handler.authID());
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->access, "access-2");
    EXPECT_FALSE(services.isAuthRequired());
    EXPECT_EQ(AuxServices::hubVersion(), "1.02");
}

TEST_F(AuxAuthHandlerTest, SignInFailuresKeepTheCodeAndSayWhy) {
    struct Case {
        const char* label;
        std::string code; // stored sign-in code text; empty: none
        int status;
        json answer;
        std::int32_t expectedCode;
        std::string expectedMessage;
    };
    const std::string code = json{{"access", "code-1"}, {"expires_at", clock + 300}}.dump();
    json incomplete = tokenAnswer(clock + 3600);
    incomplete.erase("refresh");
    json flagged = tokenAnswer(clock + 3600);
    flagged["error"] = true;
    flagged["description"] = "revoked";
    const std::vector<Case> cases = {
        {"no code", "", 200, json(), -1, "JWT code received from server is empty."},
        {"code without access", R"({"expires_at": 1})", 200, json(), -1, "JWT Access token is empty."},
        {"server error", code, 502, json("bad gateway"), 502, "\"bad gateway\""},
        {"hub refuses", code, 200, json{{"code", "denied"}, {"error", "nope"}}, -1500, "nope"},
        {"hub refuses without a text", code, 200, json{{"code", "denied"}, {"error", true}}, -1500, ""},
        {"incomplete tokens", code, 200, incomplete, -1, "Invalid Auth Json."},
        {"error flag", code, 200, flagged, -1, "revoked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SecureSettings::instance().removeValueForKey(AuxAuthHandler::kJwtTokenKey);
        if (!c.code.empty())
            SecureSettings::instance().setSecureValueForKey(AuxAuthHandler::kJwtTokenKey,
                                                            secure_string(c.code.c_str()));
        if (!c.answer.is_null())
            hub.answer(c.status, c.answer.dump());
        try {
            handler.createTokens(context());
            ADD_FAILURE() << "a failed sign-in must throw";
        } catch (const CommandException& e) {
            EXPECT_EQ(e.getErrorCode(), c.expectedCode);
            EXPECT_EQ(e.getMessage(), c.expectedMessage);
        }
        EXPECT_EQ(stored(AuxAuthHandler::kAuthTokenKey), "<none>");
        if (!c.code.empty())
            EXPECT_NE(stored(AuxAuthHandler::kJwtTokenKey), "<none>")
                << "only a successful exchange spends the code";
        if (c.status >= 400)
            EXPECT_EQ(services.hubConnectionState().code, c.status) << "the transport failure was recorded";
    }
}

TEST_F(AuxAuthHandlerTest, TokensAreRefreshedOnlyWithinThirtySecondsOfExpiry) {
    struct Case {
        std::int64_t expiresIn;
        const char* access;
        bool refreshes;
    };
    const std::vector<Case> cases = {{31, "access-1", false}, {30, "access-1", true}, {3600, "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.expiresIn) + " " + c.access);
        storeTokens(clock + c.expiresIn, clock + 86400, c.access);
        const std::size_t before = hub.count();
        // A refresh may bring an audit-log configuration; without an event
        // worker it has no reader and the request still gets its token.
        json fresh = tokenAnswer(clock + 3600, "access-fresh");
        fresh["audit_logs_config"] = {{"enabled", true}};
        hub.answer(fresh);
        if (c.refreshes) {
            const auto headers = handler.buildAuthHeaders(true, AuxTokenType::Access);
            ASSERT_EQ(hub.count(), before + 1);
            EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/auth/token/refresh/");
            EXPECT_EQ(hub.last().getHeaders().at("Authorization"), "Bearer refresh-1");
            EXPECT_EQ(headers.at("Authorization"), "Bearer access-fresh");
        } else {
            const auto headers = handler.buildAuthHeaders(true, AuxTokenType::Access);
            EXPECT_EQ(hub.count(), before);
            EXPECT_EQ(headers.at("Authorization"), "Bearer access-1");
            hub.clearAnswers();
        }
    }
}

TEST_F(AuxAuthHandlerTest, HeadersWithoutAuthorizationNeverRefresh) {
    const auto headers = handler.buildAuthHeaders(false, AuxTokenType::Secured);
    EXPECT_EQ(headers, (std::unordered_map<std::string, std::string>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(hub.count(), 0u);

    storeTokens(clock + 3600, clock + 86400);
    try {
        handler.buildAuthHeaders(true, AuxTokenType::Secured);
        ADD_FAILURE() << "an empty secured token must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Required token is empty.");
    }
    EXPECT_THROW(handler.buildAuthHeaders(true, static_cast<AuxTokenType>(7)), std::invalid_argument);
}

TEST_F(AuxAuthHandlerTest, SessionValidityHonoursTheMargins) {
    EXPECT_FALSE(AuxAuthHandler::isRefreshTokenValid()) << "nothing stored";
    storeTokens(clock + 3600, clock + 120);
    EXPECT_FALSE(AuxAuthHandler::isRefreshTokenValid());
    storeTokens(clock + 3600, clock + 121);
    EXPECT_TRUE(AuxAuthHandler::isRefreshTokenValid());

    // A sign-in code 30 seconds from expiry can still be exchanged; 29 not.
    SecureSettings::instance().removeValueForKey(AuxAuthHandler::kAuthTokenKey);
    storeSignInCode(clock + 30);
    EXPECT_FALSE(handler.checkAuthRequired());
    EXPECT_TRUE(noticeNames().empty());
    storeSignInCode(clock + 29);
    EXPECT_TRUE(handler.checkAuthRequired());
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"aux_server_auth_required", "hub_connection_failed"}));
    EXPECT_TRUE(services.isAuthRequired());
    EXPECT_EQ(services.hubConnectionState().code, -1884);

    // Refreshable tokens are enough too.
    services.setAuthRequired(false);
    storeTokens(clock, clock + 30);
    EXPECT_FALSE(handler.checkAuthRequired());
}

TEST_F(AuxAuthHandlerTest, AuthRequiredIsAnnouncedOnlyWhenASignInCanHelp) {
    services.setCertNoticeSent(true);
    EXPECT_FALSE(handler.notifyAuthRequired()) << "the certificate, not the sign-in, is the problem";
    EXPECT_TRUE(noticeNames().empty());
    EXPECT_FALSE(services.isAuthRequired());

    services.setCertNoticeSent(false);
    EXPECT_TRUE(handler.notifyAuthRequired());
    EXPECT_TRUE(handler.notifyAuthRequired());
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"aux_server_auth_required", "hub_connection_failed"}))
        << "announced once";

    // A subordinate app leaves the sign-in to the main program.
    services.setAuthRequired(false);
    json config = h.configDictionary();
    config["is_subordinate_app"] = true;
    ASSERT_TRUE(h.core().config().init(config));
    EXPECT_FALSE(handler.notifyAuthRequired());
    EXPECT_TRUE(noticeNames().empty());
    EXPECT_FALSE(services.isAuthRequired());
}

TEST_F(AuxAuthHandlerTest, EnsureAuthTokensSignsInOnlyWithoutStoredTokens) {
    storeTokens(0, 0);
    EXPECT_TRUE(handler.ensureAuthTokens());
    EXPECT_EQ(hub.count(), 0u) << "stored tokens are not examined here";

    SecureSettings::instance().removeValueForKey(AuxAuthHandler::kAuthTokenKey);
    try {
        handler.ensureAuthTokens();
        ADD_FAILURE() << "no code and no tokens must require a sign-in";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.getErrorCode(), -1884);
        EXPECT_EQ(e.getMessage(), "Aux Auth Required.");
    }
    EXPECT_TRUE(services.isAuthRequired());

    storeSignInCode(clock + 300);
    hub.answer(tokenAnswer(clock + 3600));
    EXPECT_TRUE(handler.ensureAuthTokens());
    EXPECT_NE(stored(AuxAuthHandler::kAuthTokenKey), "<none>");
}

TEST_F(AuxAuthHandlerTest, HubAnswersAreReadIntoTheCoreShape) {
    struct Case {
        std::string body;
        json expected;
    };
    const std::vector<Case> cases = {
        {R"({"code":"success","v":1})", {{"code", "success"}, {"v", 1}, {"success", true}}},
        {R"({"code":"already_changed","v":1})",
         {{"code", "already_changed"}, {"v", 1}, {"error_code", -1498}, {"success", false}}},
        {R"({"code":"invalid_email"})",
         {{"code", "invalid_email"}, {"error_code", -1499}, {"success", false}}},
        {R"({"code":"update_failed"})",
         {{"code", "update_failed"}, {"error_code", -1497}, {"success", false}}},
        {R"({"code":"verification_failed"})",
         {{"code", "verification_failed"}, {"error_code", -1496}, {"success", false}}},
        {R"({"code":"whatever"})", {{"code", "whatever"}, {"error_code", -1500}, {"success", false}}},
        {"",
         {{"error_code", -1587}, {"error", "Invalid data received from Ovelin Hub."}, {"success", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handler.parseResponse(HttpResponse(200, c.body)), c.expected) << c.body;
    EXPECT_EQ(services.hubConnectionState().code, -1587);
    EXPECT_THROW(handler.parseResponse(HttpResponse(200, "not json")), json::parse_error);
    EXPECT_THROW(handler.parseResponse(HttpResponse(200, R"({"code": 5})")), json::type_error);
}

TEST_F(AuxAuthHandlerTest, RefusedTokenRechecksThePolicyWhileTheHubIsNamed) {
    bindAccountServer();
    services.initializeServices();
    const auto owned = services.authHandler();
    account.answer(json{{"error", false}});
    EXPECT_EQ(owned->handleErrorCode(401), -1884);
    ASSERT_EQ(account.count(), 1u);
    EXPECT_NE(account.last().getUrl().find("policy/services/check/"), std::string::npos);
    EXPECT_TRUE(services.isAuthRequired()) << "the policy still names the hub: sign in again";

    AccountStatus::setRecord(statusWithHub(json()));
    EXPECT_EQ(owned->handleErrorCode(401), -1886);
    EXPECT_EQ(account.count(), 1u) << "no hub, no policy refresh";

    EXPECT_EQ(handler.handleErrorCode(503), 503);
    EXPECT_EQ(handler.handleErrorCode(28), 28);
}

TEST_F(AuxAuthHandlerTest, CertificateFailuresScheduleOneDelayedNotice) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(handler.handleErrorCode(i % 2 ? 60 : 90), -1880);
    }
    EXPECT_TRUE(services.isCertNoticeSent());
    EXPECT_TRUE(services.isHubAccessDenied());
    EXPECT_TRUE(noticeNames().empty()) << "the notice waits for its timer";
    EXPECT_EQ(timers.fireAll(), (std::vector<std::int32_t>{1})) << "one notice, one second later";
    const std::vector<testing::Notice> notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "invalid_hub_ssl_cert");
    EXPECT_EQ(notices[0].type, "alert");
    EXPECT_EQ(json::parse(notices[0].data),
              (json{{"error", "Invalid SSL Cert Hash"}, {"error_code", -1880}, {"success", false}}));
    EXPECT_EQ(notices[0].vault, "primary");
    EXPECT_EQ(notices[0].team, "local");
}

TEST_F(AuxAuthHandlerTest, UserEmailChangeIsSentWithTheAccessToken) {
    storeTokens(clock + 3600, clock + 86400);
    hub.answer(json{{"code", "already_changed"}});
    const json answer = handler.updateUserEmail("new@acme.test");
    EXPECT_EQ(answer["error_code"], -1498);
    EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/user/update/email/");
    EXPECT_EQ(hub.lastBody(), (json{{"team_slug", "acme"}, {"new_email", "new@acme.test"}}));
    EXPECT_EQ(hub.last().getHeaders().at("Authorization"), "Bearer access-1");
}

TEST_F(AuxAuthHandlerTest, ContextsAreBuiltFromTheStatusOrFromCachedHubData) {
    EXPECT_THROW(
        {
            AccountStatus::setRecord(statusWithHub(json()));
            handler.getHubContext();
        },
        RuntimeError);
    AccountStatus::setRecord(statusWithHub(hubSection()));
    const HubRequestContext fromStatus = handler.getHubContext();
    EXPECT_EQ(fromStatus.serverUrl, kHubUrl);
    EXPECT_EQ(fromStatus.teamId, "acme");
    EXPECT_EQ(fromStatus.serverId, "hub-1");
    EXPECT_EQ(fromStatus.pinnedKey, "sha256//abc=");
    EXPECT_TRUE(fromStatus.userAgent.empty());

    struct Case {
        json value;
        std::string serverUrl;
        bool userAgent;
    };
    const std::vector<Case> cases = {
        {{{"team_id", "t"}, {"server_url", "u/"}}, "", false},
        {json(), "", false},
        {json::object(), "", false},
        {{{"team_id", "t"}, {"server_url", "https://x.ovelin.app/"}, {"server_id", "s"}},
         "https://x.ovelin.app/",
         true},
        {{{"team_id", "t"}, {"server_url", "https://x.ovelin.app"}, {"server_id", "s"}},
         "https://x.ovelin.app",
         false},
        {{{"team_id", "t"}, {"server_url", "https://x.OVELIN.app/"}, {"server_id", "s"}},
         "https://x.OVELIN.app/",
         false},
    };
    for (const Case& c : cases) {
        const HubRequestContext built = AuxAuthHandler::hubContextFromJson(c.value);
        EXPECT_EQ(built.serverUrl, c.serverUrl) << c.value.dump();
        EXPECT_EQ(!built.userAgent.empty(), c.userAgent) << c.value.dump();
        EXPECT_TRUE(built.pinnedKey.empty());
    }
    EXPECT_THROW(
        AuxAuthHandler::hubContextFromJson({{"team_id", 1}, {"server_url", "u"}, {"server_id", "s"}}),
        json::type_error);
}

} // namespace
} // namespace Ovelin
