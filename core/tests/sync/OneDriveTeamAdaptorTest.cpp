#include "OneDriveTeamFakeGraph.h"

#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/adaptor/OneDriveTeamAdaptor.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using Test::FakeGraph;
using Test::folderItem;
using Test::TestReply;
using Test::TestRequest;

constexpr const char* kOwn = "me@contoso.example";
constexpr const char* kUser = "U-ME";

TeamShareInfo share(int syncType, std::string sharedFolder = "SF", std::string parentFolder = "PF") {
    TeamShareInfo info;
    info.driveId = "D1";
    info.sharedFolderId = std::move(sharedFolder);
    info.parentFolderId = std::move(parentFolder);
    info.folderName = "Sales.ovelin";
    info.syncType = syncType;
    return info;
}

class OneDriveTeamAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([this](const TestRequest& request) { return graph.answer(request); });
        Config::instance().setSetting(CloudSettings::kGraphUrl, server.origin());
        AuthInfo info;
        info.oauth =
            OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(id, info);
        dir = std::filesystem::temp_directory_path() / ("onedrive-team-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::unique_ptr<OneDriveTeamAdaptor> make(const TeamShareInfo& info, const std::string& location = {}) {
        return std::make_unique<OneDriveTeamAdaptor>(id, std::string(), "", location, kUser, info, false);
    }
    // The Graph address of a path below /v1.0/.
    std::string graphUrl(const std::string& path) const { return server.origin() + "/v1.0/" + path; }

    Ovelin::Test::TestHttpServer server;
    FakeGraph graph;
    AuthID id{15, kOwn};
    std::filesystem::path dir;
};

