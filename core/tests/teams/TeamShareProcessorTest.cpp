// The team share processor through the command dispatcher: the checks made
// before any command runs, the browsing commands over a scripted team cloud
// account, the vault location of the sharing requests, and the small codecs
// (link ids, share links, member records) the sharing handlers build on.

#include "support/CommandHarness.h"

#include "account/AccountServerApiHandler.h"
#include "commands/TeamManager.h"
#include "core/tests/support/FakeAccountServer.h"
#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "hub/SharingTypes.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/Base64.h"
#include "security/SecureSettings.h"
#include "teams/TeamAccountFactory.h"
#include "teams/TeamShareProcessor.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/VaultTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using testing::CommandHarness;

constexpr const char* kMaster = "master-password";
constexpr const char* kTeam = "acme";
constexpr const char* kTeamEmail = "me@acme.test";

// A team cloud account whose answers the test sets per operation (null when
// not set) and which records every call with its arguments.
class ScriptedAccount : public ITeamAccount {
public:
    using ITeamAccount::ITeamAccount;

    std::map<std::string, json> answers;
    std::vector<std::string> calls;
    json lastRequest;
    TextMap groupMembers;

    json getSharedWithMe(const std::string& driveId, const std::string& folderId,
                         const json& sharedBy) override {
        lastRequest = sharedBy;
        return answer("getSharedWithMe", driveId + "|" + folderId);
    }
    json getUserDriveRoot() override { return answer("getUserDriveRoot", ""); }
    json getUserDriveFolderItems(const std::string& folderId) override {
        return answer("getUserDriveFolderItems", folderId);
    }
    json getVaultSpaces(bool isSharingVault) override {
        return answer("getVaultSpaces", isSharingVault ? "true" : "false");
    }
    json getVaultSpaceRoot(const std::string& id) override { return answer("getVaultSpaceRoot", id); }
    json getVaultSpaceRootItems(const std::string& id) override {
        return answer("getVaultSpaceRootItems", id);
    }
    json getVaultSpaceFolderItems(const std::string& driveId, const std::string& folderId) override {
        return answer("getVaultSpaceFolderItems", driveId + "|" + folderId);
    }
    json searchVaultSpaces(const std::string& text, bool isSharingVault) override {
        return answer("searchVaultSpaces", text + "|" + (isSharingVault ? "true" : "false"));
    }
    json getJoinedTeams() override { return answer("getJoinedTeams", ""); }
    json getDriveItem(const std::string& driveId, const std::string& itemId) override {
        return answer("getDriveItem", driveId + "|" + itemId);
    }
    json getTeamChannels(const std::string& msTeamId) override { return answer("getTeamChannels", msTeamId); }
    json getChannelFilesFolder(const std::string& msTeamId, const std::string& channelId) override {
        return answer("getChannelFilesFolder", msTeamId + "|" + channelId);
    }
    json searchUsers(const std::string& text) override { return answer("searchUsers", text); }
    TextMap getDriveGroupMembers(const std::string& driveId) override {
        calls.push_back("getDriveGroupMembers " + driveId);
        return groupMembers;
    }
    json searchDriveGroupMembers(const json& request) override {
        lastRequest = request;
        return answer("searchDriveGroupMembers", "");
    }
    json getFolderInfo(const std::string& driveId, const std::string& itemId) override {
        return answer("getFolderInfo", driveId + "|" + itemId);
    }
    json createVaultSpaceToPathAndGetData(const std::string& path, const json& request) override {
        lastRequest = request;
        return answer("createVaultSpaceToPathAndGetData", path);
    }
    json getVaultFromPath(const std::string& path, const json& request) override {
        lastRequest = request;
        return answer("getVaultFromPath", path);
    }

private:
    json answer(const std::string& operation, const std::string& arguments) {
        calls.push_back(operation + " " + arguments);
        auto found = answers.find(operation);
        return found == answers.end() ? json() : found->second;
    }
};

json ok(json body = json::object()) {
    body["success"] = true;
    return body;
}

json failed(const std::string& message) {
    return {{"success", false}, {"error", message}, {"error_code", 404}};
}

json folders(std::initializer_list<const char*> names) {
    json list = json::array();
    int id = 0;
    for (const char* name : names)
        list.push_back({{"name", name}, {"id", "F" + std::to_string(++id)}});
    return list;
}

std::vector<std::string> names(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list)
        out.push_back(item.at("name").get<std::string>());
    return out;
}

class TeamShareProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", kMaster)["success"], true);
        TeamAccountFactory::registerCloudAccount(
            15, [this](const TeamAccountInfo& info, const AuthID&, const std::string&) {
                account = std::make_shared<ScriptedAccount>(info);
                return account;
            });
        const TeamAccountInfo info(kTeam, kTeamEmail, 15, "acme", false,
                                   static_cast<std::int64_t>(currentTimeSeconds()));
        VaultParams params("team-primary", kTeam);
        params.fileName = "vault";
        params.name = "Acme";
        params.creatorInfo = {kTeamEmail, "Me", "acme", "tu-1"};
        const bool added = h.core().teamManager().createTeamWithNewVault(
            info, params, VaultPasswordInfo(SecureMemory::makeSecureString("acme-pw"), nullptr, nullptr));
        TeamAccountFactory::registerCloudAccount(15, nullptr);
        ASSERT_TRUE(added);
        ASSERT_TRUE(account);
    }

    json send(const std::string& action, json data) {
        if (data.is_object() && !data.contains("team_id"))
            data["team_id"] = kTeam;
        return h.send("team_share", action, data);
    }
    TeamShareProcessor& processor() { return h.core().teamShareProcessor(); }

    CommandHarness h;
    std::shared_ptr<ScriptedAccount> account;
};

// ---- dispatch ---------------------------------------------------------------------

TEST_F(TeamShareProcessorTest, TeamChecksComeBeforeRoutingInTheirOrder) {
    struct Case {
        std::string action;
        json data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no_such_action", {{"team_id", "local"}}, "Team Sharing not supported for local team"},
        {"get_vault_spaces", {{"team_id", "local"}}, "Team Sharing not supported for local team"},
        {"get_vault_spaces", {{"is_sharing_vault", true}}, "Empty team_id !!! Please send team_id in data"},
        {"get_vault_spaces", {{"team_id", ""}}, "Empty team_id !!! Please send team_id in data"},
        {"get_vault_spaces",
         {{"team_id", "ACME"}, {"is_sharing_vault", true}},
         "No team exists for given id"},
        {"Get_vault_spaces",
         {{"team_id", kTeam}, {"is_sharing_vault", true}},
         "Unknown type command for team processor"},
        {"get_vault_spaces ",
         {{"team_id", kTeam}, {"is_sharing_vault", true}},
         "Unknown type command for team processor"},
    };
    for (const Case& c : cases) {
        const json reply = processor().processCommand(c.action, c.data);
        EXPECT_EQ(reply, makeErrorResponse(c.error, 0)) << c.action << " " << c.data.dump();
    }
    EXPECT_TRUE(account->calls.empty());
    EXPECT_EQ(processor().handleCommand("nope", {{"team_id", kTeam}}),
              R"({"error":"Unknown type command for team processor","error_code":0,"success":false})");
}

TEST_F(TeamShareProcessorTest, MalformedCommandsGetAnErrorReplyWithCodeZero) {
    account->answers["getVaultSpaces"] = ok();
    const std::vector<std::pair<std::string, json>> cases = {
        {"get_vault_spaces", json::object()},                      // required flag absent
        {"get_vault_spaces", {{"is_sharing_vault", "yes"}}},       // not a boolean
        {"get_onedrive_search_sites", {{"search_text", "fin"}}},   // required flag absent
        {"get_vault_space_dir_items", {{"item_id", "I"}}},         // drive_id required
        {"get_vault_space_dir_items", {{"drive_id", 5}}},          // drive_id not text
        {"get_teams_channels", json::object()},                    // ms_team_details absent
        {"get_teams_channel_folders", {{"ms_team_details", "T"}}}, // not an object
    };
    for (const auto& [action, data] : cases) {
        json full = data;
        full["team_id"] = kTeam;
        const json reply = processor().processCommand(action, full);
        EXPECT_EQ(reply.value("success", true), false) << action << " " << full.dump();
        EXPECT_EQ(reply.value("error_code", -5), 0) << action;
        EXPECT_FALSE(reply.value("error", std::string()).empty()) << action;
    }
    for (const json& notAnObject : {json::array({1}), json("acme"), json()}) {
        const json reply = processor().processCommand("get_vault_spaces", notAnObject);
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["error_code"], 0);
    }
    EXPECT_TRUE(account->calls.empty());
}

