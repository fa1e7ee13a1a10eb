// The requests the Google Drive request builder makes, for personal accounts
// and for Google Workspace accounts on shared drives.
#include "sync/clients/GoogleDriveSDK.h"
#include "GoogleDriveFake.h"
#include "security/AuthManager.h"
#include "security/Base64.h"
#include "security/Crypto.h"
#include "sync/cloud/OAuthClientInfo.h"

#include "../commands/support/CommandHarness.h"
// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using OvelinTest::splitTarget;
using OvelinTest::Target;
using OvelinTest::tokensValidFor;

const AuthID kAccount("ann@example.com", 16, "");

Target targetOf(const HttpRequest& request) {
    const std::string url = request.getUrl();
    const auto path = url.find('/', url.find("://") + 3);
    return splitTarget(url.substr(path));
}

class GoogleDriveSDKTest : public ::testing::Test {
protected:
    testing::CommandHarness h;
    OvelinTest::FakeDrive drive;
    std::unique_ptr<GoogleDriveSDK> sdk;

    void SetUp() override {
        ASSERT_EQ(h.configure()["success"], true);
        drive.configure();
        authManager().clear();
        authManager().setAuthInfo(kAccount, tokensValidFor(3600));
        sdk = std::make_unique<GoogleDriveSDK>(kAccount, getApiBaseUrlForRemoteID(16));
    }
    void TearDown() override { authManager().clear(); }
};

