#include "OneDriveTeamFakeGraph.h"

#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/CloudException.h"
#include "sync/cloud/CloudSettings.h"
#include "teams/OneDriveTeamAccount.h"
#include "teams/TeamAccountFactory.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using Test::FakeGraph;
using Test::folderItem;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kOwn = "me@contoso.example";

class OneDriveTeamAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([this](const TestRequest& request) { return graph.answer(request); });
        Config::instance().setSetting(CloudSettings::kGraphUrl, server.origin());
        AuthInfo info;
        info.oauth =
            OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(AuthID(15, kOwn), info);
        account = std::make_unique<OneDriveTeamAccount>(TeamAccountInfo("T1", kOwn, 15, "contoso", true, 1),
                                                        AuthID(15, kOwn), OneDriveSDK::graphUrl());
    }

    Ovelin::Test::TestHttpServer server;
    FakeGraph graph;
    std::unique_ptr<OneDriveTeamAccount> account;
};

TEST_F(OneDriveTeamAccountTest, FactoryMakesTheAccountOfCloud15) {
    OneDriveTeamAccount::registerWithFactory();
    const auto made = TeamAccountFactory::makeCloudAccount(TeamAccountInfo("T2", kOwn, 15, "c", false, 2));
    ASSERT_NE(dynamic_cast<OneDriveTeamAccount*>(made.get()), nullptr);
    EXPECT_EQ(made->getTeamAccountInfo().team_id, "T2");
    // Without stored credentials there is no account.
    EXPECT_THROW(OneDriveTeamAccount(TeamAccountInfo("T3", "nobody@x", 15, "c", false, 3),
                                     AuthID(15, "nobody@x"), OneDriveSDK::graphUrl()),
                 std::runtime_error);
    EXPECT_EQ(TeamAccountFactory::makeCloudAccount(TeamAccountInfo("T3", "nobody@x", 15, "c", false, 3)),
              nullptr);
}

TEST_F(OneDriveTeamAccountTest, VaultSpacesRetryTheFollowedSitesOnceAndLeaveOutThePersonalSite) {
    graph.once("GET /v1.0/me/followedSites?top=1000", FakeGraph::error(500, "generalException"));
    graph.on(
        "GET /v1.0/me/followedSites*", 200,
        {{"value",
          {{{"id", "S1"}, {"displayName", "Finance"}, {"webUrl", "https://contoso.example/sites/finance"}},
           {{"id", "S0"}, {"displayName", "Me"}, {"webUrl", "https://contoso-my.example/personal/me"}}}}});
    graph.on("GET /v1.0/me/drive", 200,
             {{"id", "MYDRIVE"}, {"webUrl", "https://contoso-my.example/personal/me/Documents"}});
    graph.on(
        "GET /v1.0/me/insights/used*", 200,
        {{"value",
          {{{"resourceReference", {{"id", "sites/S2"}, {"webUrl", "https://contoso.example/sites/sales"}}},
            {"resourceVisualization", {{"title", "Sales"}, {"previewText", "Sales team"}}}}}}});

    const json spaces = account->getVaultSpaces(true);
    EXPECT_EQ(spaces["success"], true);
    ASSERT_EQ(spaces["followed_sites"].size(), 1u);
    EXPECT_EQ(spaces["followed_sites"][0]["id"], "S1");
    ASSERT_EQ(spaces["frequent_sites"].size(), 1u);
    EXPECT_EQ(spaces["frequent_sites"][0]["id"], "S2");
    EXPECT_EQ(spaces["frequent_sites"][0]["displayName"], "Sales");
    EXPECT_EQ(graph.count("GET /v1.0/me/followedSites"), 2u);

    const TestRequest first = graph.requests().front();
    EXPECT_EQ(first.header("Authorization"), "Bearer TOKEN");
    EXPECT_EQ(first.header("User-Agent").rfind("ISV|Marlo|Ovelin/", 0), 0u);

    // When the insights fail, their error answer is the answer, even though the followed sites were read.
    graph.on("GET /v1.0/me/insights/used*", FakeGraph::error(403, "accessDenied", "No insights"));
    const json failed = account->getVaultSpaces(false);
    EXPECT_EQ(
        failed,
        json(
            {{"error", "No insights"}, {"reason", "accessDenied"}, {"error_code", 403}, {"success", false}}));
}

