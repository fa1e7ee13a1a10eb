// The Google Drive team account against a small Drive on the loopback server: vault paths,
// permission listings and sharing.
#include "teams/GoogleDriveTeamAccount.h"
#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/cloud/CloudException.h"
#include "sync/cloud/CloudSettings.h"
#include "teams/TeamAccountFactory.h"
#include "url/Url.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kOwn = "me@example.com";
constexpr const char* kFolderType = "application/vnd.google-apps.folder";

struct Item {
    std::string id;
    std::string name;
    std::string parent;
    std::string mimeType = kFolderType;
    int modified = 0;
    bool trashed = false;
    bool byProgram = false;
};

// Folders, their children and the permissions of items, as much of Drive as the team account asks for.
class FakeTeamDrive {
public:
    Item& add(const std::string& name, const std::string& parent, const std::string& mimeType = kFolderType) {
        std::lock_guard lock(mutex);
        Item item{"id" + std::to_string(++nextId), name, parent, mimeType, ++clock};
        return items[item.id] = item;
    }

    TestReply answer(const TestRequest& request) {
        std::lock_guard lock(mutex);
        Url url("http://127.0.0.1" + request.target);
        const std::string path = url.path();
        std::map<std::string, std::string> query;
        for (const auto& entry : url.query())
            query[entry.key] = entry.value;
        log.push_back(request.method + " " + request.target);

        if (path == "/drive/v3/drives")
            return reply(200, {{"drives", drives}});
        if (path.rfind("/drive/v3/drives/", 0) == 0) {
            for (const json& d : drives)
                if (d["id"] == path.substr(std::string("/drive/v3/drives/").size()))
                    return reply(200, d);
            return error(404, "notFound", "Shared drive not found");
        }
        if (path == "/drive/v3/files/root")
            return reply(200,
                         {{"id", "R0"}, {"name", "My Drive"}, {"createdTime", "2024-01-01T00:00:00.000Z"}});
        const std::string files = "/drive/v3/files";
        if ((path == files || path == files + "/") && request.method == "GET")
            return listChildren(query["q"]);
        if (path == files + "/" && request.method == "POST")
            return create(json::parse(request.body));
        const std::string rest = path.substr(files.size() + 1);
        const auto slash = rest.find('/');
        const std::string id = rest.substr(0, slash);
        if (slash == std::string::npos) {
            if (!items.count(id))
                return error(404, "notFound", "File not found: " + id);
            return reply(200, {{"id", id}, {"name", items[id].name}, {"capabilities", capabilities}});
        }
        if (request.method == "GET" && !permissions.count(id))
            return error(404, "notFound", "File not found: " + id);
        if (request.method == "GET")
            return permissionPage(id, query.count("pageToken") ? std::stoul(query["pageToken"]) : 0);
        const json body = request.body.empty() ? json() : json::parse(request.body);
        if (request.method == "POST") {
            const std::string email = body.value("emailAddress", "");
            if (refuse.count(email))
                return error(400, "invalidSharingRequest", refuse[email]);
            grants.push_back({email, body.value("role", "")});
            return reply(200, {{"id", "new-" + email}, {"deleted", false}, {"role", body.value("role", "")}});
        }
        if (request.method == "PATCH") {
            changes.push_back({rest.substr(rest.rfind('/') + 1), body.value("role", "")});
            return reply(200, {{"id", rest.substr(rest.rfind('/') + 1)}, {"role", body.value("role", "")}});
        }
        if (request.method == "DELETE")
            return TestReply{204, "No Content", {}, ""};
        return error(400, "badRequest", "unexpected " + request.method);
    }

