#include "sync/cloud/CloudSettings.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "support/CloudBaseFixture.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using OvelinTest::CloudBaseFixture;

const json kOAuth = {{"access_token", "a1"}, {"refresh_token", "r1"}, {"epoch_expires_in", 5000}};
const json kWebDAV = {{"username", "me"}, {"password", "pw"}};

class AuthManagerTest : public CloudBaseFixture {
protected:
    AuthManager& manager() { return authManager(); }

    std::vector<std::string> captureDebugLog(const std::function<void()>& action) {
        static std::vector<std::string>* sink = nullptr;
        std::vector<std::string> lines;
        sink = &lines;
        Logger::setLogSink([](const char* line) { sink->emplace_back(line); });
        Logger::setLevel(LogLevel::Debug);
        action();
        Logger::setLevel(LogLevel::Error);
        Logger::setLogSink(nullptr);
        sink = nullptr;
        return lines;
    }

    void expireIn(const AuthID& id, std::int64_t seconds) {
        AuthInfo info;
        info.oauth.epochExpiresIn = static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + seconds);
        manager().setAuthInfo(id, info);
    }
};

TEST_F(AuthManagerTest, RecordsAreKeyedByAccountAndReplacedWhole) {
    const AuthID server(17, "me@example.com");
    const AuthID hub(18, "me@example.com");
    EXPECT_TRUE(manager().storeServerTokens(server, secure({{"access_token", "s"}, {"refresh_token", "r"}, {"expires_in", 7}})));
    EXPECT_TRUE(manager().storeAuxAuth(hub, secure({{"access", "h"}, {"expires_at", 1}, {"refresh", "hr"}, {"refresh_expires_at", 2}})));
    EXPECT_EQ("s", manager().getOAuthTokens(server).accessToken);
    EXPECT_EQ(7u, manager().getOAuthTokens(server).epochExpiresIn) << "expires_in is kept as given";
    EXPECT_EQ("", manager().getOAuthTokens(hub).accessToken);
    EXPECT_EQ("h", manager().getAuxAuthTokens(hub).access);

    const AuthID dav("42", 9, "https://dav/");
    EXPECT_TRUE(manager().setAuthInfo(dav, AuthInfo{OAuthTokens("x", "y", 9, false), {}, {}, {}}));
    EXPECT_TRUE(manager().storeAuth(dav, secure(kWebDAV)));
    const OAuthTokens reset = manager().getOAuthTokens(dav);
    EXPECT_EQ("", reset.accessToken);
    EXPECT_EQ("", reset.refreshToken);
    EXPECT_EQ(0u, reset.epochExpiresIn);
    EXPECT_EQ("me", manager().getWebDAVAuth(dav).username);

    EXPECT_FALSE(manager().setAuthInfo(dav, AuthInfo{})) << "the second store replaces";
    EXPECT_EQ("", manager().getWebDAVAuth(dav).username);
    manager().removeAuth(dav);
    EXPECT_FALSE(manager().hasAuth(dav));
}

TEST_F(AuthManagerTest, GettersWithoutRecordGiveDefaultsAndLogNoSecret) {
    const AuthID nobody(2, "nobody@example.com");
    const auto lines = captureDebugLog([&] {
        EXPECT_EQ("", manager().getOAuthTokens(nobody).accessToken);
        const WebDAVAuth dav = manager().getWebDAVAuth(nobody);
        EXPECT_EQ("-17", dav.authType);
        EXPECT_TRUE(dav.verifySSLCert);
        EXPECT_EQ(CloudSettings::value(CloudSettings::kCloudKitContainer), manager().getICloudAuth(nobody).cloudContainer);
        EXPECT_EQ(0u, manager().getAuxAuthTokens(nobody).expiresAt);
    });
    ASSERT_EQ(4u, lines.size());
    EXPECT_NE(lines[0].find("Error occurred while fetcing OAuth token for ID :: nobody@example.com"),
              std::string::npos);
    EXPECT_FALSE(manager().hasAuth(nobody));
}