TEST_F(OneDriveTeamAccountTest, SimpleReadsAskOneAddressAndAnswerFailuresWithTheErrorAnswer) {
    struct Case {
        const char* name;
        std::function<json()> call;
        std::string target; // below /v1.0/
        json body;          // Graph's answer
        std::string key;    // a member of the success answer
        std::string prefer; // the Prefer header the request carries
    };
    const json teams = {{"value", {{{"id", "TM"}, {"displayName", "Finance"}}}}};
    const json channel = {{"id", "CH"}, {"displayName", "General"}, {"membershipType", "shared"}};
    const Case cases[] = {
        {"drive root", [&] { return account->getUserDriveRoot(); }, "me/drive/root", folderItem("R", "root"),
         "id", ""},
        {"drive root folders",
         [&] { return account->getUserDriveFolderItems(""); },
         "me/drive/root/children",
         {{"value", {folderItem("A", "Apps"), folderItem("V", "Vaults")}}},
         "folders",
         ""},
        {"drive folder",
         [&] { return account->getUserDriveFolderItems("F"); },
         "me/drive/items/F/children",
         {{"value", json::array()}},
         "folders",
         ""},
        {"site root", [&] { return account->getVaultSpaceRoot("S1"); }, "sites/S1/drive/root",
         folderItem("R", "root"), "id", ""},
        {"site root folders",
         [&] { return account->getVaultSpaceRootItems("S1"); },
         "sites/S1/drive/root/children",
         {{"value", {folderItem("V", "Vaults")}}},
         "folders",
         ""},
        {"site folder",
         [&] { return account->getVaultSpaceFolderItems("D1", "F"); },
         "me/drives/D1/items/F/children",
         {{"value", {folderItem("V", "Vaults")}}},
         "folders",
         ""},
        {"drive item", [&] { return account->getDriveItem("D1", "I"); }, "drives/D1/items/I",
         folderItem("I", "x"), "name", ""},
        {"joined teams", [&] { return account->getJoinedTeams(); }, "me/joinedTeams", teams, "teams", ""},
        {"channels", [&] { return account->getTeamChannels("TM"); }, "teams/TM/channels", teams,
         "team_channels", "include-unknown-enum-members"},
        {"team", [&] { return account->getTeamDetails("TM"); }, "teams/TM", {{"id", "TM"}}, "id", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.on("GET /v1.0/" + c.target, 200, c.body);
        const json answer = c.call();
        EXPECT_EQ(answer["success"], true);
        EXPECT_TRUE(answer.contains(c.key));
        EXPECT_EQ(graph.requests().back().header("Prefer"), c.prefer);
        graph.on("GET /v1.0/" + c.target, FakeGraph::error(403, "accessDenied", "Access denied"));
        EXPECT_EQ(c.call(), json({{"error", "Access denied"},
                                  {"reason", "accessDenied"},
                                  {"error_code", 403},
                                  {"success", false}}));
    }
    // The drive's "Apps" folder never holds a vault and is not listed.
    graph.on("GET /v1.0/me/drive/root/children", 200,
             {{"value", {folderItem("A", "Apps"), folderItem("V", "Vaults")}}});
    const json root = account->getUserDriveFolderItems("");
    ASSERT_EQ(root["folders"].size(), 1u);
    EXPECT_EQ(root["folders"][0]["id"], "V");

    graph.on("GET /v1.0/teams/TM/channels/CH", 200, channel);
    const json details = account->getChannelDetails("TM", "CH");
    EXPECT_EQ(details["membershipType"], "shared");
    EXPECT_EQ(graph.requests().back().header("Prefer"), "include-unknown-enum-members");
}

TEST_F(OneDriveTeamAccountTest, SiteSearchEncodesTheTextAndLeavesOutThePersonalSite) {
    graph.on("GET /v1.0/me/drive", 200, {{"webUrl", "https://contoso-my.example/personal/me/Documents"}});
    graph.on("GET /v1.0/sites?search=q%20%26%20a", 200,
             {{"value",
               {{{"id", "S1"}, {"webUrl", "https://contoso.example/sites/qa"}},
                {{"id", "S0"}, {"webUrl", "https://contoso-my.example/personal/me"}}}}});
    const json found = account->searchVaultSpaces("q & a", false);
    EXPECT_EQ(found["success"], true);
    ASSERT_EQ(found["relevant_sites"].size(), 1u);
    EXPECT_EQ(found["relevant_sites"][0]["id"], "S1");
}

TEST_F(OneDriveTeamAccountTest, FoldersSharedWithMeOrInsideASharedFolder) {
    graph.on("GET /v1.0/me/drives/D1/items/F1/children", 200,
             {{"value", {folderItem("A", "Vaults"), {{"id", "file"}, {"name", "notes.txt"}}}}});
    graph.on("GET /v1.0/me/drive/sharedWithMe", 200,
             {{"value",
               {{{"remoteItem",
                  {{"id", "R1"},
                   {"name", "Shared"},
                   {"folder", json::object()},
                   {"lastModifiedDateTime", "2024-03-02T10:00:00Z"}}}}}}});
    const json by = {{"email", "ann@contoso.example"}, {"name", "Ann"}};
    const json inside = account->getSharedWithMe("D1", "F1", by);
    ASSERT_EQ(inside["folders"].size(), 1u);
    EXPECT_EQ(inside["folders"][0]["shared_by"], by);

    // With only one of the two ids the items shared with the user are listed instead.
    const json shared = account->getSharedWithMe("D1", "", by);
    ASSERT_EQ(shared["folders"].size(), 1u);
    EXPECT_EQ(shared["folders"][0]["id"], "R1");
    EXPECT_EQ(graph.lines().back(), "GET /v1.0/me/drive/sharedWithMe");
}

TEST_F(OneDriveTeamAccountTest, FolderInfoIsNullForAFileAndErrorsAreErrorAnswers) {
    graph.on("GET /v1.0/drives/D1/items/FOLDER", 200, folderItem("FOLDER", "Vaults"));
    graph.on("GET /v1.0/drives/D1/items/FILE", 200,
             {{"id", "FILE"}, {"name", "a.txt"}, {"file", json::object()}, {"size", 3}});
    const json folder = account->getFolderInfo("D1", "FOLDER");
    EXPECT_EQ(folder["success"], true);
    EXPECT_EQ(folder["parent_details"]["path"], "");
    EXPECT_EQ(folder["parent_details"]["driveId"], "D1");
    EXPECT_TRUE(account->getFolderInfo("D1", "FILE").is_null());

    const json missing = account->getFolderInfo("D1", "GONE");
    EXPECT_EQ(missing["success"], false);
    EXPECT_EQ(missing["error_code"], 404);
    EXPECT_EQ(missing["reason"], "itemNotFound");

    // The existence check answers with the drive backend's error object instead.
    const json check = account->checkIfFolderExists("GONE", "D1");
    EXPECT_EQ(check["code"], "itemNotFound");
    EXPECT_EQ(check["error_code"], 404);
    EXPECT_EQ(account->checkIfFolderExists("FOLDER", "D1")["type"], "folder");
}

TEST_F(OneDriveTeamAccountTest, ChannelFilesFolderListsItsFoldersWithItsDriveAndId) {
    graph.on("GET /v1.0/teams/TM/channels/CH/filesFolder", 200, folderItem("FILES", "General", "TD"));
    graph.on("GET /v1.0/me/drives/TD/items/FILES/children", 200,
             {{"value", {folderItem("V", "Vault.ovelin")}}});
    const json files = account->getChannelFilesFolder("TM", "CH");
    EXPECT_EQ(files["success"], true);
    EXPECT_EQ(files["driveId"], "TD");
    EXPECT_EQ(files["id"], "FILES");
    EXPECT_EQ(files["folders"][0]["id"], "V");

    graph.on("GET /v1.0/teams/TM/channels/CH/filesFolder", 200, {{"id", "FILES"}});
    EXPECT_EQ(account->getChannelFilesFolder("TM", "CH"), json({{"success", false}}));
}

TEST_F(OneDriveTeamAccountTest, VaultPathsAddressTheDriveTheRequestNames) {
    graph.on("GET /v1.0/teams/TM/channels/CH/filesFolder", 200, folderItem("FILES", "General", "TD"));
    struct Case {
        const char* name;
        json request;
        std::string address; // below /v1.0/
    };
    const Case cases[] = {
        {"own drive", json::object(), "me/drive/root:/Team%20Vaults/Q1"},
        {"empty site and team",
         {{"ms_team_info", json::object()}, {"onedriveSiteInfo", json::array()}},
         "me/drive/root:/Team%20Vaults/Q1"},
        {"site", {{"onedriveSiteInfo", {{"id", "S1"}}}}, "sites/S1/drive/root:/Team%20Vaults/Q1"},
        {"channel",
         {{"ms_team_info", {{"id", "TM"}}}, {"ms_team_channel_details", {{"id", "CH"}}}},
         "me/drives/TD/items/FILES:/Team%20Vaults/Q1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json answer = account->getVaultFromPath("/Team Vaults/Q1", c.request);
        EXPECT_EQ(answer, json({{"URL", server.origin() + "/v1.0/" + c.address},
                                {"folder_exists", false},
                                {"success", true}}));
        // A missing folder lists nothing.
        EXPECT_EQ(graph.lines().back(), "GET /v1.0/" + c.address);
    }

    // A Teams channel whose files folder cannot be read answers that failure.
    graph.on("GET /v1.0/teams/TM/channels/CH/filesFolder", FakeGraph::error(403, "accessDenied"));
    const json refused = account->getVaultFromPath("/x", cases[3].request);
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error_code"], 403);

    // A failure other than "not found" is thrown.
    graph.on("GET /v1.0/me/drive/root:/broken", FakeGraph::error(500, "generalException", "Graph is down"));
    try {
        account->getVaultFromPath("/broken", json::object());
        FAIL() << "no exception";
    } catch (const CloudException& error) {
        EXPECT_EQ(error.getErrorCode(), 500);
        EXPECT_EQ(error.getMessage(), "Graph is down");
    }
}

TEST_F(OneDriveTeamAccountTest, CreatingAVaultSpaceMakesTheFolderOnlyWhenItIsMissing) {
    const std::string path = "GET /v1.0/sites/S1/drive/root:/Vaults/Sales%20Q1";
    const json request = {{"onedriveSiteInfo", {{"id", "S1"}}}};
    graph.on("PATCH /v1.0/sites/S1/drive/root:/Vaults/Sales%20Q1", 201, folderItem("NEW", "Sales Q1", "SD"));
    graph.on("GET /v1.0/me/drives/SD/items/NEW/children", 200, {{"value", json::array()}});

    const json created = account->createVaultSpaceToPathAndGetData("/Vaults/Sales Q1", request);
    EXPECT_EQ(created["success"], true);
    EXPECT_EQ(created["root_folder_details"]["id"], "NEW");
    EXPECT_EQ(created["folders"], json::array());
    const auto sent = graph.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(json::parse(sent[1].body),
              json({{"folder", json::object()}, {"@microsoft.graph.conflictBehavior", "replace"}}));

    // An existing folder is listed as it is: no PATCH.
    graph.on(path, 200, folderItem("OLD", "Sales Q1", "SD"));
    graph.on("GET /v1.0/me/drives/SD/items/OLD/children", 200, {{"value", {folderItem("C", "Inner", "SD")}}});
    const json existing = account->createVaultSpaceToPathAndGetData("/Vaults/Sales Q1", request);
    EXPECT_EQ(existing["root_folder_details"]["id"], "OLD");
    EXPECT_EQ(existing["folders"][0]["id"], "C");
    EXPECT_EQ(graph.count("PATCH "), 1u);

    // The existing folder's items through the path lookup.
    graph.on("GET /v1.0/sites/S1/drive/root:/Vaults/Sales%20Q1:/children", 200,
             {{"value", {folderItem("C", "Inner", "SD")}}});
    const json listed = account->getVaultFromPath("/Vaults/Sales Q1", request);
    EXPECT_EQ(listed["success"], true);
    EXPECT_EQ(listed["folders"][0]["name"], "Inner");
}

TEST_F(OneDriveTeamAccountTest, UserSearchListsEachPersonOnceAndNeverTheAccountItself) {
    graph.on("GET /v1.0/users?$count=true*", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}, {"id", "1"}},
                {{"displayName", "Me"}, {"mail", kOwn}, {"id", "0"}},
                {{"displayName", "No Mail"}, {"mail", nullptr}, {"id", "9"}}}}});
    graph.on("GET /v1.0/users?$filter=*", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}, {"id", "1"}},
                {{"displayName", "Bob"}, {"mail", "bob@contoso.example"}, {"id", "2"}}}}});
    const json found = account->searchUsers("a");
    EXPECT_EQ(found["success"], true);
    ASSERT_EQ(found["users"].size(), 2u);
    EXPECT_EQ(found["users"][0]["mail"], "ann@contoso.example");
    EXPECT_EQ(found["users"][0]["result_type"], "userDispalyName");
    EXPECT_EQ(found["users"][1]["mail"], "bob@contoso.example");
    EXPECT_EQ(found["users"][1]["result_type"], "userMailID");
    const auto sent = graph.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("ConsistencyLevel"), "eventual");

    // Texts over the limits are not sent.
    const std::size_t before = graph.requests().size();
    EXPECT_EQ(account->searchUsers(std::string(600, 'a')),
              json({{"users", json::array()}, {"success", true}}));
    EXPECT_EQ(graph.requests().size(), before);
    account->searchUsers(std::string(200, 'a'));
    EXPECT_EQ(graph.count("GET /v1.0/users?$filter="), 1u);

    graph.on("GET /v1.0/users?$count=true*", FakeGraph::error(400, "badRequest", "bad search"));
    EXPECT_THROW(account->searchUsers("a"), CloudException);
}