    std::vector<std::string> requests(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

    std::map<std::string, Item> items;
    std::map<std::string, std::vector<json>> permissions; // by item id
    std::set<std::string> noChildrenIn;                   // parents that refuse new folders
    std::map<std::string, std::string> refuse;            // e-mail -> error message of a grant
    json capabilities = {{"canShare", true}};
    json drives = json::array();
    std::vector<std::pair<std::string, std::string>> grants;  // e-mail, role
    std::vector<std::pair<std::string, std::string>> changes; // permission id, role

private:
    static TestReply reply(int status, const json& body) {
        return TestReply{
            status, status < 300 ? "OK" : "Error", {{"Content-Type", "application/json"}}, body.dump()};
    }
    static TestReply error(int status, const std::string& reason, const std::string& message) {
        return reply(
            status,
            {{"error", {{"code", status}, {"message", message}, {"errors", {{{"reason", reason}}}}}}});
    }

    json meta(const Item& item) const {
        json properties = json::object();
        if (item.byProgram)
            properties["created_by"] = "Ovelin";
        return {{"id", item.id},
                {"name", item.name},
                {"mimeType", item.mimeType},
                {"createdTime", "2024-01-01T00:00:00.000Z"},
                {"modifiedTime", "2024-01-0" + std::to_string(1 + item.modified % 9) + "T00:00:00.000Z"},
                {"parents", {item.parent}},
                {"properties", properties}};
    }

    TestReply listChildren(const std::string& q) {
        const std::string parent = q.substr(1, q.find("' in parents") - 1);
        if (parent.rfind("gone", 0) == 0)
            return error(404, "notFound", "File not found: " + parent);
        std::vector<Item> found;
        for (const auto& [id, item] : items)
            if (item.parent == parent && !item.trashed)
                found.push_back(item);
        std::sort(found.begin(), found.end(),
                  [](const Item& a, const Item& b) { return a.modified > b.modified; });
        json list = json::array();
        for (const Item& item : found)
            list.push_back(meta(item));
        return reply(200, {{"files", list}});
    }

    TestReply create(const json& body) {
        const std::string parent = body["parents"][0];
        if (noChildrenIn.count(parent))
            return error(403, "insufficientParentPermissions",
                         "The user does not have sufficient permissions.");
        Item item{"id" + std::to_string(++nextId),
                  body["name"],
                  parent,
                  body["mimeType"],
                  ++clock,
                  false,
                  body["properties"].value("created_by", "") == "Ovelin"};
        items[item.id] = item;
        return reply(200, meta(item));
    }

    TestReply permissionPage(const std::string& id, std::size_t start) {
        const std::vector<json>& all = permissions[id];
        json page = {{"permissions", json::array()}};
        for (std::size_t i = start; i < all.size() && i < start + 100; ++i)
            page["permissions"].push_back(all[i]);
        if (start + 100 < all.size())
            page["nextPageToken"] = std::to_string(start + 100);
        return reply(200, page);
    }

    std::mutex mutex;
    std::vector<std::string> log;
    int nextId = 0;
    int clock = 0;
};

json permission(const std::string& id, const std::string& email, const std::string& role) {
    return {{"id", id}, {"emailAddress", email}, {"displayName", "name of " + id}, {"role", role}};
}

class GoogleDriveTeamAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([this](const TestRequest& request) { return drive.answer(request); });
        Config::instance().setSetting(CloudSettings::kGoogleDriveApiUrl, server.origin() + "/drive/v3/");
        AuthInfo info;
        info.oauth =
            OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(AuthID(16, kOwn), info);
        account = std::make_unique<GoogleDriveTeamAccount>(TeamAccountInfo("T1", kOwn, 16, "acme", true, 1),
                                                           AuthID(16, kOwn), server.origin() + "/drive/v3/");
    }
    void TearDown() override { authManager().clear(); }

    std::vector<std::string> folderIds(const json& reply) {
        std::vector<std::string> ids;
        for (const json& folder : reply.value("folders", json::array()))
            ids.push_back(folder["id"]);
        return ids;
    }

    FakeTeamDrive drive;
    Ovelin::Test::TestHttpServer server;
    std::unique_ptr<GoogleDriveTeamAccount> account;
};

TEST_F(GoogleDriveTeamAccountTest, FactoryMakesTheAccountOfCloud16) {
    GoogleDriveTeamAccount::registerWithFactory();
    const auto made = TeamAccountFactory::makeCloudAccount(TeamAccountInfo("T2", kOwn, 16, "acme", false, 2));
    ASSERT_NE(dynamic_cast<GoogleDriveTeamAccount*>(made.get()), nullptr);
    EXPECT_EQ(made->getTeamAccountInfo().team_id, "T2");
    EXPECT_EQ(TeamAccountFactory::makeCloudAccount(TeamAccountInfo("T3", "nobody@x", 16, "c", false, 3)),
              nullptr);
    // What Google Drive has no notion of is answered without a request.
    EXPECT_TRUE(made->getJoinedTeams().is_null());
    EXPECT_TRUE(made->getTeamChannels("x").is_null());
    EXPECT_EQ(made->validateRecipients(json::array()), json({{"success", true}}));
    EXPECT_TRUE(drive.requests("").empty());
}