TEST_F(AuthManagerTest, TokenCountsAsExpiredTwoMinutesEarly) {
    const AuthID id(2, "me@example.com");
    EXPECT_FALSE(manager().isTokenExpired(id)) << "no record";
    struct Case {
        std::int64_t ahead;
        bool expired;
    };
    for (const Case c : {Case{119, true}, Case{120, true}, Case{121 + 5, false}, Case{-10, true}}) {
        SCOPED_TRACE(c.ahead);
        expireIn(id, c.ahead);
        EXPECT_EQ(c.expired, manager().isTokenExpired(id));
    }
    for (std::uint64_t expiry : {0ull, 119ull}) {
        AuthInfo info;
        info.oauth.epochExpiresIn = expiry;
        manager().setAuthInfo(id, info);
        EXPECT_FALSE(manager().isTokenExpired(id)) << "an expiry below the margin wraps: " << expiry;
    }
}

TEST_F(AuthManagerTest, CredentialJsonIsCheckedByTheAccountsKind) {
    struct Case {
        int remoteId;
        json credential;
        bool stored;
    };
    const Case cases[] = {
        {2, kOAuth, true},   {4, kOAuth, true},    {15, kOAuth, true},   {2, kWebDAV, false},
        {13, kWebDAV, true}, {14, kOAuth, false},  {3, {{"cloud_api_token", "t"}, {"cloud_container", "c"}, {"webAuthToken", "w"}}, true},
        {5, kOAuth, false},  {11, kOAuth, false},  {17, kOAuth, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteId);
        const AuthID id(c.remoteId, "acct-" + std::to_string(n++));
        EXPECT_EQ(c.stored, manager().storeAuth(id, secure(c.credential)));
        EXPECT_EQ(c.stored, manager().hasAuth(id));
    }
    const auto lines = captureDebugLog([&] { EXPECT_FALSE(manager().storeAuth(AuthID(5, "x"), secure(kOAuth))); });
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(lines[0].find("Default Case. Auth info not found in json."), std::string::npos);
    EXPECT_THROW(manager().storeAuth(AuthID(2, "y"), secure({{"access_token", 1}, {"refresh_token", "r"}, {"epoch_expires_in", 1}})),
                 secure_json::type_error);
    EXPECT_FALSE(manager().hasAuth(AuthID(2, "y")));
}

TEST_F(AuthManagerTest, HubSecuredTokenIsKeptUntilNewHubTokensArrive) {
    const AuthID hub(18, "me@example.com");
    const json tokens = {{"access", "h"}, {"expires_at", 1}, {"refresh", "hr"}, {"refresh_expires_at", 2}};
    EXPECT_FALSE(manager().storeAuxAuth(hub, secure({{"access", "h"}, {"refresh", "hr"}})));
    ASSERT_TRUE(manager().storeAuxAuth(hub, secure(tokens)));
    EXPECT_FALSE(manager().storeAuxSecuredToken(hub, secure({{"secured_token", "s"}})));
    ASSERT_TRUE(manager().storeAuxSecuredToken(hub, secure({{"secured_token", "s"}, {"unsecured_token", "u"}})));
    EXPECT_EQ("s", manager().getAuxAuthTokens(hub).securedToken);
    EXPECT_EQ("h", manager().getAuxAuthTokens(hub).access) << "the hub tokens stay";
    ASSERT_TRUE(manager().storeAuxAuth(hub, secure(tokens)));
    EXPECT_EQ("", manager().getAuxAuthTokens(hub).securedToken);
}