TEST_F(OneDriveTeamAdaptorTest, SyncTypesChooseTheItemUrlsAndTheChecks) {
    struct Case {
        int type;
        std::string folder; // the shared folder's item URL below /v1.0/, "" for none
        bool isPrivate, isRestore, isCreate;
    };
    const Case cases[] = {
        {0, "me/drive/special/approot", true, false, false},
        {1, "me/drive/items/SF", false, false, true},
        {2, "me/drives/D1/items/SF", false, false, true},
        {3, "me/drives/D1/items/SF", false, false, true},
        {4, "me/drive/items/SF", false, true, false},
        {5, "me/drives/D1/items/SF", false, true, false},
        {6, "me/drives/D1/items/SF", false, true, false},
        {7, "me/drives/D1/items/SF", false, false, true},
        {8, "me/drives/D1/items/SF", false, true, false},
        {9, "", false, false, false},
        {-1, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto adaptor = make(share(c.type));
        EXPECT_EQ(adaptor->getSyncType(), c.type);
        EXPECT_EQ(adaptor->getSharedFolderURL(false), c.folder.empty() ? "" : graphUrl(c.folder));
        std::string parent = c.folder;
        if (c.type != 0 && !parent.empty())
            parent.replace(parent.size() - 2, 2, "PF");
        EXPECT_EQ(adaptor->getSharedFolderURL(true), parent.empty() ? "" : graphUrl(parent));
        EXPECT_EQ(adaptor->isPrivateSync(), c.isPrivate);
        EXPECT_EQ(adaptor->isRestoreSync(), c.isRestore);
        EXPECT_EQ(adaptor->isCreateSync(), c.isCreate);
        // A team vault's folder is never wiped through the backend.
        EXPECT_TRUE(adaptor->clearAllDataFromAdaptor());
    }
    EXPECT_TRUE(graph.requests().empty());
}

TEST_F(OneDriveTeamAdaptorTest, BuiltFromTheVaultsSyncInformation) {
    const json syncInfo = {
        {"cloud_id", 15},
        {"auth_info", {{"app_folder_id", "APP"}, {"url", graphUrl("me/drives/D1/items/VF")}}},
        {"user_info", {{"user_id", "U7"}}},
        {"shared_vault_info",
         {{"driveId", "D1"},
          {"shared_folder_id", "LOC"},
          {"parent_folder_id", "P"},
          {"vault_name", "Sales"},
          {"sync_type", 7},
          {"vault_space_id", "TM"},
          {"web_url", "https://x/sites/a-b/"}}}};
    auto adaptor = OneDriveTeamAdaptor::fromSyncInfo(id, syncInfo, true);
    EXPECT_EQ(adaptor->remoteID, 15);
    EXPECT_EQ(adaptor->getSyncType(), 7);
    EXPECT_EQ(adaptor->syncUrl(), graphUrl("me/drives/D1/items/VF"));
    EXPECT_EQ(adaptor->userId(), "U7");
    EXPECT_EQ(adaptor->appFolderId(), "APP");
    EXPECT_EQ(adaptor->getTeamShareInfo().folderName, "Sales.ovelin");
    EXPECT_EQ(adaptor->getTeamShareInfo().vaultSpaceId, "TM");

    // A personal vault of a business team has no share location.
    auto privateVault =
        OneDriveTeamAdaptor::fromSyncInfo(id, {{"cloud_id", 15}, {"shared_vault_info", nullptr}}, false);
    EXPECT_TRUE(privateVault->isPrivateSync());
    EXPECT_EQ(privateVault->syncUrl(), "");
    EXPECT_EQ(privateVault->validateSyncLocation(), json({{"result", true}}));
    EXPECT_EQ(privateVault->syncUrl(), OneDriveSDK::appRootUrl());
    EXPECT_EQ(privateVault->getUploadFolderId(), "OK");
    EXPECT_EQ(privateVault->getVaultPermission(), json({{"have_write_permission", true}, {"result", true}}));
    EXPECT_TRUE(graph.requests().empty());
}

TEST_F(OneDriveTeamAdaptorTest, ACreatedVaultGetsItsFolderAndTheSyncFileGoesIntoIt) {
    graph.on("GET /v1.0/me/drives/D1/items/SF", 200, folderItem("SF", "Vaults"));
    graph.on("POST /v1.0/me/drives/D1/items/SF/children", 201, folderItem("VF", "Sales.ovelin"));
    graph.on("GET /v1.0/me/drives/D1/items/VF", 200, folderItem("VF", "Sales.ovelin"));
    auto adaptor = make(share(2));

    EXPECT_EQ(adaptor->validateSyncLocation(),
              json({{"result", true}, {"error_code", 1}, {"error_state", 4}}));
    EXPECT_EQ(adaptor->syncUrl(), graphUrl("me/drives/D1/items/VF"));
    const auto created = graph.requests();
    ASSERT_EQ(created.size(), 3u);
    // The folder is looked up by name before it is made, so an existing vault folder is never replaced.
    EXPECT_EQ(created[1].target, "/v1.0/me/drives/D1/items/SF:/Sales.ovelin");
    EXPECT_EQ(json::parse(created[2].body), json({{"name", "Sales.ovelin"},
                                                  {"folder", json::object()},
                                                  {"@microsoft.graph.conflictBehavior", "fail"}}));

    // The sync file goes up into the vault folder and is found there.
    std::string stored;
    graph.on("POST /v1.0/me/drives/D1/items/VF:/vault.ovelindbsync:/createUploadSession", 200,
             {{"uploadUrl", server.origin() + "/session/1"}});
    const json fileItem = {{"id", "FILE"},
                           {"name", "vault.ovelindbsync"},
                           {"size", 5},
                           {"lastModifiedDateTime", "2024-05-01T08:00:00Z"},
                           {"parentReference", {{"id", "VF"}}},
                           {"file", {{"hashes", {{"quickXorHash", "qx"}}}}}};
    graph.compute("PUT /session/1", [&](const TestRequest& request) {
        stored = request.body;
        return FakeGraph::reply(201, fileItem);
    });
    const std::string local = (dir / "vault.sync").string();
    std::ofstream(local, std::ios::binary) << "bytes";
    const json uploaded = json::parse(adaptor->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(uploaded["id"], "FILE");
    EXPECT_EQ(stored, "bytes");

    graph.on("GET /v1.0/me/drives/D1/items/VF/children", 200, {{"value", {fileItem}}});
    graph.on("GET /v1.0/me/drives/D1/items/VF/permissions", 200,
             {{"value", {{{"roles", {"write"}}, {"grantedToV2", {{"user", {{"id", kUser}}}}}}}}});
    const json meta = json::parse(adaptor->getFileMeta("/vault.ovelindbsync"));
    EXPECT_EQ(meta["id"], "FILE");
    EXPECT_EQ(meta["vault_permission"], json({{"have_write_permission", true}, {"result", true}}));
    EXPECT_EQ(graph.count("POST /v1.0/me/drives/D1/items/SF/children"), 1u);

    // And comes back down from there.
    TestReply content;
    content.body = stored;
    graph.on("GET /v1.0/me/drives/D1/items/VF:/vault.ovelindbsync:/content", content);
    const std::string copy = (dir / "copy").string();
    EXPECT_EQ(json::parse(adaptor->download("/vault.ovelindbsync", copy))["id"], "FILE");
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");

    // A second member's adaptor finds the folder that is already there and makes nothing.
    graph.on("GET /v1.0/me/drives/D1/items/SF:/Sales.ovelin", 200, folderItem("VF", "Sales.ovelin"));
    auto other = make(share(2));
    EXPECT_EQ(other->checkCreatedVaultFolder(), 1);
    EXPECT_EQ(other->syncUrl(), graphUrl("me/drives/D1/items/VF"));
    EXPECT_EQ(graph.count("POST /v1.0/me/drives/D1/items/SF/children"), 1u);
}

TEST_F(OneDriveTeamAdaptorTest, CreatedVaultLocationFailuresBecomeStatusCodes) {
    struct Case {
        const char* name;
        int type;
        TestReply location;
        int expected;
    };
    const Case cases[] = {
        {"location gone", 2, FakeGraph::error(404, "itemNotFound"), -965},
        {"location refused", 3, FakeGraph::error(403, "accessDenied"), -961},
        {"signed out of a vault space", 2, FakeGraph::error(401, "unauthenticated"), -959},
        {"signed out of a Teams channel", 7, FakeGraph::error(401, "unauthenticated"), -959},
        {"signed out of the own drive", 1, FakeGraph::error(401, "unauthenticated"), -961},
        {"server failure", 2, FakeGraph::error(503, "serviceNotAvailable"), 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.on("GET /v1.0/me/drive*", c.location);
        auto adaptor = make(share(c.type), graphUrl("me/drives/D1/items/VF"));
        EXPECT_EQ(adaptor->validateSyncLocation(),
                  json({{"result", false}, {"error_code", c.expected}, {"error_state", 4}}));
        if (c.expected != 503) {
            EXPECT_EQ(adaptor->syncUrl(), "");
        }
    }

    // The location is there but the vault folder can be neither found nor made.
    graph.on("GET /v1.0/me/drives/D1/items/SF", 200, folderItem("SF", "Vaults"));
    graph.on("POST /v1.0/me/drives/D1/items/SF/children", FakeGraph::error(403, "accessDenied"));
    EXPECT_EQ(make(share(2))->checkCreatedVaultFolder(), -957);
    // The upload then has no folder to go into.
    const std::string local = (dir / "vault.sync").string();
    std::ofstream(local, std::ios::binary) << "bytes";
    const json refused = json::parse(make(share(2))->upload(local, "/vault.ovelindbsync"));
    EXPECT_EQ(refused["error_code"], -956);
}

TEST_F(OneDriveTeamAdaptorTest, RestoredVaultFolderIsCheckedThenItsParent) {
    struct Case {
        const char* name;
        int type;
        TestReply folder;
        TestReply parent;
        int expected;
    };
    const TestReply ok = FakeGraph::reply(200, folderItem("SF", "Sales (renamed)"));
    const Case cases[] = {
        {"folder gone, parent there", 5, FakeGraph::error(404, "itemNotFound"), ok, 404},
        {"both gone", 5, FakeGraph::error(404, "itemNotFound"), FakeGraph::error(404, "itemNotFound"), -965},
        {"parent refused", 6, FakeGraph::error(404, "itemNotFound"), FakeGraph::error(403, "accessDenied"),
         -961},
        {"signed out of the vault space", 5, FakeGraph::error(401, "unauthenticated"),
         FakeGraph::error(401, "unauthenticated"), -959},
        {"signed out of the own drive", 4, FakeGraph::error(401, "unauthenticated"),
         FakeGraph::error(401, "unauthenticated"), -961},
        {"folder refused, parent there", 8, FakeGraph::error(403, "accessDenied"), ok, -961},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.on("GET /v1.0/me/drives/D1/items/SF", c.folder);
        graph.on("GET /v1.0/me/drive/items/SF", c.folder);
        graph.on("GET /v1.0/me/drives/D1/items/PF", c.parent);
        graph.on("GET /v1.0/me/drive/items/PF", c.parent);
        auto adaptor = make(share(c.type), "stale");
        EXPECT_EQ(adaptor->checkRestoredVaultFolder(), c.expected);
        EXPECT_EQ(adaptor->syncUrl(), "");
    }

    // A folder that is there becomes the location, and its new name is taken.
    graph.on("GET /v1.0/me/drives/D1/items/SF", ok);
    auto adaptor = make(share(5));
    EXPECT_EQ(adaptor->validateSyncLocation(),
              json({{"result", true}, {"error_code", 1}, {"error_state", 4}}));
    EXPECT_EQ(adaptor->syncUrl(), graphUrl("me/drives/D1/items/SF"));
    EXPECT_EQ(adaptor->getTeamShareInfo().folderName, "Sales (renamed)");
}

TEST_F(OneDriveTeamAdaptorTest, AMissingRestoredFolderIsMadeAgainUnderItsParent) {
    graph.on("POST /v1.0/me/drives/D1/items/PF/children", 201, folderItem("NEW", "Sales.ovelin"));
    auto adaptor = make(share(5), graphUrl("me/drives/D1/items/SF"));
    EXPECT_EQ(adaptor->getUploadFolderId(), "OK");
    EXPECT_EQ(adaptor->getTeamShareInfo().sharedFolderId, "NEW");
    EXPECT_EQ(adaptor->syncUrl(), graphUrl("me/drives/D1/items/NEW"));

    // An existing folder keeps its id and name and is reported again.
    graph.on("GET /v1.0/me/drives/D1/items/NEW", 200, folderItem("NEW", "Sales 2.ovelin"));
    EXPECT_EQ(adaptor->getUploadFolderId(), "NEW");
    EXPECT_EQ(adaptor->getTeamShareInfo().folderName, "Sales 2.ovelin");
    EXPECT_EQ(graph.count("POST "), 1u);
}

// A folder's permissions: users by role, an optional grant to the site's members group and an
// optional sharing link.
json permissions(const json& writers, const json& readers, const std::string& siteRole = "",
                 const std::string& linkRole = "") {
    json value = json::array();
    for (const json& user : writers)
        value.push_back({{"roles", {"write"}}, {"grantedToV2", {{"user", {{"id", user}}}}}});
    for (const json& user : readers)
        value.push_back({{"roles", {"read"}}, {"grantedToV2", {{"user", {{"id", user}}}}}});
    if (!siteRole.empty())
        value.push_back(
            {{"roles", {siteRole}}, {"grantedToV2", {{"siteGroup", {{"displayName", "Finance Members"}}}}}});
    if (!linkRole.empty())
        value.push_back({{"roles", {linkRole}}, {"link", {{"type", "edit"}}}});
    return {{"value", value}};
}

TEST_F(OneDriveTeamAdaptorTest, WritePermissionComesFromTheFoldersPermissionsOrAProbe) {
    struct Case {
        const char* name;
        int type;
        json permissions;
        int probeStatus; // 0: no probe expected
        bool canWrite;
    };
    const json none = json::array();
    const Case cases[] = {
        {"listed as writer", 1, permissions({kUser}, none), 0, true},
        {"listed in both lists", 1, permissions({kUser}, {kUser}), 0, true},
        {"reader whose site group can edit", 1, permissions(none, {kUser}, "write"), 0, true},
        {"reader whose site group reads", 1, permissions(none, {kUser}, "read"), 0, false},
        {"shared with me through an edit link", 6, permissions({"U-OTHER"}, none, "", "write"), 0, true},
        {"shared with me through a view link", 6, permissions({"U-OTHER"}, none, "", "read"), 0, false},
        {"vault space whose members read", 2, permissions({"U-OTHER"}, none, "read"), 0, false},
        {"Teams vault whose members edit", 8, permissions({"U-OTHER"}, none, "write"), 0, true},
        {"own drive, probe accepted", 1, permissions({"U-OTHER"}, none), 201, true},
        {"own drive, probe refused", 1, permissions({"U-OTHER"}, none), 403, false},
        {"own drive, probe fails otherwise", 1, permissions({"U-OTHER"}, none), 500, false},
        {"no permissions readable", 2, {{"value", json::array()}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = graphUrl("me/drives/D1/items/VF");
        graph.on("GET /v1.0/me/drives/D1/items/VF/permissions", 200, c.permissions);
        graph.on("PUT /v1.0/me/drives/D1/items/VF:/permissions.ovelin:/content",
                 c.probeStatus == 201
                     ? FakeGraph::reply(201, {{"id", "P"}, {"name", "permissions.ovelin"}})
                     : FakeGraph::error(c.probeStatus, c.probeStatus == 403 ? "accessDenied" : "x"));
        const std::size_t probes = graph.count("PUT ");
        auto adaptor = make(share(c.type), folder);
        EXPECT_EQ(adaptor->getVaultPermission(),
                  json({{"have_write_permission", c.canWrite}, {"result", true}}));
        EXPECT_EQ(graph.count("PUT ") - probes, c.probeStatus == 0 ? 0u : 1u);
    }
    const auto last = graph.requests();
    const TestRequest probe =
        *std::find_if(last.begin(), last.end(), [](const TestRequest& r) { return r.method == "PUT"; });
    EXPECT_EQ(probe.body.rfind("UploadTime: ", 0), 0u);
    EXPECT_EQ(probe.header("Content-Type"), "application/octet-stream");

    // A refused probe names the missing permission.
    graph.on("PUT /v1.0/me/drives/D1/items/VF:/permissions.ovelin:/content",
             FakeGraph::error(403, "accessDenied"));
    EXPECT_EQ(make(share(1), graphUrl("me/drives/D1/items/VF"))->probeWriteAccess(),
              json({{"success", false}, {"insufficient_permissions", true}}));

    // Permissions that cannot be read are that failure, not a guess.
    graph.on("GET /v1.0/me/drives/D1/items/VF/permissions", FakeGraph::error(403, "accessDenied"));
    EXPECT_EQ(make(share(2), graphUrl("me/drives/D1/items/VF"))->getVaultPermission()["success"], false);
}

TEST_F(OneDriveTeamAdaptorTest, ATeamsVaultFindsItsChannelByTheDriveOfItsFiles) {
    struct SiteCase {
        const char* url;
        const char* hint;
    };
    for (const SiteCase& c :
         {SiteCase{"https://contoso.sharepoint.com/sites/Contoso-Finance/Shared", "Finance"},
          SiteCase{"https://contoso.sharepoint.com/sites/Contoso-Finance", ""},
          SiteCase{"https://contoso.sharepoint.com/sites/Finance/Shared", ""},
          SiteCase{"https://contoso.sharepoint.com/teams/A-B/", ""}, SiteCase{"sites", ""}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OneDriveTeamAdaptor::extractSiteName(c.url), c.hint);
    }

    graph.on("GET /v1.0/me/drives/D1/items/SF", 200, folderItem("SF", "General", "D1"));
    graph.on("GET /v1.0/me/drives/D1/items/VF", 200, folderItem("VF", "Sales.ovelin", "D1"));
    graph.on("GET /v1.0/teams/TM/channels", 200,
             {{"value",
               {{{"id", "C1"}, {"displayName", "Alpha"}},
                {{"id", "C2"}, {"displayName", "General"}},
                {{"id", "C3"}, {"displayName", "Finance Ops"}}}}});
    graph.on("GET /v1.0/teams/TM/channels/C3/filesFolder", 200, folderItem("F3", "Finance Ops", "D9"));
    graph.on("GET /v1.0/teams/TM/channels/C1/filesFolder", FakeGraph::error(403, "accessDenied"));
    graph.on("GET /v1.0/teams/TM/channels/C2/filesFolder", 200, folderItem("F2", "General", "D1"));
    TeamShareInfo info = share(7);
    info.vaultSpaceId = "TM";
    info.webUrl = "https://contoso.sharepoint.com/sites/Contoso-Finance/Shared%20Documents";
    auto adaptor = make(info, graphUrl("me/drives/D1/items/VF"));
    EXPECT_EQ(adaptor->checkCreatedVaultFolder(), 1);
    EXPECT_EQ(adaptor->getTeamShareInfo().channelId, "C2");
    std::vector<std::string> asked;
    for (const std::string& line : graph.lines())
        if (line.find("/filesFolder") != std::string::npos)
            asked.push_back(line.substr(line.find("channels/") + 9, 2));
    // Channels named after the site come first, the rest in name order.
    EXPECT_EQ(asked, (std::vector<std::string>{"C3", "C1", "C2"}));
    EXPECT_EQ(graph.requests()[2].header("Prefer"), "include-unknown-enum-members");

    // Once known, the channel is not looked for again; other vault types never look.
    const std::size_t before = graph.requests().size();
    adaptor->checkCreatedVaultFolder();
    EXPECT_EQ(graph.count("GET /v1.0/teams/"), 4u);
    EXPECT_EQ(graph.requests().size(), before + 2);
    info.syncType = 2;
    make(info, graphUrl("me/drives/D1/items/VF"))->checkCreatedVaultFolder();
    EXPECT_EQ(graph.count("GET /v1.0/teams/"), 4u);
}

} // namespace
} // namespace Ovelin
