#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

class OneDriveTeamRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::instance().setSetting(CloudSettings::kGraphUrl, "https://graph.test");
        AuthInfo info;
        info.oauth = OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(id, info);
    }
    AuthID id{15, "admin@example.org"};
};

TEST_F(OneDriveTeamRequestsTest, AddressesMethodsAndHeaders) {
    OneDriveSDK sdk(id, "https://graph.test/v1.0");
    const json target = {{"drive_id", "D1"}, {"folder_id", "F1"}, {"per_id", "P9"}};
    const std::string G = "https://graph.test/v1.0/";
    struct Case {
        const char* name;
        std::function<HttpRequest()> build;
        HttpMethod method;
        std::string url;
        std::string extraHeader; // "" or "Name: value"
    };
    const Case cases[] = {
        {"joined teams", [&] { return sdk.getJoinedTeamsReq(); }, HttpMethod::GET, G + "me/joinedTeams", ""},
        {"channels", [&] { return sdk.getTeamChannelsReq("T"); }, HttpMethod::GET, G + "teams/T/channels",
         "Prefer: include-unknown-enum-members"},
        {"channel members", [&] { return sdk.getChannelMembersReq("T", "C"); }, HttpMethod::GET,
         G + "teams/T/channels/C/members?$top=999", ""},
        {"followed sites", [&] { return sdk.getFollowedSitesReq(false); }, HttpMethod::GET,
         "https://graph.test/v1.0/me/followedSites", ""},
        {"followed sites, first thousand", [&] { return sdk.getFollowedSitesReq(true); }, HttpMethod::GET,
         "https://graph.test/v1.0/me/followedSites?top=1000", ""},
        {"used sites", [&] { return sdk.getUsedSitesReq(); }, HttpMethod::GET,
         "https://graph.test/v1.0/me/insights/used?filter=ResourceVisualization/Type+eq+'spsite'"
         "&orderby=lastUsed/lastAccessedDateTime+desc&top=1000",
         ""},
        {"group with a blank", [&] { return sdk.getGroupReq("g 1"); }, HttpMethod::GET,
         G + "groups/g%201/?$select=displayName,id", ""},
        {"group member search", [&] { return sdk.searchGroupMembersReq("g 1", "a b"); }, HttpMethod::GET,
         G + "groups/g 1/members?$search=\"displayName:a%20b\"+OR+\"mail:a%20b\"&$select=displayName,mail",
         "ConsistencyLevel: eventual"},
        {"one mail", [&] { return sdk.searchUsersByMailsReq({"a@x"}); }, HttpMethod::GET,
         G + "users?$count=true&$search=\"mail:a@x\"", "ConsistencyLevel: eventual"},
        {"two mails", [&] { return sdk.searchUsersByMailsReq({"a@x", "a@x"}); }, HttpMethod::GET,
         G + "users?$count=true&$search=\"mail:a@x\"+OR+\"mail:a@x\"", "ConsistencyLevel: eventual"},
        {"no mails", [&] { return sdk.searchUsersByMailsReq({}); }, HttpMethod::GET,
         G + "users?$count=true&$search=", "ConsistencyLevel: eventual"},
        {"direct permissions", [&] { return sdk.getDirectPermissionsOfResourceReq(target); }, HttpMethod::GET,
         G + "drives/D1/items/F1/permissions?$filter=link+eq+null", ""},
        {"delete permission", [&] { return sdk.deletePermissionReq(target); }, HttpMethod::DELETE,
         G + "drives/D1/items/F1/permissions/P9", ""},
        {"delete without id", [&] { return sdk.deletePermissionReq({{"drive_id", "D1"}, {"folder_id", "F1"}}); },
         HttpMethod::DELETE, G + "drives/D1/items/F1/permissions/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request = c.build();
        EXPECT_EQ(request.getMethod(), c.method);
        EXPECT_EQ(request.getUrl(), c.url);
        const auto headers = request.getHeaders();
        EXPECT_EQ(headers.at("Authorization"), "Bearer TOKEN");
        EXPECT_EQ(headers.size(), c.extraHeader.empty() ? 2u : 3u);
        if (!c.extraHeader.empty()) {
            const std::size_t colon = c.extraHeader.find(": ");
            EXPECT_EQ(headers.at(c.extraHeader.substr(0, colon)), c.extraHeader.substr(colon + 2));
        }
    }
}

TEST_F(OneDriveTeamRequestsTest, PermissionBodiesAndMalformedTargets) {
    OneDriveSDK sdk(id, "https://graph.test/v1.0");
    const json target = {{"drive_id", "D"}, {"folder_id", "F"}, {"roles", {"write"}},
                         {"recipients", {{{"email", "b@x"}}}}};
    EXPECT_EQ(json::parse(sdk.sendInvitationReq(target).getBody()),
              json({{"message", ""},
                    {"recipients", {{{"email", "b@x"}}}},
                    {"requireSignIn", true},
                    {"roles", {"write"}},
                    {"sendInvitation", true}}));
    const HttpRequest update = sdk.updatePermissionRolesReq("P", {{"drive_id", "D"}, {"folder_id", "F"}});
    EXPECT_EQ(update.getMethod(), HttpMethod::PATCH);
    EXPECT_EQ(update.getBody(), R"({"roles":[]})");
    // A target that does not name the folder builds no request.
    EXPECT_THROW(sdk.getLinkPermissionsOfResourceReq({{"drive_id", "D"}}), json::type_error);
    EXPECT_THROW(sdk.deletePermissionReq({{"drive_id", 4}, {"folder_id", "F"}}), json::type_error);
}

} // namespace
} // namespace Ovelin
