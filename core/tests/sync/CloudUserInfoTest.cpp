#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "support/CloudBaseFixture.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::CloudBaseFixture;

class CloudUserInfoTest : public CloudBaseFixture {};

TEST_F(CloudUserInfoTest, StoreReadAndRemoveByVaultAndTeam) {
    EXPECT_EQ(json::object(), userInfoOf("never"));
    EXPECT_TRUE(SyncInfoHandler::setVaultUserInfo(secure({{"cloud_id", 2}}), "team-primary", "local"));
    EXPECT_EQ(json::object(), userInfoOf("team-primary")) << "nothing is written for the team's primary pair";

    storeUserInfo({{"cloud_id", 6}, {"user_info", {{"email", "a@b.c"}}}}, "vault-1", "team-7");
    EXPECT_EQ(6, userInfoOf("vault-1", "team-7")["cloud_id"]);
    EXPECT_EQ(json::object(), userInfoOf("vault-1", "local")) << "scoped by team";
    EXPECT_TRUE(SyncInfoHandler::removeVaultUserInfo("vault-1", "team-7"));
    EXPECT_EQ(json::object(), userInfoOf("vault-1", "team-7"));

    SecureSettings::instance().setValueForKey("userinfo", "{broken", "vault-2", "local");
    EXPECT_THROW(SyncInfoHandler::getVaultUserInfo("vault-2", "local"), secure_json::parse_error);
}

TEST_F(CloudUserInfoTest, AccountIsDerivedFromTheUserInformation) {
    struct Case {
        json userInfo;
        AuthID expected;
    };
    const Case cases[] = {
        {{{"cloud_id", 2}, {"user_info", {{"email", ""}, {"username", "user"}, {"url", "https://u/"}}}},
         AuthID("user", 2, "https://u/")},
        {{{"cloud_id", 2}, {"user_info", {{"name", "Name"}}}}, AuthID("Name", 2, "")},
        {{{"cloud_id", 2}, {"user_info", json::object()}}, AuthID("", 2, "")},
        {{{"cloud_id", 2}}, AuthID("", 2, "")},
        {{{"cloud_id", 9}, {"user_info", {{"email", "e@x"}, {"user_id", "77"}, {"url", "https://dav/"}}}},
         AuthID("77", 9, "https://dav/")},
        {{{"cloud_id", 3}, {"user_info", {{"email", "e@x"}, {"user_id", "_abc"}}}}, AuthID("_abc", 3, "")},
        {{{"cloud_id", 14}, {"user_info", {{"email", "e@x"}}}}, AuthID("", 14, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userInfo.dump());
        EXPECT_EQ(c.expected, SyncInfoHandler::authIDFromUserInfo(secure(c.userInfo)));
    }
    for (const json& invalid : {json{{"cloud_id", 0}}, json::object()}) {
        try {
            SyncInfoHandler::authIDFromUserInfo(secure(invalid));
            ADD_FAILURE() << invalid.dump();
        } catch (const CommandException& e) {
            EXPECT_EQ("Remote ID is not valid.", e.getMessage());
            EXPECT_EQ(-1, e.getErrorCode());
        }
    }
    EXPECT_THROW(SyncInfoHandler::authIDFromUserInfo(secure({{"cloud_id", 2}, {"user_info", "text"}})),
                 secure_json::type_error);
}

TEST_F(CloudUserInfoTest, LookupFindsTheVaultOfAnAccount) {
    storeUserInfo({{"cloud_id", 2}, {"user_info", {{"email", "a@x"}}}}, "vault-a", "team-1");
    storeUserInfo({{"cloud_id", 9}, {"user_info", {{"user_id", "5"}, {"url", "https://dav/"}}}}, "vault-b");
    auto [info, vault, team] = SyncInfoHandler::findUserInfoForAuthID(AuthID("5", 9, "https://dav/"));
    EXPECT_EQ("vault-b", vault);
    EXPECT_EQ("local", team);
    EXPECT_EQ(9, plain(info)["cloud_id"]);

    auto [none, noVault, noTeam] = SyncInfoHandler::findUserInfoForAuthID(AuthID("5", 9, "https://other/"));
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ("", noVault);
    EXPECT_EQ("", noTeam);

    // One row without a cloud ends every lookup.
    SecureSettings::instance().setValueForKey("userinfo", R"({"user_info": {}})", "vault-c", "local");
    EXPECT_THROW(SyncInfoHandler::findUserInfoForAuthID(AuthID("zz@x", 2, "")), CommandException);
}

TEST_F(CloudUserInfoTest, ServiceMembersAreCopiedByRemoteID) {
    const json source = {{"webAuthToken", "w"}, {"cloud_api_token", "t"}, {"url", "https://box/"}, {"extra", 1}};
    const json start = {{"access_token", "a"}};
    struct Case {
        int remoteID;
        json expected;
    };
    const Case cases[] = {
        {3, {{"access_token", "a"}, {"webAuthToken", "w"}, {"cloud_api_token", "t"}, {"cloud_container", ""}}},
        {6, {{"access_token", "a"}, {"url", "https://box/"}, {"app_folder_id", ""}}},
        {2, start},
        {7, start},
        {0, start},
        {17, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteID);
        secure_json target = secure(start);
        SyncInfoHandler::overwriteInfoInAuthJson(c.remoteID, secure(source), target);
        EXPECT_EQ(c.expected, plain(target));
    }

    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    Logger::setLogSink([](const char* line) { sink->emplace_back(line); });
    Logger::setLevel(LogLevel::Debug);
    secure_json target = secure(start);
    SyncInfoHandler::overwriteInfoInAuthJson(2, secure(source), target);
    EXPECT_TRUE(lines.empty());
    SyncInfoHandler::overwriteInfoInAuthJson(7, secure(source), target);
    Logger::setLevel(LogLevel::Error);
    Logger::setLogSink(nullptr);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(lines[0].find("Default case."), std::string::npos);
}

TEST_F(CloudUserInfoTest, BoxFolderIsMergedIntoTheStoredCredentials) {
    const json tokens = {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 5}};
    storeUserInfo({{"cloud_id", 6}, {"user_info", {{"email", "box@x"}}}, {"auth_info", tokens}}, "vault-1");
    ASSERT_TRUE(SyncInfoHandler::updateAuthInfoInUserInfo(AuthID(6, "box@x"),
                                                          secure({{"app_folder_id", "42"}, {"url", "https://b/"}})));
    json expected = tokens;
    expected["app_folder_id"] = "42";
    expected["url"] = "https://b/";
    EXPECT_EQ(expected, userInfoOf("vault-1")["auth_info"]);

    EXPECT_THROW(SyncInfoHandler::updateAuthInfoInUserInfo(AuthID(6, "nobody@x"), secure({{"app_folder_id", "1"}})),
                 secure_json::type_error);
    EXPECT_EQ(expected, userInfoOf("vault-1")["auth_info"]) << "the store is unchanged";
}

} // namespace
} // namespace Ovelin