TEST_F(TeamShareProcessorTest, RepliesTravelThroughTheCommandDispatcher) {
    account->answers["getVaultSpaces"] = ok({{"spaces", {"S1"}}});
    EXPECT_EQ(send("get_vault_spaces", {{"is_sharing_vault", true}}), ok({{"spaces", {"S1"}}}));
    account->answers["searchVaultSpaces"] = ok({{"spaces", json::array()}});
    EXPECT_EQ(send("get_onedrive_search_sites", {{"is_sharing_vault", false}})["success"], true);
    EXPECT_EQ(account->calls, (std::vector<std::string>{"getVaultSpaces true", "searchVaultSpaces |false"}));
    // Exceptions of the handlers keep their code and carry the command layer's keys.
    const json located = send("get_users_and_groups", {{"search_text", "ann"}});
    EXPECT_EQ(located["error"], "Vault location is empty");
    EXPECT_EQ(located["error_code"], -1691);
    EXPECT_EQ(located["server_type"], 0);
}

TEST_F(TeamShareProcessorTest, ReplyTextIsStrictUtf8) {
    account->answers["getVaultSpaces"] = ok({{"name", "Bür\xc3\xb6"}});
    EXPECT_EQ(processor().handleCommand("get_vault_spaces", {{"team_id", kTeam}, {"is_sharing_vault", true}}),
              "{\"name\":\"Bür\xc3\xb6\",\"success\":true}");
    account->answers["getVaultSpaces"] = ok({{"name", "bad \xff"}});
    EXPECT_THROW(
        processor().handleCommand("get_vault_spaces", {{"team_id", kTeam}, {"is_sharing_vault", true}}),
        json::type_error);
}

TEST_F(TeamShareProcessorTest, TeamWithoutCloudAccountIsRefusedAtTheAccountLookup) {
    h.core().teamManager().forgetTeam(kTeam);
    ASSERT_TRUE(h.core().teamManager().addTeam(kTeam));
    ASSERT_TRUE(h.core().teamManager().hasTeam(kTeam));
    EXPECT_EQ(send("get_vault_spaces", {{"is_sharing_vault", true}}),
              makeErrorResponse("invalid unordered_map<K, T> key", 0));
}

// ---- first business team --------------------------------------------------------

TEST_F(TeamShareProcessorTest, PrimaryBusinessTeamNeedsNoTeamIdAndReportsTheOldestTeam) {
    const json info = processor().processCommand("get_primary_business_team_info", json::object());
    EXPECT_EQ(info, json({{"cloud_id", 15},
                          {"team_id", kTeam},
                          {"team_company_slug", "acme"},
                          {"email_id", kTeamEmail},
                          {"is_first_team", true},
                          {"success", true}}));
    EXPECT_EQ(send("get_primary_business_team_info", {{"team_id", "local"}})["team_id"], kTeam);

    ASSERT_TRUE(SecureSettings::instance().teamAccountsDatabase().removeTeamAccount(kTeam));
    EXPECT_EQ(send("get_primary_business_team_info", json::object()), makeErrorResponse("No team found", 0));
}

// ---- vault folders in listings ----------------------------------------------------

TEST_F(TeamShareProcessorTest, VaultFoldersAreSplitOnlyWhenAsked) {
    const json listing =
        ok({{"folders", folders({"a.ovelin", "Docs", "b.OVELIN", "c.ovelin.bak", "d.ovelin"})}});
    EXPECT_EQ(TeamShareProcessor::splitVaultFolders(listing, false), listing);
    const json split = TeamShareProcessor::splitVaultFolders(listing, true);
    EXPECT_EQ(names(split["vault_folders"]), (std::vector<std::string>{"a.ovelin", "d.ovelin"}));
    EXPECT_EQ(names(split["folders"]), (std::vector<std::string>{"Docs", "b.OVELIN", "c.ovelin.bak"}));
    EXPECT_EQ(split["success"], true);

    for (const json& unchanged : {ok(), ok({{"folders", "x"}}), json::array(), json()})
        EXPECT_EQ(TeamShareProcessor::splitVaultFolders(unchanged, true), unchanged);
    const json nameless = ok({{"folders", {{{"id", "F1"}}}}});
    EXPECT_THROW(TeamShareProcessor::splitVaultFolders(nameless, true), json::type_error);
    EXPECT_EQ(TeamShareProcessor::splitVaultFolders(nameless, false), nameless);
}

