// Completing a Google sign-in: the browser's redirect, the code exchange on
// the loopback token endpoint, the granted scopes and the account request.
#include "GoogleDriveFake.h"
#include "foundation/CommandException.h"
#include "security/AccountStatus.h"
#include "security/Base64.h"
#include "sync/adaptor/GoogleDriveAdaptor.h"
#include "sync/adaptor/SyncUtils.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::splitTarget;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kAppData = "https://www.googleapis.com/auth/drive.appdata";
constexpr const char* kDrive = "https://www.googleapis.com/auth/drive";

std::string idToken(const json& claims) {
    const std::string text = claims.dump();
    return "eyJhbGciOiJSUzI1NiJ9." + Base64::encodeUrl(text.data(), text.size()) + ".signature";
}

json plain(const secure_json& value) {
    return json::parse(value.dump());
}

class GoogleDriveSignInTest : public ::testing::Test {
protected:
    testing::CommandHarness h;
    OvelinTest::FakeDrive drive;

    void SetUp() override {
        ASSERT_EQ(h.configure()["success"], true);
        drive.configure();
        answerTokens(std::string(kAppData) + " email openid");
    }
    void TearDown() override { AccountStatus::setRecord(json::object()); }

    void answerTokens(const std::string& scope, const json& claims = json::object()) {
        json body = {{"access_token", "at-1"},
                     {"refresh_token", "rt-1"},
                     {"expires_in", 3599},
                     {"scope", scope},
                     {"token_type", "Bearer"}};
        if (!claims.empty())
            body["id_token"] = idToken(claims);
        drive.tokenReply = TestReply{200, "OK", {}, body.dump()};
    }

    static json request(const std::string& redirect, int cloudId = 4) {
        return {{"cloud_id", cloudId}, {"auth_result_url", redirect}};
    }

    static std::int32_t codeOf(const std::function<void()>& call, json* data = nullptr) {
        try {
            call();
        } catch (const CommandException& e) {
            if (data)
                *data = e.getData();
            return e.getErrorCode();
        }
        ADD_FAILURE() << "expected a CommandException";
        return 0;
    }
};

