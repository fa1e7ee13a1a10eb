#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/CacheDataDB.h"
#include "account/OvelinServerSDK.h"
#include "security/SecureSettings.h"
#include "support/TestDir.h"

#include "foundation/AccountServer.h"
#include "foundation/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Ovelin;
namespace fs = std::filesystem;

namespace {

class StoredCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::instance().setRootPath(dir.path().string() + "/");
        authManager().clear();
        AccountStatus::setRecord({{"profile", {{"email", "me@example.com"}}}});
        setAccountServerBaseUrl("https://accounts.example.test");
        SecureSettings::securedUrlsInstance().close();
        ASSERT_TRUE(store.openOrCreate(nullptr));
    }
    void TearDown() override {
        SecureSettings::securedUrlsInstance().close();
        AccountStatus::setRecord(nlohmann::json::object());
    }

    OvelinTest::TestDir dir;
    SecureSettings store;
};

TEST_F(StoredCredentialsTest, LoadsUserInfoAndAccountServerTokens) {
    store.setValueForKey("userinfo",
                         R"({"cloud_id": 3, "user_info": {"user_id": "drive-user"},
                             "auth_info": {"cloud_api_token": "k", "cloud_container": "c", "webAuthToken": "w"}})",
                         "vault-1", "local");
    store.setValueForKey("ACCOUNT_SERVER_AUTH_INFO",
                         R"({"access_token": "at", "refresh_token": "rt", "expires_in": 3600})");
    store.loadStoredCredentials();

    const AuthID account(17, "me@example.com");
    auto tokens = authManager().oauthTokens(account);
    ASSERT_TRUE(tokens);
    EXPECT_EQ("at", tokens->accessToken);
    EXPECT_EQ(3600u, tokens->epochExpiresIn);
    EXPECT_EQ(account, accountServerSdk().authID());
    EXPECT_EQ("https://accounts.example.test", accountServerSdk().baseUrl());
    EXPECT_EQ("w", authManager().getICloudAuth(AuthID(3, "drive-user")).webAuthToken);
    EXPECT_EQ(2u, authManager().registeredUsers().size());
    EXPECT_FALSE(authManager().auxTokens(AuthID(18, "me@example.com"))) << "no hub configured: nothing read";
}

TEST_F(StoredCredentialsTest, MalformedUserInfoRowIsSkippedNotFatal) {
    const std::string oauth = R"("auth_info": {"access_token": "a", "refresh_token": "r", "epoch_expires_in": 9})";
    store.setValueForKey("userinfo", R"({"cloud_id": 2, "user_info": {"email": "first"}, )" + oauth + "}",
                         "vault-1", "local");
    store.setValueForKey("userinfo", "{not json", "vault-2", "local");
    store.setValueForKey("userinfo", R"({"user_info": {"email": "no-cloud"}, )" + oauth + "}", "vault-4", "local");
    store.setValueForKey("userinfo", R"({"cloud_id": 4, "user_info": {"email": "third"}, )" + oauth + "}",
                         "vault-3", "team-x");
    store.setValueForKey("ACCOUNT_SERVER_AUTH_INFO",
                         R"({"access_token": "at", "refresh_token": "rt", "expires_in": 1})");
    EXPECT_NO_THROW(store.loadStoredCredentials());
    EXPECT_TRUE(authManager().hasAuth(AuthID(2, "first")));
    EXPECT_TRUE(authManager().hasAuth(AuthID(4, "third")));
    EXPECT_EQ(3u, authManager().registeredUsers().size());
    EXPECT_TRUE(authManager().oauthTokens(AuthID(17, "me@example.com"))) << "later loaders still run";
}