TEST_F(TeamShareProcessorTest, DirectoryItemsAddTheRootOnlyForTheRoot) {
    account->answers["getUserDriveFolderItems"] = ok({{"folders", folders({"v.ovelin", "Docs"})}});
    account->answers["getUserDriveRoot"] = ok({{"id", "ROOT"}});

    const json root = send("get_directory_items", {{"is_sharing_vault", true}});
    EXPECT_EQ(root["root_directory_info"], ok({{"id", "ROOT"}}));
    EXPECT_EQ(names(root["vault_folders"]), std::vector<std::string>{"v.ovelin"});

    account->calls.clear();
    const json inner = send("get_directory_items", {{"directory_id", "D7"}});
    EXPECT_FALSE(inner.contains("root_directory_info"));
    EXPECT_FALSE(inner.contains("vault_folders"));
    EXPECT_EQ(account->calls, std::vector<std::string>{"getUserDriveFolderItems D7"});

    // A root that cannot be read replaces the listing; a failed listing stops at once.
    account->answers["getUserDriveRoot"] = failed("no root");
    EXPECT_EQ(send("get_directory_items", json::object()), failed("no root"));
    account->answers["getUserDriveFolderItems"] = failed("denied");
    account->calls.clear();
    EXPECT_EQ(send("get_directory_items", json::object()), failed("denied"));
    EXPECT_EQ(account->calls, std::vector<std::string>{"getUserDriveFolderItems "});
}

TEST_F(TeamShareProcessorTest, SharedWithMeReadsTheFolderAndItsParentDrive) {
    account->answers["getSharedWithMe"] = ok({{"folders", folders({"x.ovelin"})}});
    const json data = {{"folderInfo",
                        {{"id", "F9"},
                         {"shared_by", {{"email", "ann@acme.test"}}},
                         {"parent_details", {{"driveId", "D2"}}}}},
                       {"is_sharing_vault", true}};
    const json reply = send("shared_with_me", data);
    EXPECT_EQ(names(reply["vault_folders"]), std::vector<std::string>{"x.ovelin"});
    EXPECT_EQ(account->calls, std::vector<std::string>{"getSharedWithMe D2|F9"});
    EXPECT_EQ(account->lastRequest, json({{"email", "ann@acme.test"}}));

    account->answers["getSharedWithMe"] = failed("gone");
    EXPECT_EQ(send("shared_with_me", json::object()), failed("gone"));
}

// ---- Teams, channels and vault spaces ----------------------------------------------

TEST_F(TeamShareProcessorTest, TeamsChannelsNeedTheMicrosoftTeamId) {
    account->answers["getTeamChannels"] = ok({{"channels", {"C1"}}});
    EXPECT_EQ(send("get_teams_channels", {{"ms_team_details", {{"id", ""}}}}),
              makeErrorResponse("Empty OD teamID or empty microsoft teamID", 0));
    EXPECT_EQ(send("get_teams_channels", {{"ms_team_details", {{"id", "MS1"}}}}), ok({{"channels", {"C1"}}}));
    EXPECT_EQ(account->calls, std::vector<std::string>{"getTeamChannels MS1"});
}

TEST_F(TeamShareProcessorTest, ChannelFoldersListTheChannelFolderWithItsItem) {
    const json malformed = {{"ms_team_details", json::object()}, {"ms_team_channel_details", {{"id", "C1"}}}};
    EXPECT_EQ(send("get_teams_channel_folders", malformed), makeErrorResponse("Malformed or empty data", 0));
    EXPECT_TRUE(account->calls.empty());

    const json data = {{"ms_team_details", {{"id", "MS1"}}},
                       {"ms_team_channel_details", {{"id", "C1"}}},
                       {"is_sharing_vault", true}};
    account->answers["getChannelFilesFolder"] =
        ok({{"driveId", "D3"}, {"id", "CF"}, {"folders", folders({"Plans", "team.ovelin"})}});
    account->answers["getDriveItem"] = ok({{"id", "CF"}, {"name", "General"}});
    const json reply = send("get_teams_channel_folders", data);
    EXPECT_EQ(names(reply["vault_folders"]), std::vector<std::string>{"team.ovelin"});
    EXPECT_EQ(names(reply["folders"]), std::vector<std::string>{"Plans"});
    EXPECT_EQ(reply["root_directory_info"], ok({{"id", "CF"}, {"name", "General"}}));
    EXPECT_EQ(account->calls,
              (std::vector<std::string>{"getChannelFilesFolder MS1|C1", "getDriveItem D3|CF"}));

    account->answers["getDriveItem"] = failed("item gone");
    EXPECT_EQ(send("get_teams_channel_folders", data), failed("item gone"));
    account->answers["getChannelFilesFolder"] = failed("no channel");
    EXPECT_EQ(send("get_teams_channel_folders", data), failed("no channel"));
}

