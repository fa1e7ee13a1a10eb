// The shared-drive and permission requests of the Google Drive SDK.
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/clients/GoogleDriveSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "url/Url.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

const std::string kItemFields =
    "kind,incompleteSearch,files/webViewLink,files/properties,files/owners/displayName,files/owners/"
    "emailAddress,"
    "files/kind,files/name,files/id,files/mimeType,files/size,files/createdTime,files/modifiedTime,"
    "files/sharingUser,files/capabilities/canEdit,files/parents";
const std::string kDriveFields =
    "kind,drives/id,drives/name,drives/createdTime,drives/capabilities/canEdit,drives/hidden";

class GoogleDriveSharingRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Drive service and the SDK's base address differ, so the tests see which one each request uses.
        Config::instance().setSetting(CloudSettings::kGoogleDriveApiUrl, "https://drive.test/drive/v3/");
        AuthInfo info;
        info.oauth =
            OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(id, info);
        sdk = std::make_unique<GoogleDriveSDK>(id, "https://base.test/drive/v3/");
    }
    void TearDown() override { authManager().clear(); }

    AuthID id{"ann@example.com", 16, ""};
    std::unique_ptr<GoogleDriveSDK> sdk;
};

TEST_F(GoogleDriveSharingRequestsTest, AddressesMethodsAndHeaders) {
    const std::string B = "https://base.test/drive/v3/";
    const std::string D = "https://drive.test/drive/v3/";
    const std::string itemFields = "&fields=" + kItemFields;
    struct Case {
        const char* name;
        std::function<HttpRequest()> build;
        HttpMethod method;
        std::string url;
    };
    const Case cases[] = {
        {"one shared drive", [&] { return sdk->getSharedDriveReq("D1"); }, HttpMethod::GET,
         D + "drives/D1?fields=*&useDomainAdminAccess=false"},
        {"shared drives", [&] { return sdk->listSharedDrivesReq(); }, HttpMethod::GET,
         B + "drives?pageSize=100&fields=" + kDriveFields + "&useDomainAdminAccess=false"},
        {"shared drive items", [&] { return sdk->listSharedDriveItemsReq("D1"); }, HttpMethod::GET,
         B + "files?q='D1'+in+parents+and+trashed+=+false+&pageSize=1000&driveId=D1" + itemFields +
             "&corpora=drive&supportsAllDrives=true&includeItemsFromAllDrives=true"},
        {"folder items", [&] { return sdk->listFolderItemsReq("F1"); }, HttpMethod::GET,
         B +
             "files?q='F1'+in+parents+and+trashed+=+false+&pageSize=1000&supportsAllDrives=true"
             "&corpora=allDrives" +
             itemFields + "&includeItemsFromAllDrives=true"},
        {"my drive top", [&] { return sdk->listMyDriveItemsReq(""); }, HttpMethod::GET,
         B + "files?q='root'+in+parents+and+trashed+=+false+&pageSize=1000&corpora=user" + itemFields},
        {"my drive folder", [&] { return sdk->listMyDriveItemsReq("F2"); }, HttpMethod::GET,
         B + "files?q='F2'+in+parents+and+trashed+=+false+&pageSize=1000&corpora=user" + itemFields},
        {"shared with me", [&] { return sdk->listSharedWithMeReq(); }, HttpMethod::GET,
         B + "files?q=sharedWithMe+and+trashed+=+false+&pageSize=1000&fields=" +
             kItemFields.substr(0, kItemFields.size() - std::string(",files/parents").size()) +
             "&supportsAllDrives=true&corpora=allDrives&includeItemsFromAllDrives=true"},
        {"starred, own drive", [&] { return sdk->listStarredItemsReq(true); }, HttpMethod::GET,
         B + "files?q=starred+and+trashed+=+false+&corpora=user" + itemFields},
        {"starred, all drives", [&] { return sdk->listStarredItemsReq(false); }, HttpMethod::GET,
         B +
             "files?q=starred+and+trashed+=+false+&corpora=allDrives&supportsAllDrives=true"
             "&includeItemsFromAllDrives=true" +
             itemFields},
        {"my drive root", [&] { return sdk->getMyDriveRootReq(); }, HttpMethod::GET,
         B + "files/root?corpora=user&fields=*"},
        {"permissions", [&] { return sdk->getPermissionsReq("F1"); }, HttpMethod::GET,
         D + "files/F1/permissions?pageSize=100&supportsAllDrives=true&fields=*"},
        {"delete permission", [&] { return sdk->deletePermissionReq("F1", "P1"); }, HttpMethod::DELETE,
         B + "files/F1/permissions/P1?supportsAllDrives=true&useDomainAdminAccess=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request = c.build();
        EXPECT_EQ(request.getUrl(), c.url);
        EXPECT_EQ(request.getMethod(), c.method);
        EXPECT_EQ(request.getBody(), "");
        EXPECT_EQ(request.getHeaders(), (CloudSDK::Headers{{"Authorization", "Bearer TOKEN"},
                                                           {"Content-Type", "application/json"}}));
    }
}

TEST_F(GoogleDriveSharingRequestsTest, TeamFolderAsksForEveryFieldOnlyOnSharedDrives) {
    const std::string body =
        R"({"mimeType":"application/vnd.google-apps.folder","name":"Team vault","parents":["P1"],)"
        R"("properties":{"created_by":"Ovelin"}})";
    HttpRequest request = sdk->createTeamFolderReq("Team vault", "P1");
    EXPECT_EQ(request.getUrl(), "https://drive.test/drive/v3/files/");
    EXPECT_EQ(request.getMethod(), HttpMethod::POST);
    EXPECT_EQ(request.getBody(), body);

    sdk->setSharedDrives(true);
    request = sdk->createTeamFolderReq("Team vault", "P1");
    EXPECT_EQ(request.getUrl(), "https://drive.test/drive/v3/files/?supportsAllDrives=true&fields=*");
    EXPECT_EQ(request.getBody(), body);
}

TEST_F(GoogleDriveSharingRequestsTest, GrantAndRoleChange) {
    const std::string tail = "supportsAllDrives=true&fields=*&useDomainAdminAccess=false";
    const std::string grant = "https://base.test/drive/v3/files/F1/permissions?";
    struct Case {
        const char* name;
        json data;
        std::string url;
        std::string body;
    };
    const Case cases[] = {
        {"defaults: invitation with an empty message, a user",
         {{"folder_id", "F1"}, {"is_readonly", true}, {"emailAddress", "bob@example.com"}},
         grant + "sendNotificationEmail=true&emailMessage&" + tail,
         R"({"emailAddress":"bob@example.com","role":"reader","type":"user"})"},
        {"no invitation: no message entry",
         {{"folder_id", "F1"},
          {"is_readonly", false},
          {"emailAddress", "bob@example.com"},
          {"sendInvitation", false},
          {"message", "hello"}},
         grant + "sendNotificationEmail=false&" + tail,
         R"({"emailAddress":"bob@example.com","role":"writer","type":"user"})"},
        {"message with separators stays one entry, a group",
         {{"folder_id", "F1"},
          {"is_readonly", false},
          {"emailAddress", "team@example.com"},
          {"type", "group"},
          {"message", "a&b=c +d"}},
         grant + "sendNotificationEmail=true&emailMessage=a%26b=c+%2Bd&" + tail,
         R"({"emailAddress":"team@example.com","role":"writer","type":"group"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request = sdk->createPermissionReq(c.data);
        EXPECT_EQ(request.getMethod(), HttpMethod::POST);
        EXPECT_EQ(request.getUrl(), c.url);
        EXPECT_EQ(request.getBody(), c.body);
    }

    // A role change always notifies, whatever the data says about invitations.
    const HttpRequest update = sdk->updatePermissionReq(
        "P7",
        {{"folder_id", "F1"}, {"is_readonly", false}, {"sendInvitation", false}, {"emailAddress", "x"}});
    EXPECT_EQ(update.getMethod(), HttpMethod::PATCH);
    EXPECT_EQ(update.getUrl(),
              "https://base.test/drive/v3/files/F1/permissions/P7?sendNotificationEmail=true&emailMessage&" +
                  tail);
    EXPECT_EQ(update.getBody(), R"({"role":"writer"})");
}

TEST_F(GoogleDriveSharingRequestsTest, MalformedPermissionDataBuildsNoRequest) {
    const json complete = {{"folder_id", "F1"}, {"is_readonly", true}, {"emailAddress", "bob@example.com"}};
    struct Case {
        const char* name;
        json data;
    };
    const Case cases[] = {
        {"not an object", json("F1")},
        {"no folder", {{"is_readonly", true}, {"emailAddress", "bob@example.com"}}},
        {"no role flag", {{"folder_id", "F1"}, {"emailAddress", "bob@example.com"}}},
        {"no address", {{"folder_id", "F1"}, {"is_readonly", true}}},
        {"folder as number", {{"folder_id", 1}, {"is_readonly", true}, {"emailAddress", "b"}}},
        {"role flag as text", {{"folder_id", "F1"}, {"is_readonly", "yes"}, {"emailAddress", "b"}}},
        {"invitation as text",
         {{"folder_id", "F1"}, {"is_readonly", true}, {"emailAddress", "b"}, {"sendInvitation", "no"}}},
        {"message as number",
         {{"folder_id", "F1"}, {"is_readonly", true}, {"emailAddress", "b"}, {"message", 3}}},
    };
    EXPECT_NO_THROW(sdk->createPermissionReq(complete));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(sdk->createPermissionReq(c.data), json::exception);
    }
    EXPECT_THROW(sdk->updatePermissionReq("P1", {{"folder_id", "F1"}}), json::exception);
}

TEST_F(GoogleDriveSharingRequestsTest, SearchTextStaysInsideItsQueryLiteral) {
    struct Case {
        std::string text;
        std::string encoded; // the "q" entry as it appears in the address
        std::string decoded; // the "q" entry as the service reads it
    };
    const Case cases[] = {
        {"abc", "name+contains+'abc'", "name contains 'abc'"},
        {"O'Brien", "name+contains+'O%5C'Brien'", "name contains 'O\\'Brien'"},
        {"a\\b", "name+contains+'a%5C%5Cb'", "name contains 'a\\\\b'"},
        {"x' or name contains '", "", "name contains 'x\\' or name contains \\''"},
        {"a&pageSize=1 +b", "name+contains+'a%26pageSize=1+%2Bb'", "name contains 'a&pageSize=1 +b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string address = sdk->searchSharedDrivesReq(c.text).getUrl();
        const std::string prefix = "https://base.test/drive/v3/drives?pageSize=100&fields=" + kDriveFields +
                                   "&useDomainAdminAccess=false&q=";
        ASSERT_EQ(address.substr(0, prefix.size()), prefix);
        if (!c.encoded.empty())
            EXPECT_EQ(address.substr(prefix.size()), c.encoded);
        Url url(address);
        const auto& query = url.query();
        ASSERT_EQ(query.size(), 4u);
        EXPECT_EQ(query.back().key, "q");
        EXPECT_EQ(query.back().value, c.decoded);
    }
}

TEST_F(GoogleDriveSharingRequestsTest, IdsThatWouldLeaveTheirPathSegmentAreRefused) {
    const json data = {{"folder_id", "F1/../../about"}, {"is_readonly", true}, {"emailAddress", "b"}};
    EXPECT_THROW(sdk->createPermissionReq(data), Url::parse_error);
    for (const std::string id : {"", "..", "a?fields=x", "a#b", "a/b", "a%2Fb"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(sdk->getSharedDriveReq(id), Url::parse_error);
        EXPECT_THROW(sdk->getPermissionsReq(id), Url::parse_error);
        EXPECT_THROW(sdk->deletePermissionReq("F1", id), Url::parse_error);
        EXPECT_THROW(sdk->updatePermissionReq(id, {{"folder_id", "F1"}, {"is_readonly", true}}),
                     Url::parse_error);
    }
    // A quote in a folder id cannot end the parent clause early.
    Url listing(sdk->listFolderItemsReq("x' in parents or '1").getUrl());
    EXPECT_EQ(listing.query().front().value, "'x\\' in parents or \\'1' in parents and trashed = false ");
}

} // namespace
} // namespace Ovelin
