#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "security/AccountStatus.h"
#include "support/CloudBaseFixture.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/CloudSettings.h"
#include "url/Url.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::CloudBaseFixture;

void allowDomains(const json& domains) {
    AccountStatus::setRecord({{"client_policies", {{"team_policy", {{"team", {{"domains", domains}}}}}}}});
}

secure_json business(const json& userInfo, const std::string& hd = {}) {
    json result = {{"result", true}, {"user_info", userInfo}};
    if (!hd.empty())
        result["hd"] = hd;
    return JsonUtils::toSecureJson(result);
}

// The error code of the domain check, 0 when it passes.
int domainCheck(const secure_json& result) {
    try {
        EXPECT_TRUE(SyncUtils::verifyAllowedDomain(result));
        return 0;
    } catch (const CommandException& e) {
        return e.getErrorCode();
    }
}

class CloudSignInTest : public ::testing::Test {
protected:
    // The core root installs the backends' own sign-in functions when it is
    // first made; make it before the tests install theirs.
    void SetUp() override { Config::instance(); }
    void TearDown() override {
        AccountStatus::setRecord(json::object());
        for (int id : {2, 4, 15, 16}) {
            SyncUtils::installUserInfoPreparer(id, {});
            SyncUtils::installAuthUrlBuilder(id, {});
        }
    }
};