TEST_F(TeamShareProcessorTest, VaultSpaceDataNeedsBothItsItemsAndItsRoot) {
    account->answers["getVaultSpaceRootItems"] = ok({{"folders", folders({"s.ovelin"})}});
    account->answers["getVaultSpaceRoot"] = ok({{"id", "SR"}});
    const json reply = send("get_vault_space_data", {{"vault_space_id", "VS"}, {"is_sharing_vault", true}});
    EXPECT_EQ(names(reply["vault_folders"]), std::vector<std::string>{"s.ovelin"});
    EXPECT_EQ(reply["root_directory_info"], ok({{"id", "SR"}}));

    account->answers["getVaultSpaceRoot"] = failed("root refused");
    EXPECT_EQ(send("get_vault_space_data", {{"vault_space_id", "VS"}}), failed("root refused"));

    account->answers["getVaultSpaceFolderItems"] = ok({{"folders", folders({"k.ovelin"})}});
    const json dir = send("get_vault_space_dir_items", {{"drive_id", "D4"}, {"is_sharing_vault", true}});
    EXPECT_EQ(names(dir["vault_folders"]), std::vector<std::string>{"k.ovelin"});
    EXPECT_EQ(account->calls.back(), "getVaultSpaceFolderItems D4|");
}

TEST_F(TeamShareProcessorTest, AnOperationTheAccountLacksEndsTheCommandWithAnError) {
    // Starred items are a Google Drive notion: this account answers null.
    const json reply = send("fetch_starred_vaults", {{"user_drive_only", true}});
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["error_code"], 0);
    account->answers["getJoinedTeams"] = ok({{"value", json::array()}});
    EXPECT_EQ(send("get_my_joined_teams", json::object()), ok({{"value", json::array()}}));
}

TEST_F(TeamShareProcessorTest, SiteMembersListTheDriveGroup) {
    const json location = {{"cloud_vault_info", {{"folder_id", "F"}, {"drive_id", "D5"}}}};
    const json empty = send("get_site_members", location);
    EXPECT_EQ(empty, ok({{"users", json::array()}}));
    account->groupMembers = {{"ann@acme.test", "Ann"}};
    EXPECT_EQ(send("get_site_members", location),
              ok({{"users", {{{"email", "ann@acme.test"}, {"name", "Ann"}}}}}));
    EXPECT_EQ(account->calls.back(), "getDriveGroupMembers D5");
    EXPECT_EQ(send("get_site_members", json::object())["error_code"], -1691);
}

// ---- the organisation's vault path ---------------------------------------------------

TEST_F(TeamShareProcessorTest, VaultPathComesFromThePolicyOnly) {
    // Without a policy path the reply is the error object as a JSON string.
    const std::string createText =
        processor().handleCommand("create_vault_space_path", {{"team_id", kTeam}, {"path", "/mine"}});
    EXPECT_EQ(createText, json(makeErrorResponse("Path to create vault on cloud is empty", 0).dump()).dump());
    EXPECT_EQ(createText.front(), '"');
    EXPECT_EQ(send("get_vault_from_path", json::object()),
              json(makeErrorResponse("Path to restore vault from cloud is empty", 0).dump()));
    EXPECT_TRUE(account->calls.empty());

    account->answers["createVaultSpaceToPathAndGetData"] = ok({{"folders", folders({"Acme.ovelin", "Old"})}});
    account->answers["getVaultFromPath"] = ok({{"id", "V"}});
    for (const auto& [policy, asked] : std::vector<std::pair<std::string, std::string>>{
             {"Company/Vaults", "/Company/Vaults"}, {"/Company/Vaults", "/Company/Vaults"}}) {
        AccountStatus::setRecord(
            {{"client_policies", {{"team_policy", {{"team", {{"allowed_vault_path", policy}}}}}}}});
        account->calls.clear();
        const json created = send("create_vault_space_path", {{"path", "/mine"}});
        // Vault folders are always separated here.
        EXPECT_EQ(names(created["vault_folders"]), std::vector<std::string>{"Acme.ovelin"});
        EXPECT_EQ(account->lastRequest.value("path", ""), "/mine");
        EXPECT_EQ(send("get_vault_from_path", json::object()), ok({{"id", "V"}}));
        EXPECT_EQ(account->calls, (std::vector<std::string>{"createVaultSpaceToPathAndGetData " + asked,
                                                            "getVaultFromPath " + asked}));
    }
}

// ---- vault location and member search ----------------------------------------------