TEST_F(AuthManagerTest, UserInformationRegistersOnlyCompleteCredentials) {
    const json account = {{"cloud_id", 2}, {"user_info", {{"email", "me@example.com"}}}};
    json empty = account;
    empty["auth_info"] = json::object();
    EXPECT_FALSE(manager().getAuthIDFromUserInfo(secure(empty)));
    EXPECT_FALSE(manager().getAuthIDFromUserInfo(secure(json::object())));
    EXPECT_FALSE(manager().hasAuth(AuthID(2, "me@example.com")));

    json partial = account;
    partial["auth_info"] = {{"access_token", "a"}};
    const auto partialId = manager().getAuthIDFromUserInfo(secure(partial));
    ASSERT_TRUE(partialId);
    EXPECT_EQ(AuthID(2, "me@example.com"), *partialId);
    EXPECT_FALSE(manager().hasAuth(*partialId));

    json complete = account;
    complete["auth_info"] = kOAuth;
    ASSERT_TRUE(manager().getAuthIDFromUserInfo(secure(complete)));
    EXPECT_EQ("a1", manager().getOAuthTokens(AuthID(2, "me@example.com")).accessToken);

    json noAccount = complete;
    noAccount["user_info"] = json::object();
    EXPECT_FALSE(manager().getAuthIDFromUserInfo(secure(noAccount)));

    EXPECT_THROW(manager().getAuthIDFromUserInfo(secure({{"user_info", {{"email", "x"}}}, {"auth_info", kOAuth}})),
                 CommandException);
}

TEST_F(AuthManagerTest, ICloudUserInformationMayCarryTokenAndContainerBesideTheAccount) {
    const json userInfo = {{"cloud_id", 3},
                           {"user_info", {{"user_id", "_u1"}}},
                           {"cloud_api_token", "top-token"},
                           {"cloud_container", "top-container"},
                           {"auth_info", {{"webAuthToken", "w"}}}};
    const auto id = manager().getAuthIDFromUserInfo(secure(userInfo));
    ASSERT_TRUE(id);
    const ICloudAuth auth = manager().getICloudAuth(*id);
    EXPECT_EQ("top-token", auth.cloudApiToken);
    EXPECT_EQ("top-container", auth.cloudContainer);
    EXPECT_EQ("w", auth.webAuthToken);
}

TEST_F(AuthManagerTest, CloudUpdateSavesIntoTheVaultUserInfoAndAnnounces) {
    storeUserInfo({{"cloud_id", 2}, {"user_info", {{"email", "me@example.com"}}}, {"auth_info", kOAuth}}, "vault-1",
                  "team-9");
    const AuthID id(2, "me@example.com");
    const json renewed = {{"access_token", "a2"}, {"refresh_token", "r2"}, {"epoch_expires_in", 9000}};
    ASSERT_TRUE(manager().updateCloudAuth(id, secure(renewed), true));
    EXPECT_EQ("a2", manager().getOAuthTokens(id).accessToken);
    json saved = userInfoOf("vault-1", "team-9")["auth_info"];
    EXPECT_EQ("a2", saved["access_token"]);
    EXPECT_EQ(9000, saved["epoch_expires_in"]);
    const auto announced = notes.named("cloud_auth_updated");
    ASSERT_EQ(1u, announced.size());
    EXPECT_EQ("master", announced[0].type);
    EXPECT_EQ(json::parse(announced[0].data), (json{{"remote_id", 2}, {"server_type", 1}}));
    EXPECT_EQ("vault-1", announced[0].vault);
    EXPECT_EQ("team-9", announced[0].team);

    ASSERT_TRUE(manager().updateCloudAuth(id, secure(kOAuth), false));
    EXPECT_EQ(1u, notes.named("cloud_auth_updated").size()) << "quiet update";

    EXPECT_FALSE(manager().updateCloudAuth(id, secure({{"access_token", "x"}}), true));
    EXPECT_EQ("a1", manager().getOAuthTokens(id).accessToken) << "refused JSON leaves the record";
    EXPECT_EQ(1u, notes.named("cloud_auth_updated").size());
}

TEST_F(AuthManagerTest, CloudUpdateOfAWebDAVAccountKeepsItsLogin) {
    storeUserInfo({{"cloud_id", 9}, {"user_info", {{"user_id", "42"}, {"url", "https://dav/"}}},
                   {"auth_info", kWebDAV}},
                  "vault-2");
    const AuthID id("42", 9, "https://dav/");
    ASSERT_TRUE(manager().updateCloudAuth(id, secure(kWebDAV), true));
    EXPECT_EQ(userInfoOf("vault-2")["auth_info"], (json{{"username", "me"},
                                                         {"password", "pw"},
                                                         {"access_token", ""},
                                                         {"refresh_token", ""},
                                                         {"epoch_expires_in", 0},
                                                         {"is_native_auth", false}}));
}