TEST_F(GoogleDriveTeamAccountTest, BrowsingAnswersAreParsedAndFailuresAnsweredNotThrown) {
    auto sharedDrive = [](const char* id, const char* name, bool canEdit, bool hidden) {
        return json{{"id", id},
                    {"name", name},
                    {"createdTime", "2024-01-01T00:00:00.000Z"},
                    {"hidden", hidden},
                    {"capabilities", {{"canEdit", canEdit}}}};
    };
    drive.drives = {sharedDrive("D1", "Finance", true, false), sharedDrive("D2", "Legal", false, false),
                    sharedDrive("D3", "Old", true, true)};
    auto ids = [](const json& reply) {
        std::vector<std::string> out;
        for (const json& d : reply["shared_drives"])
            out.push_back(d["id"]);
        return out;
    };
    EXPECT_EQ(ids(account->getVaultSpaces(true)), std::vector<std::string>{"D1"});
    EXPECT_EQ(ids(account->getVaultSpaces(false)), (std::vector<std::string>{"D1", "D2"}));
    account->searchVaultSpaces("O'Neil & co", false);
    Url search("http://127.0.0.1" + drive.requests("GET /drive/v3/drives?").back().substr(4));
    EXPECT_EQ(search.query().back().value, "name contains 'O\\'Neil & co'");

    const json owner = account->getDriveOwner("D1");
    EXPECT_EQ(owner["displayName"], "Finance");
    EXPECT_EQ(owner["capabilities"]["canEdit"], true);
    EXPECT_EQ(account->getVaultSpaceRoot("D1")["id"], "D1");
    EXPECT_EQ(account->getUserDriveRoot()["id"], "R0");

    const Item& folder = drive.add("Vault", "root");
    EXPECT_EQ(account->getFolderInfo("", folder.id), json({{"id", folder.id},
                                                           {"name", "Vault"},
                                                           {"trashed", false},
                                                           {"capabilities", drive.capabilities},
                                                           {"success", true}}));
    EXPECT_EQ(folderIds(account->getUserDriveFolderItems("")), std::vector<std::string>{folder.id});
    account->getStarredItems(true);
    EXPECT_NE(drive.requests("GET /drive/v3/files?q=starred").back().find("&corpora=user&"),
              std::string::npos);

    const json missing = account->getDriveOwner("D9");
    EXPECT_EQ(missing["success"], false);
    EXPECT_EQ(missing["error_code"], 404);
}

TEST_F(GoogleDriveTeamAccountTest, AnExistingPathIsFoundWithoutCreatingAnything) {
    const Item& vaults = drive.add("Vaults", "root");
    drive.add("Vaults", "root", "application/pdf");       // a file of that name does not count
    drive.add("finance", vaults.id);                      // letter case counts
    drive.add("Finance", vaults.id).trashed = true;       // nor does the trash
    drive.add("Finance", vaults.id);                      // older of two
    const Item& newest = drive.add("Finance", vaults.id); // newest of two
    const Item& child = drive.add("2024", newest.id);

    const json reply = account->createVaultSpaceToPathAndGetData("/Vaults//Finance/", json::object());
    EXPECT_TRUE(drive.requests("POST").empty());
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["root_folder_details"]["id"], newest.id);
    EXPECT_EQ(reply["root_folder_details"]["type"], "folder");
    EXPECT_EQ(folderIds(reply), std::vector<std::string>{child.id});

    EXPECT_EQ(folderIds(account->getVaultFromPath("Vaults/Finance", json::object())),
              std::vector<std::string>{child.id});
    const json found = account->checkIfFolderPathExists("Vaults/Finance", json::object());
    EXPECT_EQ(found["folder_exists"], true);
    EXPECT_EQ(found["parent_folder_id"], vaults.id);
}

