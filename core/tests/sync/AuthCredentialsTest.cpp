#include "foundation/Config.h"
#include "security/AuthID.h"
#include "security/JsonUtils.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/CloudSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace Ovelin {
namespace {

using nlohmann::json;

secure_json secure(const json& value) {
    return JsonUtils::toSecureJson(value);
}
json plain(const secure_json& value) {
    return JsonUtils::toPlainJson(value);
}

TEST(AuthCredentialsTest, WebDAVLoginDefaultsAndCertificateFlagRoundTrip) {
    const WebDAVAuth minimal(secure({{"username", "me"}, {"password", "pw"}}));
    EXPECT_EQ("me", minimal.username);
    EXPECT_EQ("pw", minimal.password);
    EXPECT_EQ("-17", minimal.authType);
    EXPECT_EQ("", minimal.pinnedCertHash);
    EXPECT_TRUE(minimal.verifySSLCert);
    EXPECT_EQ(plain(minimal.toJson()), (json{{"type", "-17"},
                                             {"username", "me"},
                                             {"password", "pw"},
                                             {"pinned_cert_hash", ""},
                                             {"bypass_SSL_cert", false}}));

    const WebDAVAuth bypass(secure({{"username", "me"}, {"password", "pw"}, {"bypass_SSL_cert", true},
                                    {"type", "8"}, {"pinned_cert_hash", "abc"}}));
    EXPECT_FALSE(bypass.verifySSLCert);
    EXPECT_EQ(true, plain(bypass.toJson())["bypass_SSL_cert"]);
    EXPECT_TRUE(WebDAVAuth(bypass.toJson()) == bypass);
    EXPECT_TRUE(isValidWebDAVAuthJSON(bypass.toJson()));
    EXPECT_EQ("-17", WebDAVAuth("u", "p", "", "", true).authType) << "an empty type stands for any scheme";
}

TEST(AuthCredentialsTest, OAuthTokensReadExpiryAndKeepForeignMembers) {
    const OAuthTokens truncated(secure({{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 12.9}}));
    EXPECT_EQ(12u, truncated.epochExpiresIn);
    EXPECT_FALSE(truncated.isNativeAuth);

    secure_json target = secure({{"username", "me"}, {"password", "pw"}, {"access_token", "old"}});
    const OAuthTokens tokens("new", "refresh", 99, true);
    tokens.writeToJson(target);
    EXPECT_EQ(plain(target), (json{{"username", "me"},
                                   {"password", "pw"},
                                   {"access_token", "new"},
                                   {"refresh_token", "refresh"},
                                   {"epoch_expires_in", 99},
                                   {"is_native_auth", true}}));
    EXPECT_TRUE(OAuthTokens(tokens.toJson()) == tokens);
    EXPECT_TRUE(isValidOAuthJSON(tokens.toJson()));

    secure_json nullTarget;
    tokens.writeToJson(nullTarget);
    EXPECT_TRUE(nullTarget.is_object());

    EXPECT_THROW(OAuthTokens(secure({{"access_token", 5}, {"refresh_token", "r"}, {"epoch_expires_in", 1}})),
                 secure_json::type_error);
    EXPECT_THROW(OAuthTokens(secure({{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", "1"}})),
                 secure_json::type_error);
}

TEST(AuthCredentialsTest, ICloudRecordReplacesConfiguredValuesEvenWithEmptyTexts) {
    Config::setSetting(CloudSettings::kCloudKitWebApiToken, "4c7e29a1f08d36b5e2c94a7d1b03f85e6a92c1d47b0e35f8a6c21d94e07b3f5a");
    Config::setSetting(CloudSettings::kCloudKitContainer, "K7Q2M9X4ZB.com.ovelin.vault");
    const ICloudAuth defaults;
    EXPECT_EQ(CloudSettings::value(CloudSettings::kCloudKitWebApiToken), defaults.cloudApiToken);
    EXPECT_EQ(CloudSettings::value(CloudSettings::kCloudKitContainer), defaults.cloudContainer);
    EXPECT_FALSE(defaults.cloudApiToken.empty());
    EXPECT_TRUE(defaults.webAuthToken.empty());

    const ICloudAuth empty(secure({{"cloud_api_token", ""}, {"cloud_container", ""}, {"webAuthToken", "w"}}));
    EXPECT_EQ("", empty.cloudApiToken);
    EXPECT_EQ("", empty.cloudContainer);
    EXPECT_TRUE(ICloudAuth(empty.toJson()) == empty);

    const AuthInfo info;
    EXPECT_EQ(defaults.cloudContainer, info.icloud.cloudContainer) << "a default record carries the container";
}

TEST(AuthCredentialsTest, HubTokensNeverWriteTheSecuredToken) {
    AuxAuth aux;
    aux.access = "a";
    aux.refresh = "r";
    aux.securedToken = "sealed";
    aux.expiresAt = 10;
    aux.refreshExpiresAt = 20;
    const json written = plain(aux.toJson());
    EXPECT_EQ(written, (json{{"access", "a"}, {"expires_at", 10}, {"refresh", "r"}, {"refresh_expires_at", 20}}));
    EXPECT_EQ(written.dump().find("sealed"), std::string::npos);
    EXPECT_TRUE(isValidAuxAuthJSON(aux.toJson()));
}

TEST(AuthCredentialsTest, ValidityChecksCountOnlyPresentNonNullMembers) {
    struct Case {
        bool (*check)(const secure_json&);
        json value;
        bool valid;
    };
    const json oauth = {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 1}};
    const Case cases[] = {
        {isValidOAuthJSON, oauth, true},
        {isValidOAuthJSON, {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", nullptr}}, false},
        {isValidOAuthJSON, {{"access_token", "a"}, {"refresh_token", "r"}}, false},
        {isValidOAuthJSON, json::array({oauth}), false},
        {isValidOAuthJSON, "text", false},
        {isValidOAuthJSON, {{"access_token", 1}, {"refresh_token", false}, {"epoch_expires_in", "x"}}, true},
        {isValidWebDAVAuthJSON, {{"username", "u"}, {"password", "p"}}, true},
        {isValidWebDAVAuthJSON, {{"username", "u"}}, false},
        {isValidICloudAuthJSON, {{"cloud_api_token", ""}, {"cloud_container", ""}, {"webAuthToken", ""}}, true},
        {isValidICloudAuthJSON, {{"cloud_api_token", "t"}, {"webAuthToken", "w"}}, false},
        {isValidAuxAuthJSON, {{"access", "a"}, {"expires_at", 1}, {"refresh", "r"}, {"refresh_expires_at", 2}}, true},
        {isValidAuxAuthJSON, {{"access", "a"}, {"expires_at", 1}, {"refresh", "r"}}, false},
        {isValidAuxSecuredTokenJSON, {{"secured_token", "s"}, {"unsecured_token", "u"}}, true},
        {isValidAuxSecuredTokenJSON, {{"secured_token", "s"}}, false},
        {isValidAuxSecuredTokenJSON, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(c.valid, c.check(secure(c.value)));
    }
}

TEST(AuthCredentialsTest, AuthIDEqualityAndHash) {
    const AuthID server(17, "me@example.com");
    const AuthID hub(18, "me@example.com");
    EXPECT_NE(server, hub);
    EXPECT_NE(AuthID("me", 9, "https://a/"), AuthID("me", 9, "https://b/"));
    EXPECT_EQ(AuthID("me", 9, ""), AuthID(9, "me"));
    EXPECT_EQ(AuthID("me", 9, "u").hash(), AuthID("me", 9, "u").hash());

    // FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c; of "" the offset basis.
    EXPECT_EQ(0xaf63dc4c8601ec8cULL, fnv1a64("a", 1));
    const unsigned char shifted[4] = {12, 0, 0, 0}; // remote ID 2 + 10, little-endian
    const std::uint64_t expected =
        fnv1a64("a", 1) ^ (fnv1a64(shifted, 4) << 1) ^ fnv1a64("", 0);
    EXPECT_EQ(expected, AuthID("a", 2, "").hash());

    std::unordered_set<AuthID, AuthIDHash> keys{server, hub, AuthID(17, "me@example.com")};
    EXPECT_EQ(2u, keys.size());
}

} // namespace
} // namespace Ovelin