TEST_F(StoredCredentialsTest, HubTokensOnlyWhenAHubIsConfigured) {
    AccountStatus::setRecord({{"profile", {{"email", "me@example.com"}}},
                              {"client_policies",
                               {{"team_policy", {{"team", {{"aux_service", {{"url", "https://hub"}}}}}}}}}});
    store.setValueForKey("AUX_SERVER_AUTH_TOKEN",
                         R"({"access": "a", "expires_at": 10, "refresh": "r", "refresh_expires_at": 20})");
    store.setValueForKey("AUX_SERVER_SECURED_TOKEN", "sealed");
    store.loadStoredCredentials();
    auto hub = authManager().auxTokens(AuthID(18, "me@example.com"));
    ASSERT_TRUE(hub);
    EXPECT_EQ("a", hub->access);
    EXPECT_EQ(20u, hub->refreshExpiresAt);
    EXPECT_EQ("sealed", hub->securedToken);
    EXPECT_EQ("r", store.getAuxServerAuthToken()["refresh"].get<secure_string>());

    store.setValueForKey("ACCOUNT_SERVER_AUTH_INFO", "{}");
    EXPECT_TRUE(store.getAccountServerAuthInfo().is_null());
    store.setValueForKey("ACCOUNT_SERVER_AUTH_INFO", "{broken");
    EXPECT_TRUE(store.getAccountServerAuthInfo().is_null());
}

TEST_F(StoredCredentialsTest, ClosedStoreRefusesLoadingAndCacheOpening) {
    SecureSettings closed;
    EXPECT_THROW(closed.loadStoredCredentials(), std::runtime_error);
    EXPECT_FALSE(closed.openOrCreateSecuredUrlsDB());
    EXPECT_FALSE(SecureSettings::securedUrlsInstance().isOpen());
}

TEST_F(StoredCredentialsTest, CachedDataPasswordIsCreatedStoredAndReused) {
    ASSERT_TRUE(store.openOrCreateSecuredUrlsDB());
    const std::string first = store.getValueForKey("SP_CACHED_DATA_PASSWORD", "");
    EXPECT_EQ(64u, first.size());
    CacheDataDB& cache = SecureSettings::securedUrlsInstance();
    cache.urlData().addDomainForURL("https://a.example.com/x", "example.com", "a.example.com", "com");
    cache.urlData().addDomainForURL("https://a.example.com/x", "example.com", "", "com");
    EXPECT_EQ(std::make_pair(std::string("example.com"), std::string()),
              cache.urlData().getDomainForURL("https://a.example.com/x"));
    EXPECT_EQ(1, cache.database().read<std::int64_t>("SELECT count(*) FROM cached_urls").front());

    cache.close();
    ASSERT_TRUE(store.openOrCreateSecuredUrlsDB());
    EXPECT_EQ(first, store.getValueForKey("SP_CACHED_DATA_PASSWORD", ""));
    EXPECT_EQ("example.com", cache.urlData().getDomainForURL("https://a.example.com/x").first);

    // A stored password that no longer opens the file costs the cache, not the store.
    cache.close();
    store.setValueForKey("SP_CACHED_DATA_PASSWORD", "stale");
    ASSERT_TRUE(store.openOrCreateSecuredUrlsDB());
    const std::string renewed = store.getValueForKey("SP_CACHED_DATA_PASSWORD", "");
    EXPECT_NE(first, renewed);
    EXPECT_EQ(64u, renewed.size());
    EXPECT_EQ(std::make_pair(std::string(), std::string()),
              cache.urlData().getDomainForURL("https://a.example.com/x"));
    EXPECT_EQ(std::make_pair(std::string(), std::string()), cache.urlData().getDomainForURL(""));
}

TEST_F(StoredCredentialsTest, CacheLookupsWhileClosedAreQuietMisses) {
    CacheDataDB& cache = SecureSettings::securedUrlsInstance();
    cache.close();
    cache.urlData().addDomainForURL("u", "d", "m", "t");
    EXPECT_EQ(std::make_pair(std::string(), std::string()), cache.urlData().getDomainForURL("u"));

    // A stored password while the file is missing gives a new database and password.
    auto password = cache.openOrCreate(SecureMemory::makeSecureString("kept-password"));
    ASSERT_TRUE(password);
    EXPECT_NE("kept-password", *password);
    EXPECT_TRUE(cache.open(SecureMemory::makeSecureString("ignored while open")));
}

} // namespace