TEST_F(GoogleDriveTeamAccountTest, AMissingPathIsCreatedFolderByFolder) {
    const Item& drive1 = drive.add("Shared", "D1");
    const json start = {{"ms_team_info", json::object()}, {"parentDriveInfo", {{"id", drive1.id}}}};

    const json missing = account->getVaultFromPath("Team/Vault", start);
    EXPECT_EQ(missing, json({{"success", true},
                             {"folder_exists", false},
                             {"parent_folder_id", drive1.id},
                             {"location_index", 0}}));

    const json made = account->createVaultSpaceToPathAndGetData("Team/Vault", start);
    ASSERT_EQ(drive.requests("POST").size(), 2u);
    const std::string vaultId = made["root_folder_details"]["id"];
    const Item& vault = drive.items.at(vaultId);
    EXPECT_EQ(vault.name, "Vault");
    EXPECT_EQ(drive.items.at(vault.parent).name, "Team");
    EXPECT_EQ(drive.items.at(vault.parent).parent, drive1.id);
    EXPECT_TRUE(vault.byProgram);
    EXPECT_EQ(made["folders"], json::array());

    // The path exists now: a second run creates nothing.
    account->createVaultSpaceToPathAndGetData("Team/Vault", start);
    EXPECT_EQ(drive.requests("POST").size(), 2u);

    // Without a start the walk begins at My Drive; an empty path has no components.
    EXPECT_EQ(account->getVaultFromPath("", json::object()), json({{"parent_folder_id", "root"}}));
    EXPECT_THROW(account->createVaultSpaceToPathAndGetData("///", json::object()), json::type_error);
}

TEST_F(GoogleDriveTeamAccountTest, AParentThatRefusesNewFoldersIsReportedAsSuch) {
    drive.noChildrenIn.insert("root");
    const json refused = account->createVaultSpaceToPathAndGetData("Team", json::object());
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error_code"], GoogleDriveTeamAccount::kNoParentPermission);

    // A failed listing is the reply of the path operations as it is.
    const json listing = account->getVaultFromPath("Team", {{"parentDriveInfo", {{"id", "gone"}}}});
    EXPECT_EQ(listing["success"], false);
    EXPECT_EQ(listing["error_code"], 404);
}

TEST_F(GoogleDriveTeamAccountTest, PermissionListingsFollowPagesUpToAThousandEntries) {
    const Item& folder = drive.add("Vault", "root");
    for (int i = 0; i < 250; ++i)
        drive.permissions[folder.id].push_back(
            permission("p" + std::to_string(i), "u" + std::to_string(i) + "@x", "reader"));
    drive.permissions[folder.id].push_back(permission("mine", kOwn, "organizer"));

    const json listed = account->getFolderPermissions({{"folder_id", folder.id}});
    EXPECT_EQ(listed["direct_permissions"]["value"].size(), 250u);
    const auto pages = drive.requests("GET /drive/v3/files/" + folder.id + "/permissions");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1], pages[0] + "&pageToken=100");
    EXPECT_EQ(pages[2], pages[0] + "&pageToken=200");

    const Item& big = drive.add("Big", "root");
    for (int i = 0; i < 1250; ++i)
        drive.permissions[big.id].push_back(
            permission("q" + std::to_string(i), "v" + std::to_string(i) + "@x", "writer"));
    const json capped = account->checkCanShare({{"folder_id", big.id}});
    EXPECT_EQ(capped["value"].size(), 1000u);
    EXPECT_EQ(capped["canShare"], true);
    EXPECT_EQ(drive.requests("GET /drive/v3/files/" + big.id + "/permissions").size(), 10u);

    // A failed listing ends the operation with the status.
    try {
        account->getFolderPermissions({{"folder_id", "missing"}});
        FAIL() << "no exception";
    } catch (const CloudException& error) {
        EXPECT_EQ(error.getErrorCode(), 404);
    }
}

TEST_F(GoogleDriveTeamAccountTest, SharingOnMyDriveChangesExistingPermissionsAndGrantsNewOnes) {
    const Item& folder = drive.add("Vault", "root");
    drive.permissions[folder.id] = {permission("p-ann", "Ann@X.com", "reader"),
                                    permission("mine", kOwn, "owner")};
    drive.refuse["bad@x.com"] = "Bad Request. User message: \"You can't share with this address.\"";

    const json reply = account->shareFolderWithUsers({{"folder_id", folder.id},
                                                      {"recipients", {"ann@x.com", "NEW@x.com", "bad@x.com"}},
                                                      {"is_readonly", false}});
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["sharing_success"], json({"ann@x.com", "new@x.com"}));
    EXPECT_EQ(reply["sharing_failed"], json({{{"email", "bad@x.com"},
                                              {"error_code", 400},
                                              {"error_message", "You can't share with this address."}}}));
    EXPECT_EQ(drive.changes, (std::vector<std::pair<std::string, std::string>>{{"p-ann", "writer"}}));
    EXPECT_EQ(drive.grants, (std::vector<std::pair<std::string, std::string>>{{"new@x.com", "writer"}}));
    EXPECT_EQ(drive.requests("POST").size(), 2u);
}