TEST_F(OneDriveTeamAccountTest, GroupMembersAndTheGroupThatOwnsADrive) {
    graph.on(
        "GET /v1.0/drives/D%201", 200,
        {{"owner",
          {{"group", {{"id", "G1"}, {"email", "fin@contoso.example"}, {"displayName", "Finance Owners"}}}}}});
    graph.on("GET /v1.0/groups/G1/?$select=displayName,id", 200, {{"displayName", "Finance"}, {"id", "G1"}});
    graph.on("GET /v1.0/groups/G1/members?$top=999&$select=displayName,mail", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}},
                {{"displayName", "Me"}, {"mail", kOwn}},
                {{"displayName", ""}, {"mail", "noname@contoso.example"}},
                {{"displayName", "No Mail"}, {"mail", nullptr}}}}});
    const json owner = account->getDriveOwner("D 1");
    EXPECT_EQ(owner["id"], "G1");
    EXPECT_EQ(owner["displayName"], "Finance");
    EXPECT_EQ(account->getDriveGroupName("D 1"), "Finance");
    EXPECT_EQ(account->getDriveGroupMembers("D 1"), (ITeamAccount::TextMap{{"ann@contoso.example", "Ann"}}));

    // A deleted group and a drive without an owner group are the same error; other failures are thrown.
    graph.on("GET /v1.0/groups/GONE/members*", FakeGraph::error(404, "Request_ResourceNotFound"));
    graph.on("GET /v1.0/groups/SLOW/members*", FakeGraph::error(503, "serviceNotAvailable", "later"));
    graph.on("GET /v1.0/drives/ORPHAN", 200, {{"owner", {{"user", {{"id", "U"}}}}}});
    const auto codeOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const CommandException& error) {
            return error.getErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { account->getGroupMembers("GONE"); }), OneDriveTeamAccount::kNoCloudGroup);
    EXPECT_EQ(codeOf([&] { account->getGroupMembers("SLOW"); }), 503);
    EXPECT_EQ(codeOf([&] { account->getDriveGroupMembers("ORPHAN"); }), OneDriveTeamAccount::kNoCloudGroup);
    EXPECT_EQ(codeOf([&] { account->getDriveGroupName("ORPHAN"); }), OneDriveTeamAccount::kNoCloudGroup);
    EXPECT_EQ(codeOf([&] { account->getDriveOwner("MISSING"); }), 404);

    // Searching the members of a drive's group tags them and leaves the account out.
    graph.on("GET /v1.0/groups/G1/members?$search=*", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}},
                {{"displayName", "Me"}, {"mail", kOwn}}}}});
    const json searched = account->searchDriveGroupMembers({{"drive_id", "D 1"}, {"search_text", "an"}});
    EXPECT_EQ(
        searched,
        json({{"users",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}, {"result_type", "userMailID"}}}},
              {"success", true}}));
    EXPECT_EQ(graph.requests().back().header("ConsistencyLevel"), "eventual");
    const std::size_t before = graph.requests().size();
    EXPECT_EQ(account->searchDriveGroupMembers({{"drive_id", "ORPHAN"}, {"search_text", "an"}}),
              json({{"users", json::array()}, {"success", true}}));
    EXPECT_EQ(graph.requests().size(), before + 1);
    EXPECT_THROW(account->searchDriveGroupMembers({{"search_text", "an"}}), CommandException);
}