TEST_F(CloudSignInTest, AllowedDomainsDecideBusinessAccounts) {
    allowDomains({"corp.example", 5, "Team.example"});
    struct Case {
        json userInfo;
        std::string hd;
        int code;
    };
    const Case cases[] = {
        {{{"email", "me@corp.example"}}, "", 0},
        {{{"email", "me@other.example"}}, "corp.example", 0},
        {{{"email", "me@corp.example"}}, "other.example", -960},
        {{{"email", "me@CORP.example"}}, "", -960},
        {{{"email", "me@team.example"}}, "", -960},
        {{{"email", "a@b@corp.example"}}, "", -1},
        {{{"email", "nobody"}}, "", -1},
        {json::object(), "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userInfo.dump() + " hd=" + c.hd);
        EXPECT_EQ(c.code, domainCheck(business(c.userInfo, c.hd)));
    }
    try {
        SyncUtils::verifyAllowedDomain(business({{"email", "me@x.example"}}));
        ADD_FAILURE();
    } catch (const CommandException& e) {
        EXPECT_EQ("The email used is not a part of the domains allowed by your organization", e.getMessage());
        EXPECT_EQ(e.getData(), (json{{"allowed_domains", {"corp.example", 5, "Team.example"}}, {"email", "me@x.example"}}));
    }
    AccountStatus::setRecord(json::object());
    EXPECT_EQ(-960, domainCheck(business({{"email", "me@corp.example"}}))) << "no list rejects every account";
}

TEST_F(CloudSignInTest, OnlyBusinessCloudsAreCheckedAgainstTheOrganisation) {
    allowDomains({"corp.example"});
    const secure_json outsider = business({{"email", "me@home.example"}});
    for (int personal : {2, 4, 12})
        EXPECT_NO_THROW(SyncUtils::validateBusinessCloudAccount(outsider, personal)) << personal;
    for (int team : {15, 16})
        EXPECT_THROW(SyncUtils::validateBusinessCloudAccount(outsider, team), CommandException) << team;

    SyncUtils::installUserInfoPreparer(4, [](const json&, int) { return business({{"email", "me@home.example"}}); });
    SyncUtils::installUserInfoPreparer(16, [](const json&, int) { return business({{"email", "me@home.example"}}); });
    EXPECT_EQ(true, SyncUtils::getUserInformationForRemoteID({{"cloud_id", 4}})["result"]);
    EXPECT_THROW(SyncUtils::getUserInformationForRemoteID({{"cloud_id", 16}}), CommandException);
    SyncUtils::installUserInfoPreparer(16, [](const json&, int) {
        return JsonUtils::toSecureJson({{"result", false}, {"error", "refused"}});
    });
    EXPECT_EQ(false, SyncUtils::getUserInformationForRemoteID({{"cloud_id", 16}})["result"])
        << "a refused sign-in is not checked";
}

TEST_F(CloudSignInTest, UserInformationDispatchByRemoteID) {
    struct Case {
        json request;
        json expected;
    };
    const Case cases[] = {
        {{{"cloud_id", 10}}, {{"result", true}}},
        {{{"cloud_id", 7}}, json::object()},
        {json::object(), {{"cloud_id", 0}, {"error_string", "Invalid cloud_id passed"}, {"result", false}}},
        {{{"cloud_id", 5}}, {{"reason", "SKY_DRIVE_REMOTE not supported"}, {"result", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        EXPECT_EQ(c.expected, JsonUtils::toPlainJson(SyncUtils::getUserInformationForRemoteID(c.request)));
    }
    json seen;
    SyncUtils::installUserInfoPreparer(2, [&](const json& request, int remoteID) {
        seen = {{"request", request}, {"remote", remoteID}};
        return JsonUtils::toSecureJson({{"result", true}, {"cloud_id", 2}});
    });
    SyncUtils::getUserInformationForRemoteID({{"cloud_id", 2}, {"code", "c"}});
    EXPECT_EQ(seen, (json{{"request", {{"cloud_id", 2}, {"code", "c"}}}, {"remote", 2}}));
    EXPECT_THROW(SyncUtils::getUserInformationForRemoteID({{"cloud_id", "2"}}), json::type_error);
}

TEST_F(CloudSignInTest, SignInAddressGetsTheClientAndTheBackendsOptions) {
    json seen;
    const auto record = [&seen](int id) {
        SyncUtils::installAuthUrlBuilder(id, [&seen](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions& o) {
            seen = {{"client", client.clientId},
                    {"business", o.business},
                    {"hd", o.hostedDomain},
                    {"show", o.showHostedDomain},
                    {"policy", o.policyAndScopes}};
            return json{{"success", true}, {"auth_url", "https://sign-in"}};
        });
    };
    for (int id : {2, 4, 15, 16})
        record(id);
    const json request = {{"hd", "corp.example"}, {"show_hosted_domain", true}, {"additional_scopes", {"Files.Read"}}};

    json withId = request;
    withId["cloud_id"] = 4;
    EXPECT_EQ((json{{"success", true}, {"auth_url", "https://sign-in"}}), SyncUtils::getAuthUrlForRemoteID(withId));
    EXPECT_EQ(seen, (json{{"client", getOAuthClientInfo(4, "Ovelin").clientId}, {"business", false}, {"hd", ""},
                          {"show", false}, {"policy", nullptr}}));
    withId["cloud_id"] = 16;
    SyncUtils::getAuthUrlForRemoteID(withId);
    EXPECT_EQ(seen["hd"], "corp.example");
    EXPECT_EQ(seen["show"], true);
    EXPECT_EQ(seen["business"], true);
    withId["cloud_id"] = 15;
    SyncUtils::getAuthUrlForRemoteID(withId);
    EXPECT_EQ(seen["policy"], (json{{"additional_scopes", {"Files.Read"}}, {"policy_data", json::object()}}));

    EXPECT_EQ((json{{"success", false}}), SyncUtils::getAuthUrlForRemoteID(json::object()));
    EXPECT_TRUE(SyncUtils::getAuthUrlForRemoteID({{"cloud_id", 9}}).is_null());
}

TEST_F(CloudSignInTest, EmailFormat) {
    for (const char* valid : {"a.b_c%d+e-f@example-site.co.uk", "X9@d.io"})
        EXPECT_TRUE(SyncUtils::isValidEmail(valid)) << valid;
    for (const char* invalid : {"a@b.c", "a@localhost", "a b@c.de", "a@b@c.de", "@c.de", "a@c.d1", ""})
        EXPECT_FALSE(SyncUtils::isValidEmail(invalid)) << invalid;
}

TEST_F(CloudSignInTest, AccountIdentityHelpers) {
    const json userInfo = {{"email", "me@corp.example"}};
    EXPECT_EQ("local", SyncUtils::teamIdForRemoteID(4, userInfo));
    EXPECT_EQ("local", SyncUtils::teamIdForRemoteID(12, userInfo));
    EXPECT_EQ("me@corp.example", SyncUtils::teamIdForRemoteID(15, userInfo));
    EXPECT_EQ("", SyncUtils::teamIdForRemoteID(16, json::object()));

    const std::string id = getWebDAVUserID("https://dav.example/remote/", "me");
    const std::string text = "dav.example/remote/me";
    EXPECT_EQ(std::to_string(fnv1a64(text.data(), text.size())), id);
    EXPECT_EQ(id, getWebDAVUserID("https://dav.example/remote", "me"));
    EXPECT_EQ(id, getWebDAVUserID("http://dav.example/remote/", "me"));
    EXPECT_NE(id, getWebDAVUserID("https://dav.example/remote/", "you"));
    EXPECT_EQ(std::to_string(fnv1a64("/me", 3)), getWebDAVUserID("", "me")) << "no scheme, nothing removed";
}

class CloudOrganisationTest : public CloudBaseFixture {
protected:
    void SetUp() override {
        CloudBaseFixture::SetUp();
        Config::instance().setSetting(CloudSettings::kGraphUrl, http().origin());
    }
    void TearDown() override {
        Config::instance().setSetting(CloudSettings::kGraphUrl, "");
        CloudBaseFixture::TearDown();
    }
    void answer(int status, const std::string& body) {
        http().setHandler([=](const Ovelin::Test::TestRequest&) {
            return Ovelin::Test::TestReply{status, "X", {}, body};
        });
    }
};

TEST_F(CloudOrganisationTest, FirstOrganisationOfTheGraphAnswer) {
    answer(200, R"({"value": [{"id": "org-1"}, {"id": "org-2"}]})");
    const auto found = SyncUtils::getOrganisationDetails("Bearer t0k");
    ASSERT_TRUE(found);
    EXPECT_EQ("org-1", (*found)["id"]);
    const auto request = http().requests().at(0);
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/v1.0/organization", request.target);
    EXPECT_EQ("Bearer t0k", request.header("Authorization"));
    EXPECT_EQ("application/json", request.header("Content-Type"));

    for (const char* none : {R"({"value": []})", R"({})", R"({"value": null})"}) {
        answer(200, none);
        EXPECT_FALSE(SyncUtils::getOrganisationDetails("Bearer t")) << none;
    }
    answer(401, R"({"value": [{"id": "org-1"}]})");
    EXPECT_FALSE(SyncUtils::getOrganisationDetails("Bearer t"));
    answer(200, R"({"value": "odd"})");
    EXPECT_THROW(SyncUtils::getOrganisationDetails("Bearer t"), json::type_error);
    answer(200, R"([1])");
    EXPECT_THROW(SyncUtils::getOrganisationDetails("Bearer t"), json::type_error);
}

} // namespace
} // namespace Ovelin