TEST_F(GoogleDriveTeamAccountTest, SharingOnASharedDriveAddsOnlyWhatTheRoleLacks) {
    const Item& folder = drive.add("Vault", "D1");
    drive.permissions[folder.id] = {permission("p1", "writer@x", "organizer"),
                                    permission("p2", "reader@x", "reader"),
                                    permission("p3", "comm@x", "commenter")};
    const json writers = account->shareFolderWithUsers({{"folder_id", folder.id},
                                                        {"vault_space", "shared_drives"},
                                                        {"recipients", {"writer@x", "reader@x"}},
                                                        {"is_readonly", false}});
    EXPECT_EQ(writers["sharing_success"], json({"writer@x", "reader@x"}));
    EXPECT_EQ(drive.grants, (std::vector<std::pair<std::string, std::string>>{{"reader@x", "writer"}}));
    EXPECT_TRUE(drive.changes.empty());

    drive.grants.clear();
    account->shareFolderWithUsers({{"folder_id", folder.id},
                                   {"vault_space", "shared_drives"},
                                   {"recipients", {"comm@x", "writer@x"}},
                                   {"is_readonly", true}});
    EXPECT_EQ(drive.grants, (std::vector<std::pair<std::string, std::string>>{{"writer@x", "reader"}}));

    EXPECT_THROW(
        account->shareFolderWithUsers({{"folder_id", folder.id}, {"recipients", {7}}, {"is_readonly", true}}),
        json::type_error);
}

TEST_F(GoogleDriveTeamAccountTest, RolesAndMembers) {
    struct Case {
        const char* existing;
        const char* wanted;
        bool change;
    };
    const Case cases[] = {
        {"owner", "writer", false},  {"organizer", "writer", false}, {"fileOrganizer", "writer", false},
        {"writer", "writer", false}, {"commenter", "writer", true},  {"reader", "writer", true},
        {"reader", "reader", false}, {"commenter", "reader", false}, {"writer", "reader", true},
        {"", "reader", true},        {"custom", "writer", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GoogleDriveTeamAccount::roleNeedsChange(c.existing, c.wanted), c.change)
            << c.existing << " -> " << c.wanted;

    const json entries = {{{"per_id", "1"}, {"role", "reader"}, {"users", {{{"email", "A@x"}}}}},
                          {{"per_id", "2"}, {"role", "writer"}, {"users", {{{"email", "a@x"}}}}},
                          {{"per_id", ""}, {"role", "writer"}, {"users", {{{"email", "b@x"}}}}},
                          {{"per_id", "4"}, {"role", "writer"}, {"users", json::array()}},
                          {{"per_id", "5"}, {"role", "writer"}, {"users", {{{"email", 5}}}}}};
    EXPECT_EQ(account->getPermissionIdsByEmail(entries), (ITeamAccount::TextMap{{"a@x", "1"}}));
    EXPECT_EQ(GoogleDriveTeamAccount::getRolesByEmail(entries),
              (ITeamAccount::TextMap{{"a@x", "reader"}, {"b@x", "writer"}}));

    // Drive members by e-mail: two people with one display name are both members.
    drive.permissions["D1"] = {permission("1", "ann@x", "organizer"),
                               permission("2", kOwn, "organizer"),
                               {{"id", "3"}, {"emailAddress", "ann2@x"}, {"displayName", "name of 1"}},
                               {{"id", "4"}, {"displayName", "no address"}}};
    EXPECT_EQ(account->getDriveGroupMembers("D1"),
              (ITeamAccount::TextMap{{"ann@x", "name of 1"}, {"ann2@x", "name of 1"}}));

    EXPECT_EQ(account->removePermission({{"folder_id", "F1"}, {"per_id", "P1"}}), json({{"success", true}}));
}

} // namespace
} // namespace Ovelin