// Permissions of a SharePoint folder granted to the site's members group.
json groupGrant(const json& roles) {
    return {{"value",
             {{{"id", "OWN"},
               {"roles", {"owner"}},
               {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Owners"}}}}}},
              {{"id", "MEM"},
               {"roles", roles},
               {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Members"}}}}}}}}};
}

TEST_F(OneDriveTeamAccountTest, ChannelMembersJoinSharedTeamsAndTheGroupsRole) {
    const json request = {{"ms_team_id", "TM"},       {"channel_id", "CH"},
                          {"channel_type", "shared"}, {"drive_id", "D1"},
                          {"folder_id", "F1"},        {"creator_email", "ANN@contoso.example"}};
    graph.on("GET /v1.0/teams/TM/channels/CH/members?$top=999", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"email", "ann@contoso.example"}},
                {{"displayName", "Me"}, {"email", kOwn}}}}});
    graph.on("GET /v1.0/teams/TM/channels/CH/sharedWithTeams", 200,
             {{"value", {{{"id", "G2"}, {"displayName", "Partners"}}}}});
    graph.on("GET /v1.0/groups/G2/members*", 200,
             {{"value",
               {{{"displayName", "Ann"}, {"mail", "ann@contoso.example"}},
                {{"displayName", "Pat"}, {"mail", "pat@partner.example"}}}}});
    graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=grantedToV2+ne+null", 200,
             groupGrant({"write"}));

    const json members = account->getChannelMembers(request);
    EXPECT_EQ(members["success"], true);
    EXPECT_EQ(members["group_id"], "TM");
    EXPECT_EQ(members["members_have_write_access"], true);
    ASSERT_EQ(members["value"].size(), 2u);
    const json ann = members["value"][0]["users"][0];
    EXPECT_EQ(ann["email"], "ann@contoso.example");
    EXPECT_EQ(ann["is_direct_member"], true);
    EXPECT_EQ(ann["is_owner"], true);
    EXPECT_EQ(ann["ms_teams"], json::array({"Partners"}));
    const json pat = members["value"][1]["users"][0];
    EXPECT_EQ(pat["is_direct_member"], false);
    EXPECT_EQ(pat["is_owner"], false);
    EXPECT_EQ(members["value"][1]["read_only"], false);

    // A standard channel asks for no shared teams.
    json standard = request;
    standard["channel_type"] = "standard";
    account->getChannelMembers(standard);
    EXPECT_EQ(graph.count("GET /v1.0/teams/TM/channels/CH/sharedWithTeams"), 1u);

    // Without the channel-member scope the user is told which one to grant.
    graph.on("GET /v1.0/teams/TM/channels/CH/members?$top=999", FakeGraph::error(403, "Forbidden"));
    const json refused = account->getChannelMembers(request);
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error_code"], -958);
    EXPECT_EQ(refused["required_scope"], "ChannelMember.Read.All");
}

TEST_F(OneDriveTeamAccountTest, TheOwningGroupsRoleDecidesWhetherMembersCanWrite) {
    graph.on("GET /v1.0/drives/D1", 200,
             {{"owner", {{"group", {{"id", "G1"}, {"displayName", "Finance"}}}}}});
    graph.on("GET /v1.0/groups/G1/members*", 200,
             {{"value", {{{"displayName", "Ann"}, {"mail", "Ann@contoso.example"}}}}});
    const json request = {{"drive_id", "D1"}, {"folder_id", "F1"}, {"creator_email", "ann@contoso.example"}};
    struct Case {
        const char* name;
        json permissions;
        json groupAccess; // of getGroupMemberPermission
        bool membersWrite;
    };
    const Case cases[] = {
        {"read", groupGrant({"read"}), {{"has_access", true}, {"read_only", true}}, false},
        {"write", groupGrant({"write"}), {{"has_access", true}, {"read_only", false}}, true},
        {"owner", groupGrant({"owner"}), {{"has_access", true}, {"read_only", false}}, true},
        {"no roles", groupGrant(json::array()), {{"has_access", true}, {"read_only", true}}, false},
        {"two roles", groupGrant({"read", "write"}), {{"has_access", true}}, false},
        {"no grant to the group", {{"value", json::array()}}, {{"has_access", false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=grantedToV2+ne+null", 200, c.permissions);
        EXPECT_EQ(account->getGroupMemberPermission(request), c.groupAccess);
        const json share = account->checkCanShare(request);
        EXPECT_EQ(share["success"], true);
        EXPECT_EQ(share["group_id"], "G1");
        EXPECT_EQ(share["members_have_write_access"], c.membersWrite);
        ASSERT_EQ(share["value"].size(), 1u);
        EXPECT_EQ(share["value"][0]["read_only"], !c.membersWrite);
        EXPECT_EQ(share["value"][0]["users"][0]["is_folder_owner"], true);
    }
}

json directPermissions() {
    return {{"value",
             {{{"id", "P-ANN"},
               {"roles", {"read"}},
               {"grantedToV2", {{"siteUser", {{"email", "ann@contoso.example"}, {"displayName", "Ann"}}}}}},
              {{"id", "P-ME"},
               {"roles", {"owner"}},
               {"grantedToV2", {{"siteUser", {{"email", kOwn}, {"displayName", "Me"}}}}}}}}};
}

TEST_F(OneDriveTeamAccountTest, SharingChangesTheRoleOfExistingPermissionsAndInvitesEveryone) {
    graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=link+eq+null", 200, directPermissions());
    graph.on("PATCH /v1.0/drives/D1/items/F1/permissions/P-ANN", 200, {{"roles", {"write"}}});
    graph.on("POST /v1.0/drives/D1/items/F1/invite", 200,
             {{"value", {{{"id", "NEW"}, {"roles", {"write"}}}}}});
    const json request = {{"drive_id", "D1"},
                          {"folder_id", "F1"},
                          {"is_readonly", false},
                          {"message", "hi"},
                          {"recipients", {"ann@contoso.example", "bob@contoso.example"}}};
    const json shared = account->shareFolderWithUsers(request);
    EXPECT_EQ(shared["success"], true);
    EXPECT_EQ(shared["value"][0]["id"], "NEW");
    const auto sent = graph.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].method + " " + sent[1].target, "PATCH /v1.0/drives/D1/items/F1/permissions/P-ANN");
    EXPECT_EQ(json::parse(sent[1].body), json({{"roles", {"write"}}}));
    const json invitation = json::parse(sent[2].body);
    EXPECT_EQ(invitation["roles"], json::array({"write"}));
    EXPECT_EQ(invitation["recipients"],
              json::array({{{"email", "ann@contoso.example"}}, {{"email", "bob@contoso.example"}}}));
    EXPECT_EQ(invitation["requireSignIn"], true);
    EXPECT_EQ(invitation["sendInvitation"], true);
    EXPECT_EQ(invitation["message"], "hi");

    // Without is_readonly the role is "read".
    account->shareFolderWithUsers(
        {{"drive_id", "D1"}, {"folder_id", "F1"}, {"recipients", {"bob@contoso.example"}}});
    EXPECT_EQ(json::parse(graph.requests().back().body)["roles"], json::array({"read"}));

    // A failed role change ends the sharing: no invitation goes out.
    graph.on("PATCH /v1.0/drives/D1/items/F1/permissions/P-ANN", FakeGraph::error(403, "accessDenied"));
    const std::size_t invites = graph.count("POST ");
    EXPECT_THROW(account->shareFolderWithUsers(request), CloudException);
    EXPECT_EQ(graph.count("POST "), invites);

    // A failed invitation is an error answer.
    graph.on("PATCH /v1.0/drives/D1/items/F1/permissions/P-ANN", 200, {{"roles", {"write"}}});
    graph.on("POST /v1.0/drives/D1/items/F1/invite", FakeGraph::error(400, "invalidRequest", "bad address"));
    const json failed = account->shareFolderWithUsers(request);
    EXPECT_EQ(failed["success"], false);
    EXPECT_EQ(failed["error"], "bad address");
}

TEST_F(OneDriveTeamAccountTest, ReadingChangingAndRemovingPermissions) {
    graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=link+eq+null", 200, directPermissions());
    graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=link+ne+null", 200,
             {{"value",
               {{{"id", "L1"},
                 {"roles", {"read"}},
                 {"link", {{"type", "view"}}},
                 {"grantedToIdentitiesV2", {{{"siteUser", {{"email", "cy@contoso.example"}}}}}}}}}});
    const json request = {{"drive_id", "D1"}, {"folder_id", "F1"}};
    const json permissions = account->getFolderPermissions(request);
    ASSERT_EQ(permissions["direct_permissions"]["value"].size(), 1u);
    EXPECT_EQ(permissions["direct_permissions"]["value"][0]["per_id"], "P-ANN");
    EXPECT_EQ(permissions["link_permissions"]["value"][0]["per_id"], "L1");
    EXPECT_EQ(account->getPermissionIdsByEmail(permissions["direct_permissions"]["value"]),
              (ITeamAccount::TextMap{{"ann@contoso.example", "P-ANN"}}));

    graph.on("PATCH /v1.0/drives/D1/items/F1/permissions/P-ANN", 200, {{"roles", {"write"}}});
    json change = request;
    change["roles"] = {"write"};
    EXPECT_EQ(account->updatePermission("P-ANN", change), json({{"roles", {"write"}}, {"success", true}}));

    TestReply removed;
    removed.status = 204;
    graph.on("DELETE /v1.0/drives/D1/items/F1/permissions/P-ANN", removed);
    json removal = request;
    removal["per_id"] = "P-ANN";
    EXPECT_EQ(account->removePermission(removal), json({{"success", true}}));
    removal["per_id"] = "P-GONE";
    const json gone = account->removePermission(removal);
    EXPECT_EQ(gone["success"], false);
    EXPECT_EQ(gone["error_code"], 404);

    graph.on("GET /v1.0/drives/D1/items/F1/permissions?$filter=link+ne+null",
             FakeGraph::error(401, "unauthenticated"));
    EXPECT_THROW(account->getFolderPermissions(request), CloudException);

    // A request that does not name the folder is refused before anything is sent.
    const std::size_t before = graph.requests().size();
    for (const json& bad :
         {json::object(), json({{"drive_id", "D1"}}), json({{"drive_id", 7}, {"folder_id", "F1"}})}) {
        EXPECT_THROW(account->getFolderPermissions(bad), CommandException);
        EXPECT_THROW(account->removePermission(bad), CommandException);
        EXPECT_THROW(account->shareFolderWithUsers(bad), CommandException);
    }
    EXPECT_EQ(graph.requests().size(), before);
}

TEST_F(OneDriveTeamAccountTest, RecipientsAreCheckedFiveAtATimeAgainstTheDirectory) {
    // The directory holds everyone asked for except the addresses of "ghost" users, and answers with
    // the stored (lower-case) spelling.
    std::vector<std::size_t> batchSizes;
    graph.compute("GET /v1.0/users?$count=true&$search=*", [&](const TestRequest& request) {
        std::string target = request.target;
        for (std::size_t at; (at = target.find("%22")) != std::string::npos;)
            target.replace(at, 3, "\"");
        json value = json::array();
        std::size_t asked = 0;
        for (std::size_t at = 0; (at = target.find("\"mail:", at)) != std::string::npos;) {
            at += 6;
            const std::string mail = target.substr(at, target.find('"', at) - at);
            ++asked;
            std::string lower = mail;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (mail.rfind("ghost", 0) != 0)
                value.push_back({{"displayName", "User " + lower}, {"mail", lower}});
        }
        batchSizes.push_back(asked);
        return FakeGraph::reply(200, {{"value", value}});
    });

    json twelve = json::array();
    for (int i = 0; i < 12; ++i)
        twelve.push_back("user" + std::to_string(i) + "@contoso.example");
    const json known = account->validateRecipients(twelve);
    EXPECT_EQ(known["success"], true);
    EXPECT_EQ(batchSizes, (std::vector<std::size_t>{5, 5, 2}));
    ASSERT_EQ(known["users"].size(), 3u);
    EXPECT_EQ(known["users"][2]["user11@contoso.example"], json({{"user", "User user11@contoso.example"}}));

    // An address typed with capitals is not the directory's key, so it is reported unknown.
    const json unknown =
        account->validateRecipients({"ann@contoso.example", "Bob@Contoso.example", "ghost1@contoso.example",
                                     "x@contoso.example", "y@contoso.example", "ghost2@contoso.example"});
    EXPECT_EQ(unknown, json({{"invalid_emails",
                              {"Bob@Contoso.example", "ghost1@contoso.example", "ghost2@contoso.example"}},
                             {"success", false}}));
    EXPECT_EQ(account->findUnknownEmails({"ann@contoso.example"})["users"],
              json({{"ann@contoso.example", {{"user", "User ann@contoso.example"}}}}));

    // A failed directory search ends the check.
    graph.compute("GET /v1.0/users?$count=true&$search=*",
                  [](const TestRequest&) { return FakeGraph::error(429, "tooManyRequests"); });
    EXPECT_THROW(account->validateRecipients(twelve), CloudException);
}

} // namespace
} // namespace Ovelin