TEST_F(GoogleDriveSignInTest, RedirectsWithoutACodeFailWithoutAnExchange) {
    struct Case {
        const char* redirect;
        json expected;
    };
    const Case cases[] = {
        {"ovelin://google?error=access_denied",
         {{"error", "access_denied"}, {"error_code", -949}, {"result", false}}},
        {"ovelin://google?error=server_error&code=abc",
         {{"error", "server_error"}, {"error_code", -983}, {"result", false}}},
        {"ovelin://google?state=x", {{"error", ""}, {"error_code", -983}, {"result", false}}},
        {"ovelin://google?code=", {{"error", ""}, {"error_code", -983}, {"result", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        EXPECT_EQ(plain(GoogleDriveAdaptor::prepareUserInformation(request(c.redirect), 4)), c.expected);
    }
    EXPECT_EQ(drive.tokenRequests.load(), 0);
}

TEST_F(GoogleDriveSignInTest, PersonalAccountCompletesThroughTheSignInDispatch) {
    const std::uint64_t before = currentTimeSeconds();
    const json result = plain(
        SyncUtils::getUserInformationForRemoteID(request("ovelin://google?state=s&code=4/a b&scope=x")));

    ASSERT_EQ(result["result"], true) << result;
    EXPECT_EQ(result["cloud"], "Google Drive");
    EXPECT_EQ(result["cloud_id"], 4);
    EXPECT_EQ(result["team_id"], "local");
    EXPECT_EQ(result["hd"], "");
    EXPECT_EQ(result["has_appdata_access"], true);
    EXPECT_EQ(result["has_drive_access"], false);
    EXPECT_EQ(result["user_info"]["email"], "ann@example.com");
    EXPECT_EQ(result["auth_info"]["access_token"], "at-1");
    EXPECT_EQ(result["auth_info"]["refresh_token"], "rt-1");
    EXPECT_GE(result["auth_info"]["epoch_expires_in"].get<std::uint64_t>(), before + 3599);
    EXPECT_LE(result["auth_info"]["epoch_expires_in"].get<std::uint64_t>(), currentTimeSeconds() + 3599);

    // The blank of the redirect reaches Google as part of the code; the new
    // tokens (and only they) ask for the account.
    const auto form = splitTarget("/?" + drive.requests("/oauth2/").front().body);
    EXPECT_EQ(form.query.at("code"), "4/a b");
    const TestRequest about = drive.requests("/drive/v3/about").front();
    EXPECT_EQ(about.header("Authorization"), "Bearer at-1");

    const json link = SyncUtils::getAuthUrlForRemoteID({{"cloud_id", 4}});
    ASSERT_EQ(link["success"], true);
    EXPECT_EQ(link["auth_url"].get<std::string>().find(std::string(kDrive) + "+"), std::string::npos)
        << "a personal account is not asked for the whole Drive";
}

TEST_F(GoogleDriveSignInTest, BusinessAccountNeedsTheWholeDriveAndADomain) {
    const json claims = {{"email", "ann@acme.test"}, {"hd", "acme.test"}};
    answerTokens(std::string(kAppData) + " " + kDrive + " openid", claims);
    AccountStatus::setRecord(
        {{"client_policies", {{"team_policy", {{"team", {{"domains", {"acme.test"}}}}}}}}});
    drive.user = {{"user", {{"displayName", "Ann"}, {"emailAddress", "ann@acme.test"}}}};

    const json result =
        plain(SyncUtils::getUserInformationForRemoteID(request("ovelin://google?code=c", 16)));
    ASSERT_EQ(result["result"], true) << result;
    EXPECT_EQ(result["team_id"], "ann@acme.test");
    EXPECT_EQ(result["hd"], "acme.test");
    EXPECT_EQ(result["has_drive_access"], true);
    EXPECT_EQ(result["cloud_id"], 16);

    answerTokens(std::string(kAppData) + " " + kDrive, {{"email", "ann@gmail.test"}});
    json data;
    EXPECT_EQ(
        codeOf([] { GoogleDriveAdaptor::prepareUserInformation(request("ovelin://google?code=c", 16), 16); },
               &data),
        -962);
    EXPECT_EQ(data, (json{{"email", "ann@gmail.test"}}));
}

TEST_F(GoogleDriveSignInTest, MissingScopesAreRefused) {
    struct Case {
        const char* label;
        std::string scope;
        int remoteID;
    };
    const Case cases[] = {
        {"personal account with only the whole Drive", std::string(kDrive) + " email", 4},
        {"personal account with a scope that only starts like it", std::string(kAppData) + "x", 4},
        {"business account with only the application-data folder", kAppData, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        answerTokens(c.scope, {{"email", "a@acme.test"}, {"hd", "acme.test"}});
        EXPECT_EQ(codeOf([&c] {
                      GoogleDriveAdaptor::prepareUserInformation(request("ovelin://g?code=c", c.remoteID),
                                                                 c.remoteID);
                  }),
                  -958);
    }
    EXPECT_EQ(GoogleDriveAdaptor::checkGrantedScopes({kAppData, kDrive}, false),
              (json{{"has_appdata_access", true}, {"has_drive_access", true}}));
}

TEST_F(GoogleDriveSignInTest, ServiceFailuresAreResultsWithoutTokens) {
    drive.tokenReply = TestReply{400, "Bad Request", {}, R"({"error":"invalid_grant"})"};
    EXPECT_EQ(plain(GoogleDriveAdaptor::prepareUserInformation(request("ovelin://g?code=c"), 4)),
              (json{{"error", R"({"error":"invalid_grant"})"}, {"error_code", 400}, {"result", false}}));

    answerTokens(kAppData);
    drive.override = [](const TestRequest& r) -> std::optional<TestReply> {
        if (r.target.rfind("/drive/v3/about", 0) == 0)
            return TestReply{401, "Unauthorized", {}, R"({"error":{"message":"Invalid Credentials"}})"};
        return std::nullopt;
    };
    const json refused = plain(GoogleDriveAdaptor::prepareUserInformation(request("ovelin://g?code=c"), 4));
    EXPECT_EQ(refused["result"], false);
    EXPECT_EQ(refused["error_code"], 401);
    EXPECT_EQ(refused["cloud"], "Google Drive");
    EXPECT_EQ(refused["cloud_id"], 4);
    EXPECT_FALSE(refused.contains("auth_info"));
    EXPECT_EQ(refused.dump().find("at-1"), std::string::npos);

    drive.override = nullptr;
    drive.tokenReply = TestReply{200, "OK", {}, "<html>not json</html>"};
    EXPECT_THROW(GoogleDriveAdaptor::prepareUserInformation(request("ovelin://g?code=c"), 4),
                 secure_json::parse_error);
}

} // namespace
} // namespace Ovelin
