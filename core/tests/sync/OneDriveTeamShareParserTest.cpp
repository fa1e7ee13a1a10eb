#include "network/HttpResponse.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/clients/SharePointGroups.h"
#include "sync/cloud/CloudException.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

HttpResponse ok(const json& body) {
    return HttpResponse(200, body.dump());
}

TEST(SharePointGroupsTest, SiteNamesAndMembersGroups) {
    struct Owners {
        const char* group;
        const char* site;
    };
    const Owners owners[] = {
        {"Finance Owners", "Finance"},
        {"Besitzer von Finance", "Finance"},
        {"Propriétaires de  Finance ", "Finance"},
        {"Owners", "Owners"},
        {"Finance", "Finance"},
        {"Ownership Owners", "hip Owners"},
        {"Proprietari di Finance", "di Finance"},
        {"Team Owners Archive", "Team"},
        {"Chu\xcc\x89 s\xc6\xa1\xcc\x89 h\xc6\xb0\xcc\x83u Finance", "Finance"},
    };
    for (const Owners& o : owners) {
        SCOPED_TRACE(o.group);
        EXPECT_EQ(SharePointGroups::siteNameFromOwnersGroup(o.group), o.site);
    }

    struct Members {
        const char* name;
        bool anySite;
        bool ofFinance;
    };
    const Members members[] = {
        {"Finance Members", true, true},
        {"Members of Finance", true, false},
        {"Finance members", false, false},
        {"", false, false},
        {"Finance  Members", true, false},
        {"Membres de_ Finance", true, true},
        {"Membres de Finance", false, false},
        {"Finance - Leden", true, true},
        {"Finance-Leden", false, false},
        {"Finance Visitors", false, false},
        {"Finance Tha\xcc\x80nh vi\xc3\xaan", true, true},
        {"Finance Th\xc3\xa0nh vi\xc3\xaan", false, false}, // precomposed: not the form SharePoint writes
    };
    for (const Members& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(SharePointGroups::isSiteMembersGroupName(m.name), m.anySite);
        EXPECT_EQ(SharePointGroups::isSiteMembersGroupOf("Finance", m.name), m.ofFinance);
    }
}

TEST(OneDriveTeamShareParserTest, FailuresAndDriveItems) {
    OneDriveParser parser;
    EXPECT_EQ(parser.parseTeamShareResponse(HttpResponse(404, R"({"error":{"code":"itemNotFound","message":"gone"}})")),
              json({{"error", "gone"}, {"reason", "itemNotFound"}, {"error_code", 404}, {"success", false}}));
    EXPECT_EQ(parser.parseTeamShareResponse(HttpResponse(400, R"({"error":"plain"})"))["error"], "plain");
    EXPECT_EQ(parser.parseTeamShareResponse(HttpResponse(-1, "")),
              json({{"error", ""}, {"reason", ""}, {"error_code", -1}, {"success", false}}));
    try {
        parser.throwResponseError(HttpResponse(403, R"({"error":{"message":"denied"}})"));
        FAIL() << "no exception";
    } catch (const CloudException& error) {
        EXPECT_STREQ(error.what(), "denied");
    }

    const std::string stamp = "2024-02-03T04:05:06Z";
    const json folder = {{"name", "Vaults"},          {"createdDateTime", stamp}, {"size", 10},
                         {"webUrl", "https://w"},      {"id", "I1"},             {"lastModifiedDateTime", stamp},
                         {"parentReference", {{"driveId", "D"}, {"path", "/drive/root:"}}},
                         {"shared", {{"sharedBy", {{"user", {{"email", "a@x"}, {"displayName", "A"}}}}}}},
                         {"folder", {{"childCount", 3}}}};
    const json record = parser.parseItemDetails(ok(folder));
    EXPECT_EQ(record["modified"], DateUtils::toEpochSeconds(stamp));
    EXPECT_EQ(record["shared_by"], json({{"email", "a@x"}, {"name", "A"}}));
    EXPECT_EQ(record["childCount"], 3);
    EXPECT_FALSE(record.contains("owner_details"));
    EXPECT_EQ(parser.parseFolderDetails(ok(folder))["parent_details"], json({{"driveId", "D"}, {"path", ""}}));
    EXPECT_TRUE(parser.parseFolderDetails(ok({{"name", "file.txt"}})).is_null());
    json noWebUrl = folder;
    noWebUrl.erase("webUrl");
    EXPECT_THROW(parser.parseItemDetails(ok(noWebUrl)), json::type_error);

    json apps = folder;
    apps["name"] = "aPPs";
    json file = folder;
    file.erase("folder");
    const json listing = parser.parseDirectoryItems(ok({{"value", {file, apps, folder}}}));
    ASSERT_EQ(listing["folders"].size(), 1u);
    EXPECT_EQ(listing["folders"][0]["name"], "Vaults");
    EXPECT_EQ(parser.parseDirectoryItems(HttpResponse(200, "")), json({{"success", true}, {"folders", json::array()}}));

    const json shared = parser.parseSharedItems(
        ok({{"value",
             {{{"remoteItem", {{"name", "x"}}}},
              {{"createdBy", {{"user", {{"id", "O"}}}}},
               {"remoteItem", {{"folder", json::object()}, {"lastModifiedDateTime", stamp}}}}}}}),
        "me@x");
    ASSERT_EQ(shared["folders"].size(), 1u);
    EXPECT_EQ(shared["folders"][0]["name"], "");
    EXPECT_EQ(shared["folders"][0]["owner_details"], json({{"id", "O"}}));
}