TEST_F(AuthManagerTest, CloudUpdateWithoutSavedAccountFails) {
    const AuthID ghost(2, "ghost@example.com");
    EXPECT_FALSE(manager().updateCloudAuth(ghost, secure(kOAuth), true));
    EXPECT_TRUE(notes.named("cloud_auth_updated").empty());
    EXPECT_EQ("a1", manager().getOAuthTokens(ghost).accessToken) << "still usable from memory";
}

TEST_F(AuthManagerTest, ServerAndHubUpdatesSaveTheirTextsAndAnnounce) {
    const AuthID server(17, "me@example.com");
    const json incomplete = {{"access_token", "s"}, {"refresh_token", "r"}};
    EXPECT_FALSE(manager().updateServerAuthTokens(server, secure(incomplete), true));
    EXPECT_EQ(incomplete, json::parse(SecureSettings::instance().getValueForKey(AuthManager::kAccountAuthInfoKey, "")))
        << "the text is saved even when it cannot be used";
    EXPECT_TRUE(notes.named("cloud_auth_updated").empty());

    json complete = incomplete;
    complete["expires_in"] = 100;
    ASSERT_TRUE(manager().updateServerAuthTokens(server, secure(complete), true));
    const AuthID hub(18, "me@example.com");
    ASSERT_TRUE(manager().updateAuxServerAuthToken(
        hub, secure({{"access", "h"}, {"expires_at", 1}, {"refresh", "hr"}, {"refresh_expires_at", 2}}), true));
    ASSERT_TRUE(manager().updateAuxSecuredToken(hub, secure({{"secured_token", "sealed"}, {"unsecured_token", "u"}}),
                                                true));
    EXPECT_EQ("sealed", SecureSettings::instance().getValueForKey(AuthManager::kAuxSecuredTokenKey, ""));
    EXPECT_EQ("hr", json::parse(SecureSettings::instance().getValueForKey(AuthManager::kAuxAuthTokenKey, ""))["refresh"]);

    const auto announced = notes.named("cloud_auth_updated");
    ASSERT_EQ(3u, announced.size());
    EXPECT_EQ(json::parse(announced[0].data), (json{{"remote_id", 17}, {"server_type", 2}}));
    EXPECT_EQ(json::parse(announced[2].data), (json{{"remote_id", 18}, {"server_type", 3}}));
    EXPECT_EQ("primary", announced[2].vault);
    EXPECT_EQ("local", announced[2].team);
    EXPECT_THROW(manager().updateAuxSecuredToken(hub, secure("not an object"), true), secure_json::type_error);
}

TEST_F(AuthManagerTest, StoredCredentialsComeBackAfterTheSettingsOpen) {
    storeUserInfo({{"cloud_id", 6}, {"user_info", {{"email", "box@example.com"}}}, {"auth_info", kOAuth}}, "vault-1");
    storeUserInfo({{"cloud_id", 9}, {"user_info", {{"user_id", "7"}, {"url", "https://dav/"}}}, {"auth_info", kWebDAV}},
                  "vault-2", "team-x");
    ASSERT_TRUE(manager().updateServerAuthTokens(
        AuthID(17, "me@example.com"), secure({{"access_token", "s"}, {"refresh_token", "r"}, {"expires_in", 5}}), false));
    manager().clear();
    AccountStatus::setRecord({{"profile", {{"email", "me@example.com"}}}});

    SecureSettings::instance().loadStoredCredentials();
    EXPECT_EQ("a1", manager().getOAuthTokens(AuthID(6, "box@example.com")).accessToken);
    EXPECT_EQ("pw", manager().getWebDAVAuth(AuthID("7", 9, "https://dav/")).password);
    EXPECT_EQ("s", manager().getOAuthTokens(AuthID(17, "me@example.com")).accessToken);
    AccountStatus::setRecord(json::object());
}

} // namespace
} // namespace Ovelin