TEST_F(TeamShareProcessorTest, VaultLocationIsCheckedThenFlattenedAndOverlaid) {
    struct Bad {
        json info;
        std::string error;
    };
    for (const Bad& bad : std::vector<Bad>{
             {json::array(), "Vault location is empty"},
             {json::object(), "Vault location is empty"},
             {json(), "Vault location is empty"},
             {"somewhere", "Invalid folderID or driveID."},
             {{{"drive_id", "D"}}, "Invalid folderID or driveID."},
             {{{"folder_id", "F"}, {"drive_id", json::object()}}, "Invalid folderID or driveID."}}) {
        try {
            TeamShareProcessor::mergeVaultLocation({{"cloud_vault_info", bad.info}});
            ADD_FAILURE() << bad.info.dump();
        } catch (const SharingCommandException& e) {
            EXPECT_EQ(e.getMessage(), bad.error) << bad.info.dump();
            EXPECT_EQ(e.getErrorCode(), -1691);
        }
    }
    EXPECT_THROW(TeamShareProcessor::mergeVaultLocation(json::object()), SharingCommandException);
    EXPECT_THROW(
        TeamShareProcessor::mergeVaultLocation({{"cloud_vault_info", {{"folder_id", 1}, {"drive_id", "D"}}}}),
        json::type_error);
    EXPECT_THROW(TeamShareProcessor::mergeVaultLocation(
                     {{"cloud_vault_info", {{"folder_id", "F"}, {"drive_id", "D"}, {"sync_type", "2"}}}}),
                 json::type_error);

    const json info = {{"folder_id", ""}, {"drive_id", "D"}, {"name", "Vault"}, {"sync_type", 7}};
    const json merged =
        TeamShareProcessor::mergeVaultLocation({{"cloud_vault_info", info}, {"team_id", kTeam}});
    EXPECT_EQ(merged, json({{"folder_id", ""},
                            {"drive_id", "D"},
                            {"site_id", ""},
                            {"ms_team_id", ""},
                            {"channel_id", ""},
                            {"channel_type", ""},
                            {"vault_space", ""},
                            {"sync_type", 7},
                            {"creator_email", ""},
                            {"cloud_id", 1},
                            {"cloud_vault_info", info},
                            {"team_id", kTeam}}));
    EXPECT_EQ(TeamShareProcessor::mergeVaultLocation(
                  {{"cloud_vault_info", info}, {"folder_id", "TOP"}})["folder_id"],
              "TOP");
}

TEST_F(TeamShareProcessorTest, UsersAndGroupsAreSearchedWhereTheVaultLives) {
    account->answers["searchUsers"] = ok({{"users", {"u"}}});
    account->answers["searchDriveGroupMembers"] = ok({{"users", {"g"}}});
    const auto search = [this](int syncType, const std::string& text) {
        return send("get_users_and_groups",
                    {{"cloud_vault_info", {{"folder_id", "F"}, {"drive_id", "D"}, {"sync_type", syncType}}},
                     {"search_text", text}});
    };
    for (int syncType : {0, 1, 3, 4, 6, 42})
        EXPECT_EQ(search(syncType, "ann")["users"], json({"u"})) << syncType;
    for (int syncType : {2, 5, 7, 8})
        EXPECT_EQ(search(syncType, "ann")["users"], json({"g"})) << syncType;
    EXPECT_EQ(account->lastRequest.value("drive_id", ""), "D");
    EXPECT_EQ(account->lastRequest.value("search_text", ""), "ann");

    account->calls.clear();
    EXPECT_EQ(search(3, ""), makeErrorResponse("Empty search text", 0));
    EXPECT_TRUE(account->calls.empty());
    // The location is checked before the search text.
    EXPECT_EQ(send("get_users_and_groups", json::object())["error"], "Vault location is empty");
    EXPECT_EQ(send("search_team_members", {{"search_text", "ann"}})["error"], "Vault location is empty");
}

