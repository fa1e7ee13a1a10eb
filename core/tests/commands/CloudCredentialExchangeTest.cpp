#include "EntityTestSupport.h"

#include "commands/entities/SettingsProcessor.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

class CloudAuthTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        ASSERT_TRUE(SecureSettings::instance().openOrCreate(nullptr));
        AccountStatus::setRecord({{"profile", {{"email", "user@example.com"}}}});
        authManager().clear();
    }
    void TearDown() override {
        authManager().clear();
        AccountStatus::setRecord(nlohmann::json::object());
        SecureSettings::instance().close();
        EntityFixture::TearDown();
    }

    static void storeUserInfo(const std::string& vault, const std::string& team, const nlohmann::json& info) {
        SecureSettings::instance().setValueForKey("userinfo", info.dump(), vault, team);
    }
    static nlohmann::json userInfo(const std::string& vault, const std::string& team) {
        return nlohmann::json::parse(
            SecureSettings::instance().getValueForKey("userinfo", "{}", vault, team));
    }
    // Through the dispatcher's entry whose answer is a secret.
    static std::unique_ptr<secure_string> getAuth(const nlohmann::json& data) {
        nlohmann::json command{{"type", "vault"}, {"action", "get_cloud_auth"}};
        if (!data.is_null())
            command["data"] = data;
        SecretResult result = CommandProcessor::processSecure(command.dump());
        EXPECT_EQ(nlohmann::json::parse(result.reply)["success"], !data.is_null()) << result.reply;
        return std::move(result.secret);
    }
    static nlohmann::json update(const nlohmann::json& set) {
        return runSecret("update_cloud_auths", nlohmann::json::object(), set.dump().c_str());
    }

    const nlohmann::json cloudInfo = {{"cloud_id", 2},
                                      {"user_info", {{"email", "drive@example.com"}}},
                                      {"auth_info",
                                       {{"access_token", "a1"},
                                        {"refresh_token", "r1"},
                                        {"expires_in", 3600},
                                        {"epoch_expires_in", 1900000000}}}};
};

TEST_F(CloudAuthTest, ReadingNamesTheCredentialByVaultTeamAndType) {
    EXPECT_EQ(getAuth(nlohmann::json::object()), nullptr); // type 0 selects nothing
    EXPECT_EQ(getAuth({{"server_type", 1}}), nullptr);     // no user info stored
    EXPECT_EQ(getAuth(nlohmann::json()), nullptr);         // no data object: the entry answers its error

    storeUserInfo("v1", "local", cloudInfo);
    const auto secret = getAuth({{"vault_uuid", "v1"}, {"server_type", 1}});
    ASSERT_TRUE(secret);
    EXPECT_EQ(nlohmann::json::parse(secret->c_str()),
              nlohmann::json({{"v1,local,1", cloudInfo["auth_info"]}}));

    SecureSettings::instance().setValueForKey("ACCOUNT_SERVER_AUTH_INFO",
                                              R"({"access_token":"t","refresh_token":"r","expires_in":5})");
    const auto account = getAuth({{"server_type", 2}});
    ASSERT_TRUE(account);
    EXPECT_EQ(nlohmann::json::parse(account->c_str())["primary,local,2"]["access_token"], "t");
    EXPECT_EQ(getAuth({{"server_type", 3}}), nullptr);
    EXPECT_EQ(getAuth({{"server_type", 9}}), nullptr);
}

TEST_F(CloudAuthTest, ARoundTripIsAppliedAndOlderCredentialsAreSkipped) {
    storeUserInfo("v1", "local", cloudInfo);
    const auto secret = getAuth({{"vault_uuid", "v1"}, {"server_type", 1}});
    ASSERT_TRUE(secret);
    // Equal expiry replaces.
    EXPECT_EQ(runSecret("update_cloud_auths", nlohmann::json::object(), secret->c_str()),
              nlohmann::json({{"failed_keys", nlohmann::json::array()}, {"success", true}}));

    nlohmann::json older = cloudInfo["auth_info"];
    older["epoch_expires_in"] = 1800000000;
    older["access_token"] = "old";
    EXPECT_EQ(update({{"v1,local,1", older}}),
              nlohmann::json({{"failed_keys", nlohmann::json::array()}, {"success", true}}));
    EXPECT_EQ(userInfo("v1", "local")["auth_info"]["access_token"], "a1");

    nlohmann::json newer = cloudInfo["auth_info"];
    newer["epoch_expires_in"] = 2000000000;
    newer["access_token"] = "new";
    EXPECT_EQ(update({{"v1,local,1", newer}})["failed_keys"], nlohmann::json::array());
    const auto stored = userInfo("v1", "local");
    EXPECT_EQ(stored["auth_info"]["access_token"], "new");
    EXPECT_EQ(stored["cloud_id"], 2); // the rest of the user info stays
    const auto tokens = authManager().oauthTokens(AuthID(2, "drive@example.com"));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(std::string(tokens->accessToken.c_str()), "new");
}

TEST_F(CloudAuthTest, AccountAndHubTokensNeedAnAccountAndReportFailures) {
    const nlohmann::json hub = {{"access", "h"}, {"refresh", "hr"}, {"expires_at", 100}, {"refresh_expires_at", 900}};
    EXPECT_EQ(update({{"x,local,2", {{"access_token", "t"}, {"refresh_token", "r"}, {"expires_in", 10}}},
                      {"x,local,3", hub},
                      {"x,local,7", {{"a", 1}}}}),
              nlohmann::json({{"failed_keys", nlohmann::json::array()}, {"success", true}}));
    EXPECT_EQ(nlohmann::json::parse(
                  SecureSettings::instance().getValueForKey("AUX_SERVER_AUTH_TOKEN", "{}"))["access"],
              "h");
    EXPECT_TRUE(authManager().auxTokens(AuthID(kAuxServerRemoteId, "user@example.com")));

    // A hub token without its refresh part cannot be used: reported, nothing replaced.
    const auto failed = update({{"x,local,3", {{"access", "only"}, {"expires_at", 200}}}});
    EXPECT_EQ(failed["failed_keys"], nlohmann::json({"x,local,3"}));
    EXPECT_EQ(nlohmann::json::parse(
                  SecureSettings::instance().getValueForKey("AUX_SERVER_AUTH_TOKEN", "{}"))["access"],
              "h");

    AccountStatus::setRecord(nlohmann::json::object());
    EXPECT_EQ(update({{"x,local,2",
                       {{"access_token", "zz"}, {"refresh_token", "r"}, {"expires_in", 99}}}})["failed_keys"],
              nlohmann::json::array());
    EXPECT_EQ(nlohmann::json::parse(SecureSettings::instance().getValueForKey("ACCOUNT_SERVER_AUTH_INFO",
                                                                              "{}"))["access_token"],
              "t");
}

TEST_F(CloudAuthTest, MalformedSetsEndTheCommand) {
    EXPECT_EQ(runSecret("update_cloud_auths", nlohmann::json::object(), "{not json"),
              nlohmann::json({{"success", false}}));
    EXPECT_EQ(update({{"v1,local", {{"a", 1}}}})["error_code"], -990);
    EXPECT_EQ(update({{"v1,local,x", {{"a", 1}}}})["error_code"], -990);
    // A vault whose user info names no cloud.
    storeUserInfo("v2", "local", {{"user_info", {{"email", "e"}}}});
    const auto noCloud = update({{"v2,local,1", {{"epoch_expires_in", 5}}}});
    EXPECT_EQ(noCloud["error"], "Remote ID is not valid.");
    EXPECT_EQ(noCloud["error_code"], -1);
}

} // namespace