TEST(OneDriveTeamShareParserTest, WhoMayWrite) {
    OneDriveParser parser;
    const json permissions = {
        {"value",
         {{{"roles", {"write"}},
           {"grantedToV2", {{"user", {{"id", "U1"}}}}},
           {"grantedToIdentitiesV2", {{{"user", {{"id", "U1"}}}}}}},
          {{"grantedToV2", {{"user", {{"id", "R1"}}}}}},
          {{"roles", {"sp.full control"}}, {"grantedToV2", {{"user", {{"id", "X"}}}}}},
          {{"roles", {"read"}}, {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Members"}}}}}},
          {{"roles", {"read"}}, {"link", {{"scope", "organization"}}}},
          {{"roles", {"write"}}, {"link", "not an object"}}}}};
    EXPECT_EQ(parser.parseWritePermission(ok(permissions)),
              json({{"permissions_accessible", true},
                    {"has_link_permissions", true},
                    {"is_read_only_link", true},
                    {"site_members_can_edit", false},
                    {"has_site_permissions", true},
                    {"write_permission_users", {"U1", "U1"}},
                    {"read_only_users", {"R1"}},
                    {"success", true}}));
    EXPECT_EQ(parser.parseWritePermission(HttpResponse(403, R"({"error":{}})")), json({{"success", false}}));
    const json none = parser.parseWritePermission(ok({{"value", json::array()}}));
    EXPECT_EQ(none["permissions_accessible"], false);
    EXPECT_EQ(none["site_members_can_edit"], true);

    const json direct = parser.parseGetDirectPermissions(
        ok({{"value",
             {{{"id", "P1"}, {"roles", {"read"}}, {"grantedToV2", {{"siteUser", {{"email", "b@x"}}}}},
               {"inheritedFrom", json::object()}},
              {{"id", "P2"}, {"roles", {"read", "write"}}, {"grantedToV2", {{"siteUser", {{"email", "c@x"}}}}}},
              {{"id", "P3"}, {"roles", {"owner"}}, {"grantedToV2", {{"siteUser", {{"email", "me@x"}}}}}},
              {{"id", "P4"}, {"roles", {"owner"}}, {"grantedToV2", {{"siteUser", {{"email", "ME@x"}}}}}}}}}),
        "me@x");
    ASSERT_EQ(direct["value"].size(), 2u);
    EXPECT_EQ(direct["value"][0]["is_revokable"], false);
    EXPECT_EQ(direct["value"][0]["read_only"], true);
    EXPECT_EQ(direct["value"][1]["per_id"], "P4");

    const json links = parser.parseGetLinkPermissions(
        ok({{"value",
             {{{"id", "L1"}, {"roles", {"owner"}},
               {"grantedToIdentitiesV2", {{{"siteUser", {{"email", "me@x"}}}}}}}}}}),
        "me@x");
    EXPECT_EQ(links["value"][0]["users"], json::array());
    EXPECT_FALSE(links["value"][0].contains("read_only"));

    const auto members = parser.parseGroupMembers(
        ok({{"value",
             {{{"mail", "a@x"}, {"displayName", "First"}},
              {{"mail", "a@x"}, {"displayName", "Second"}},
              {{"displayName", "No mail"}},
              {{"mail", "me@x"}, {"displayName", "Me"}}}}}),
        "me@x");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.at("a@x"), "First");
}

TEST(OneDriveTeamShareParserTest, SitesChannelsAndSearches) {
    OneDriveParser parser;
    const std::string drive = "https://t-my.sharepoint.com/personal/ada/Documents";
    const std::string personal = drive.substr(0, drive.size() - 10);
    const json followed = parser.parseFollowedSites(
        ok({{"value", {{{"webUrl", personal}, {"id", "mine"}}, {{"webUrl", "https://t.sharepoint.com/sites/F"}, {"id", "F"}}}}}),
        drive);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0]["id"], "F");
    const json used = parser.parseFrequentSites(
        ok({{"value", {{{"resourceReference", {{"id", "sites/abc"}, {"webUrl", "https://s"}}}}}}}), drive);
    EXPECT_EQ(used[0]["id"], "abc");

    const json channel = parser.parseChannel(ok({{"id", "C"}, {"email", nullptr}}));
    EXPECT_EQ(channel["email"], "");
    EXPECT_EQ(channel["isArchived"], false);
    const auto channelMembers = parser.parseChannelMembers(
        ok({{"value",
             {{{"email", "me@x"}, {"displayName", "Me"}},
              {{"email", "n@x"}},
              {{"email", "a@x"}, {"displayName", "A"}, {"roles", json::array()}},
              {{"email", "a@x"}, {"displayName", "Again"}, {"roles", {"owner"}}},
              {{"email", "o@x"}, {"displayName", "O"}, {"roles", {"owner"}}}}}}),
        "me@x");
    ASSERT_EQ(channelMembers.size(), 2u);
    EXPECT_EQ(channelMembers.at("a@x"), std::make_pair(std::string("A"), true));
    EXPECT_EQ(channelMembers.at("o@x").second, false);

    EXPECT_EQ(parser.parseJoinedTeams(ok({{"value", {{"a", 1}}}})), json({{"success", false}}));
    const json users = parser.parseSearchUsersByMail(
        ok({{"value", {{{"mail", "Ada@X.org"}, {"displayName", "Ada"}}, {{"mail", "ada@x.org"}, {"displayName", "Ada L"}}, {{"mail", ""}}}}}));
    EXPECT_EQ(users["users"], json({{"ada@x.org", "Ada L"}}));
    EXPECT_TRUE(parser.parseSearchUsersByMail(ok(json::object()))["users"].is_null());
    EXPECT_EQ(parser.parseUpdatePermission(ok({{"roles", json::array()}})), json({{"success", false}}));
    EXPECT_EQ(parser.parseDeletePermission(HttpResponse(204, "")), json({{"success", true}}));

    const json owners = {{"value",
                          {{{"roles", {"write"}}, {"grantedToV2", {{"group", {{"displayName", "Skip Owners"}}}}}},
                           {{"grantedToV2", {{"siteGroup", {{"displayName", "X"}}}, {"group", {{"displayName", "Finance Owners"}}}}}}}}};
    EXPECT_EQ(parser.parseSiteNameFromOwners(ok(owners)), "Finance");
    const json access = parser.parseGroupMemberPermission(
        ok({{"value",
             {{{"id", "G1"}, {"roles", {"write"}}, {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Members"}}}}}},
              {{"id", "G2"}, {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Members"}}}}}}}}}),
        "Finance");
    EXPECT_EQ(access, json({{"has_access", true}, {"per_id", "G1"}, {"roles", {"write"}}, {"success", true}}));
    EXPECT_EQ(parser.parseDriveOwnerGroup(ok({{"owner", {{"group", {{"id", "g"}, {"displayName", "Finance Owners"}}}}}}))["displayName"],
              "Finance");
}

} // namespace
} // namespace Ovelin