TEST_F(TeamShareProcessorTest, TeamMembersAreSearchedOnTheAccountServer) {
    testing::FakeAccountServer server;
    setAccountServerBaseUrl("https://accounts.example.test/");
    accountServerApi().setTransport([&server](const HttpRequest& request) { return server(request); });
    accountServerApi().resetClient();
    authManager().clear();
    AccountStatus::setRecord({{"profile", {{"email", kTeamEmail}}}});
    server.answer({{"error", false},
                   {"token",
                    {{"access_token", "access-1"},
                     {"refresh_token", "refresh-1"},
                     {"expires_in", static_cast<std::int64_t>(currentTimeSeconds()) + 3600}}}});
    const bool signedIn = h.send("account", "sign_in_with_apple", {{"email", kTeamEmail}})["success"] == true;

    server.answer({{"data", {{{"user_email", "ann@acme.test"}, {"user_name", "Ann"}}}}});
    const json reply =
        send("search_team_members",
             {{"cloud_vault_info", {{"folder_id", "F"}, {"drive_id", "D"}}}, {"search_text", "an"}});
    const std::size_t requests = server.requests.size();
    const json body = requests ? server.lastBody() : json();
    accountServerApi().setTransport(nullptr);
    accountServerApi().resetClient();
    authManager().clear();
    setAccountServerBaseUrl("");
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(reply,
              json({{"users", {{{"displayName", "Ann"}, {"mail", "ann@acme.test"}}}}, {"success", true}}));
    ASSERT_EQ(requests, 2u);
    EXPECT_EQ(body.value("search_value", ""), "an");
    EXPECT_TRUE(account->calls.empty());
}

// ---- member records and the reported vault space ------------------------------------

TEST_F(TeamShareProcessorTest, MemberRecordsFromTheHub) {
    EXPECT_EQ(TeamShareProcessor::memberFromServerRecord(json::object()), json({{"is_manager", false},
                                                                                {"is_readonly", false},
                                                                                {"is_autofill_only", false},
                                                                                {"revoked", false},
                                                                                {"shared_by", ""},
                                                                                {"shared_at", ""},
                                                                                {"created_by", ""},
                                                                                {"created_date", ""},
                                                                                {"modified_date", ""},
                                                                                {"is_owner", true},
                                                                                {"teamuser_id", ""}}));
    const json record = {
        {"is_manager", true},
        {"is_readonly", true},
        {"created_date", "2024-05-01"},
        {"shared_by", {{"email", "boss@acme.test"}}},
        {"group", {{"owner", {{"email", "boss@acme.test"}, {"created_date", "c"}, {"modified_date", "m"}}}}},
        {"user", {{"email", "ann@acme.test"}, {"teamuser_id", "tu-7"}}}};
    const json member = TeamShareProcessor::memberFromServerRecord(record);
    EXPECT_EQ(member["is_manager"], true);
    EXPECT_EQ(member["is_readonly"], true);
    EXPECT_EQ(member["shared_by"], "boss@acme.test");
    EXPECT_EQ(member["shared_at"], "2024-05-01");
    EXPECT_EQ(member["created_by"], "boss@acme.test");
    EXPECT_EQ(member["modified_date"], "m");
    EXPECT_EQ(member["is_owner"], false);
    EXPECT_EQ(member["teamuser_id"], "tu-7");
}

TEST_F(TeamShareProcessorTest, PersonalDriveOfSomebodyElseIsReportedAsShared) {
    AccountStatus::setRecord(
        {{"profile", {{"email", kTeamEmail}, {"email_history", {{{"old_email", "was@acme.test"}}}}}}});
    struct Case {
        std::string space, creator, expected;
    };
    for (const Case& c : std::vector<Case>{{"one_drive", kTeamEmail, "one_drive"},
                                           {"google_drive", "WAS@acme.test", "google_drive"},
                                           {"one_drive", "other@acme.test", "shared"},
                                           {"google_drive", "", "shared"},
                                           {"sites", "other@acme.test", "sites"},
                                           {"teams", "other@acme.test", "teams"}}) {
        HubVaultRecord record;
        record.vault.vaultSpace = c.space;
        record.vault.creatorEmail = c.creator;
        EXPECT_EQ(processor().effectiveVaultSpace(record, kTeam), c.expected) << c.space << " " << c.creator;
    }
}

// ---- link ids, share links, restore types, folder lookup ---------------------------

TEST_F(TeamShareProcessorTest, LinkIdCarriesTheLocationBothWays) {
    const auto linkId = TeamShareProcessor::encodeLinkId("01FOLDER!12", "b!drive_Id-9");
    ASSERT_TRUE(linkId);
    const std::string text(linkId->c_str(), linkId->size());
    EXPECT_EQ(text.find_first_of(std::string("+/=\0", 4)), std::string::npos) << text;
    const auto plain = Base64::decodeSecureUrl(linkId);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->c_str(), plain->size()), R"({"d":"b!drive_Id-9","i":"01FOLDER!12"})");
    EXPECT_EQ(TeamShareProcessor::decodeLinkId(text), json({{"d", "b!drive_Id-9"}, {"i", "01FOLDER!12"}}));

    EXPECT_EQ(TeamShareProcessor::decodeLinkId(""), json::object());
    EXPECT_ANY_THROW(TeamShareProcessor::decodeLinkId("!!!!"));
    const auto notJson = Base64::encodeSecureUrl(SecureMemory::makeSecureString("not json"));
    EXPECT_THROW(TeamShareProcessor::decodeLinkId(std::string(notJson->c_str(), notJson->size())),
                 json::parse_error);
}