TEST_F(GoogleDriveSDKTest, PersonalAccountsSearchOnlyTheApplicationDataSpace) {
    const HttpRequest listing = sdk->folderMetaReq("appDataFolder");
    EXPECT_EQ(listing.getUrl(),
              drive.server.origin() +
                  "/drive/v3/files/?orderBy=modifiedTime+desc&q='appDataFolder'+in+parents+and+"
                  "trashed+=+false+&fields=*&spaces=appDataFolder");
    EXPECT_EQ(listing.getMethod(), HttpMethod::GET);
    EXPECT_EQ(listing.getHeaders(), (CloudSDK::Headers{{"Authorization", "Bearer access-1"},
                                                       {"Content-Type", "application/json"}}));

    struct Case {
        const char* label;
        HttpRequest request;
    };
    const Case cases[] = {
        {"by name", sdk->fileByNameReq("appDataFolder", "vault.ovelindbsync")},
        {"metadata", sdk->fileMetaReq("f1")},
        {"download", sdk->downloadReq("f1", "/tmp/x")},
        {"upload", sdk->uploadReq("/tmp/body", "f1")},
        {"delete", sdk->deleteReq("f1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Target target = targetOf(c.request);
        for (const char* key : {"supportsAllDrives", "corpora", "includeItemsFromAllDrives"})
            EXPECT_EQ(target.query.count(key), 0u) << key;
    }
    EXPECT_EQ(targetOf(sdk->fileMetaReq("f1")).query.at("spaces"), "appDataFolder");
}

TEST_F(GoogleDriveSDKTest, SharedDrivesSearchAllDrivesAndTheGrantedSpaces) {
    sdk->setSharedDrives(true);
    struct Case {
        std::set<std::string> flags;
        const char* spaces;
    };
    for (const Case& c : {Case{{"has_drive_access"}, "drive"},
                          Case{{"has_drive_access", "has_appdata_access"}, "drive,appDataFolder"}}) {
        SCOPED_TRACE(c.spaces);
        sdk->setAccessFlags(c.flags);
        const Target listing = targetOf(sdk->fileByNameReq("folder-1", "vault.ovelindbsync"));
        EXPECT_EQ(listing.keys,
                  (std::vector<std::string>{"orderBy", "q", "fields", "spaces", "supportsAllDrives",
                                            "corpora", "includeItemsFromAllDrives"}));
        EXPECT_EQ(listing.query.at("spaces"), c.spaces);
        EXPECT_EQ(listing.query.at("corpora"), "allDrives");
        const Target meta = targetOf(sdk->fileMetaReq("f1"));
        EXPECT_EQ(meta.keys, (std::vector<std::string>{"fields", "spaces", "supportsAllDrives"}));
        EXPECT_EQ(meta.query.at("spaces"), c.spaces);
    }
    for (const HttpRequest& r :
         {sdk->downloadReq("f1", "/tmp/x"), sdk->deleteReq("f1"), sdk->uploadReq("/tmp/b", "")})
        EXPECT_EQ(targetOf(r).query.at("supportsAllDrives"), "true");

    // The application-data listing never leaves its space.
    const Target appData = targetOf(sdk->appDataFilesReq());
    EXPECT_EQ(appData.keys, (std::vector<std::string>{"orderBy", "q", "spaces", "fields"}));
    EXPECT_EQ(appData.query.at("spaces"), "appDataFolder");
}

TEST_F(GoogleDriveSDKTest, NamesAreEscapedInsideTheSearchLiteral) {
    const Target target = targetOf(sdk->fileByNameReq("p'1", "it's a \\ test & more"));
    EXPECT_EQ(target.query.at("q"),
              "'p'1' in parents and name = 'it\\'s a \\\\ test & more' and trashed = false ");
    EXPECT_EQ(target.query.at("fields"), "*") << "the ampersand stayed inside the q entry";
}

TEST_F(GoogleDriveSDKTest, TransferRequestsCarryTheirHeadersAndFiles) {
    const HttpRequest download = sdk->downloadReq("f1", "/tmp/out");
    EXPECT_EQ(download.getHeaders(), (CloudSDK::Headers{{"Authorization", "Bearer access-1"}}));
    EXPECT_EQ(download.getFilePath(), "/tmp/out");
    EXPECT_EQ(targetOf(download).path, "/drive/v3/files/f1");
    EXPECT_EQ(targetOf(download).query.at("alt"), "media");

    const HttpRequest creation = sdk->uploadReq("/tmp/body", "");
    EXPECT_EQ(creation.getMethod(), HttpMethod::POST);
    EXPECT_EQ(creation.getFilePath(), "/tmp/body");
    EXPECT_EQ(creation.getUrl(),
              drive.server.origin() + "/upload/drive/v3/files?uploadType=multipart&fields=*");
    EXPECT_EQ(creation.getHeaders(),
              (CloudSDK::Headers{{"Authorization", "Bearer access-1"},
                                 {"Content-Type", "multipart/related; boundary=ovelin_boundary"}}));
    const HttpRequest update = sdk->uploadReq("/tmp/body", "f1");
    EXPECT_EQ(update.getUrl(), drive.server.origin() + "/upload/drive/v3/files/f1?uploadType=media&fields=*");
    EXPECT_EQ(update.getHeaders(), (CloudSDK::Headers{{"Authorization", "Bearer access-1"}}));

    EXPECT_EQ(sdk->deleteReq("f1").getMethod(), HttpMethod::DELETE);
    EXPECT_EQ(
        targetOf(sdk->itemByUrlReq(drive.server.origin() + "/drive/v3/files/x?supportsAllDrives=true")).keys,
        (std::vector<std::string>{"supportsAllDrives", "fields"}));
    EXPECT_TRUE(drive.requests().empty()) << "building requests sends nothing while the token is fresh";
}

TEST_F(GoogleDriveSDKTest, SignInLinkAsksForTheScopesAndStartsANewVerifier) {
    OAuthClientInfo client;
    client.clientId = "client-4";
    client.redirectUri = "https://redirect.example.test/googledrive/";

    const nlohmann::json personal = GoogleDriveSDK::getAuthUrl(client, false, "acme.test", false);
    ASSERT_EQ(personal["success"], true);
    const std::string link = personal["auth_url"];
    EXPECT_EQ(link.rfind("https://accounts.example.test/o/oauth2/auth?scope=https://www.googleapis.com/auth/"
                         "drive.appdata+email+openid&",
                         0),
              0u)
        << link;
    const Target first = splitTarget(link.substr(link.find("/o/")));
    EXPECT_EQ(first.keys,
              (std::vector<std::string>{"scope", "client_id", "redirect_uri", "response_type", "state",
                                        "enable_granular_consent", "include_granted_scopes", "access_type",
                                        "prompt", "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(first.query.at("client_id"), "client-4");
    EXPECT_EQ(first.query.at("code_challenge_method"), "S256");
    const std::string verifier(CloudSDK::codeVerifier.data(), CloudSDK::codeVerifier.size());
    const auto digest = Crypto::sha256(verifier.data(), verifier.size(), false);
    ASSERT_TRUE(digest);
    EXPECT_EQ(first.query.at("code_challenge"), Base64::encodeUrl(digest->data, digest->length));

    // A business link also asks for the whole Drive; a requested domain goes in even when empty.
    const std::string business = GoogleDriveSDK::getAuthUrl(client, true, "", true)["auth_url"];
    const Target second = splitTarget(business.substr(business.find("/o/")));
    EXPECT_EQ(
        second.query.at("scope"),
        "https://www.googleapis.com/auth/drive.appdata https://www.googleapis.com/auth/drive email openid");
    EXPECT_EQ(second.keys[1], "hd");
    EXPECT_NE(business.find("&hd&"), std::string::npos);
    EXPECT_NE(second.query.at("code_challenge"), first.query.at("code_challenge"));

    // The code exchange carries the verifier of the latest link.
    const HttpRequest exchange = GoogleDriveSDK::authTokenFromCodeReq("code/1", true);
    EXPECT_EQ(exchange.getUrl(), drive.server.origin() + "/oauth2/v4/token");
    EXPECT_EQ(exchange.getMethod(), HttpMethod::POST);
    EXPECT_EQ(exchange.getHeaders(),
              (CloudSDK::Headers{{"Content-Type", "application/x-www-form-urlencoded"}}));
    const Target form = splitTarget("/?" + exchange.getBody());
    EXPECT_EQ(form.keys, (std::vector<std::string>{"code", "client_id", "client_secret", "code_verifier",
                                                   "redirect_uri", "grant_type"}));
    EXPECT_EQ(form.query.at("code"), "code/1");
    EXPECT_EQ(form.query.at("code_verifier"),
              std::string(CloudSDK::codeVerifier.data(), CloudSDK::codeVerifier.size()));
    EXPECT_NE(form.query.at("code_verifier"), verifier);
    EXPECT_EQ(form.query.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.query.at("client_id"), getOAuthClientInfo(16, "Ovelin").clientId);
}

} // namespace
} // namespace Ovelin