TEST_F(TeamShareProcessorTest, ShareLinkIsTheLaunchAddressWithTheGroupedPayload) {
    json dict = h.configDictionary();
    dict["app_launch_base_url"] = "https://app.ovelin.example/launch/";
    ASSERT_TRUE(Config::instance().init(dict));
    const json full = {{"drive_id", "D"}, {"folder_id", "F"}, {"vault_uuid", "V"}};
    for (const char* key : {"drive_id", "folder_id", "vault_uuid"}) {
        json partial = full;
        partial.erase(key);
        EXPECT_EQ(TeamShareProcessor::buildShareLink(partial), "") << key;
    }
    // Ids of 22 and 23 characters give payloads of 100 and 104 characters.
    struct Case {
        std::string folder;
        std::vector<std::size_t> groups;
    };
    for (const Case& c : std::vector<Case>{{"F", {50, 50}}, {"FF", {50, 50, 4}}}) {
        const json request = {
            {"drive_id", std::string(21, 'd')}, {"folder_id", c.folder}, {"vault_uuid", "V"}};
        const std::string link = TeamShareProcessor::buildShareLink(request);
        const std::string prefix = "https://app.ovelin.example/launch/#/";
        ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
        const std::string grouped = link.substr(prefix.size());
        std::vector<std::size_t> sizes;
        for (const std::string& group : StringUtils::split(grouped, '-'))
            sizes.push_back(group.size());
        EXPECT_EQ(sizes, c.groups) << grouped;

        const std::string payload = StringUtils::removeCharacters(grouped, "-");
        std::vector<unsigned char> bytes(payload.size());
        const std::size_t length = Base64::expectedLength(payload.c_str(), payload.size());
        ASSERT_TRUE(Base64::decodeInto(payload.c_str(), payload.size(), bytes.data(), bytes.size()));
        const std::string decoded(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string head = "ovelinshare://vault?l-id=";
        ASSERT_EQ(decoded.rfind(head, 0), 0u) << decoded;
        EXPECT_EQ(TeamShareProcessor::decodeLinkId(decoded.substr(head.size())),
                  json({{"d", std::string(21, 'd')}, {"i", c.folder}}));
    }
}

TEST_F(TeamShareProcessorTest, VaultSpaceKindGivesTheRestoreSyncType) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"one_drive", 4}, {"google_drive", 4}, {"sites", 5}, {"shared_drives", 5}, {"teams", 8}, {"chats", 8},
        {"shared", 6},    {"Sites", 6},        {"", 6},      {"teams ", 6}};
    for (const auto& [kind, type] : cases)
        EXPECT_EQ(TeamShareProcessor::syncTypeForVaultSpace(kind), type) << "'" << kind << "'";
}

TEST_F(TeamShareProcessorTest, FolderInfoPrefersTheSharedWithMeListing) {
    account->answers["getSharedWithMe"] =
        ok({{"folders",
             {{{"id", "F1"}, {"name", "first"}}, {{"id", "F1"}, {"name", "second"}}, {{"id", "F2"}}}}});
    account->answers["getFolderInfo"] = ok({{"id", "F9"}, {"name", "looked up"}});
    EXPECT_EQ(processor().findFolderInfo(kTeam, "D", "F1"), ok({{"id", "F1"}, {"name", "first"}}));
    EXPECT_EQ(account->calls, std::vector<std::string>{"getSharedWithMe D|"});
    EXPECT_EQ(processor().findFolderInfo(kTeam, "D", "F9"), ok({{"id", "F9"}, {"name", "looked up"}}));
    EXPECT_EQ(account->calls.back(), "getFolderInfo D|F9");

    account->answers["getSharedWithMe"] = failed("offline");
    EXPECT_EQ(processor().findFolderInfo(kTeam, "D", "F1"), failed("offline"));
    account->answers["getSharedWithMe"] = ok({{"folders", {"F1"}}});
    EXPECT_THROW(processor().findFolderInfo(kTeam, "D", "F1"), json::type_error);
}

} // namespace
} // namespace Ovelin
