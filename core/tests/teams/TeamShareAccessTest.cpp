// Who gets at a shared business vault, through the team share commands:
// share links and the mount of a shared vault, the recipient checks, the
// vault's hub membership and its permission listing, sharing with members
// and revoking access. The team's cloud account is scripted, the hub and the
// account server are fakes behind their transports.

#include "support/CommandHarness.h"

#include "account/AccountServerApiHandler.h"
#include "account/OvelinServerSDK.h"
#include "commands/TeamManager.h"
#include "events/EventManager.h"
#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "hub/HubSharingServices.h"
#include "hub/IHubConnection.h"
#include "hub/SharingApiWorker.h"
#include "hub/SharingDataHandler.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "teams/TeamAccountFactory.h"
#include "teams/TeamShareProcessor.h"
#include "teams/TeamVaultAggregator.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"
#include "vault/VaultTypes.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using testing::CommandHarness;

constexpr const char* kTeam = "acme";
constexpr const char* kTeamEmail = "me@acme.test";
constexpr const char* kHubServer = "https://hub.acme.test/";
constexpr const char* kAccountBase = "https://accounts.example.test/";
constexpr const char* kVault = "0b5c2d1e-0000-4000-8000-00000000000a";
constexpr const char* kValidatePath = "/api/v1/team/validate/email/";

// A team cloud account whose answers the test sets per operation (null when
// not set; a queued answer goes first) and which records every call.
class ScriptedAccount : public ITeamAccount {
public:
    using ITeamAccount::ITeamAccount;

    std::map<std::string, json> answers;
    std::map<std::string, std::deque<json>> queued;
    std::vector<std::string> calls;
    std::vector<json> requests;
    TextMap groupMembers;

    json getSharedWithMe(const std::string& driveId, const std::string& folderId, const json&) override {
        return answer("getSharedWithMe", driveId + "|" + folderId);
    }
    json getFolderInfo(const std::string& driveId, const std::string& itemId) override {
        return answer("getFolderInfo", driveId + "|" + itemId);
    }
    json getDriveOwner(const std::string& driveId) override { return answer("getDriveOwner", driveId); }
    json getTeamDetails(const std::string& msTeamId) override { return answer("getTeamDetails", msTeamId); }
    json getChannelDetails(const std::string& msTeamId, const std::string& channelId) override {
        return answer("getChannelDetails", msTeamId + "|" + channelId);
    }
    TextMap getGroupMembers(const std::string& groupId) override {
        calls.push_back("getGroupMembers " + groupId);
        return groupMembers;
    }
    json shareFolderWithUsers(const json& request) override {
        return answer("shareFolderWithUsers", "", request);
    }
    json getFolderPermissions(const json& request) override {
        return answer("getFolderPermissions", "", request);
    }
    json removePermission(const json& request) override {
        return answer("removePermission", request.value("per_id", std::string()), request);
    }
    json checkCanShare(const json& request) override { return answer("checkCanShare", "", request); }
    json getChannelMembers(const json& request) override { return answer("getChannelMembers", "", request); }
    json validateRecipients(const json& emails) override {
        return answer("validateRecipients", emails.dump());
    }

private:
    json answer(const std::string& operation, const std::string& arguments, const json& request = json()) {
        calls.push_back(operation + " " + arguments);
        requests.push_back(request);
        auto& queue = queued[operation];
        if (!queue.empty()) {
            json next = queue.front();
            queue.pop_front();
            return next;
        }
        auto found = answers.find(operation);
        return found == answers.end() ? json() : found->second;
    }
};

// Plays the organisation's hub: answers each path from its own queue (500
// when empty) and records every request.
class FakeHub : public IHubConnection {
public:
    HttpResponse post(const std::string& path, const json& payload, bool) override {
        requests.emplace_back(path, payload);
        auto& queue = m_answers[path];
        if (queue.empty())
            return HttpResponse(500, "no answer prepared");
        HttpResponse next = queue.front();
        queue.pop_front();
        return next;
    }
    std::int32_t errorCodeFor(std::int32_t status) override { return status; }
    void recordFailure(const std::string&, std::int32_t) override {}
    void markConnected() override {}

    void answer(const std::string& path, const json& body) { m_answers[path].emplace_back(200, body.dump()); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : requests)
            out.push_back(request.first);
        return out;
    }

    std::vector<std::pair<std::string, json>> requests;

private:
    std::map<std::string, std::deque<HttpResponse>> m_answers;
};

// Plays the account server.
struct FakeAccountServer {
    std::vector<HttpRequest> requests;
    std::deque<json> answers;
    HttpResponse operator()(const HttpRequest& request) {
        requests.push_back(request);
        if (answers.empty())
            return HttpResponse(500, "no answer prepared");
        json next = answers.front();
        answers.pop_front();
        return HttpResponse(200, next.dump());
    }
    json bodyOf(std::size_t index) const { return json::parse(requests.at(index).getBody()); }
};

json ok(json body = json::object()) {
    body["success"] = true;
    return body;
}

json validated() {
    return {{"code", "success"}};
}

json location(json extra = json::object()) {
    json info = {{"folder_id", "F1"}, {"drive_id", "D1"}, {"name", "Finance"}, {"vault_space", "sites"}};
    for (const auto& [key, value] : extra.items())
        info[key] = value;
    return info;
}

json hubMember(const std::string& email, bool readOnly, const std::string& teamUserId,
               const json& cloudGroup = json()) {
    json record = {{"user", {{"email", email}, {"teamuser_id", teamUserId}}},
                   {"is_readonly", readOnly},
                   {"group", {{"owner", {{"email", "owner@acme.test"}}}}}};
    if (!cloudGroup.is_null())
        record["cloud_group_info"] = cloudGroup;
    return record;
}

class TeamShareAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "master-password")["success"], true);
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
        ASSERT_TRUE(added && account);

        setHubSharing(false);
        HubSharingServices::Hooks hooks = HubSharingServices::defaultHooks();
        hooks.sharingApiWorker = [this] { return std::make_shared<SharingApiWorker>(&hub, nullptr); };
        hooks.hubServerUrl = [] { return std::string(kHubServer); };
        hooks.scheduleSync = [this](const std::string& vault, const std::string& team, int seconds) {
            syncs.emplace_back(vault, team, seconds);
        };
        HubSharingServices::install(hooks);

        setAccountServerBaseUrl(kAccountBase);
        const AuthID id(kAccountServerRemoteId, kTeamEmail);
        secure_json tokens = secure_json::object();
        tokens["access_token"] = secure_string("account-access");
        tokens["refresh_token"] = secure_string("account-refresh");
        tokens["expires_in"] = static_cast<std::int64_t>(4'000'000'000);
        ASSERT_TRUE(authManager().setServerAuth(id, tokens));
        accountServerSdk().setAuthID(id, kAccountBase);
        accountServerApi().setTransport([this](const HttpRequest& request) { return server(request); });
        EventManager::instance().enableEventWorker();
        h.notices().take();
    }

    void TearDown() override {
        AuxServices& services = AuxServices::instance();
        services.waitForTasks();
        services.resetServices();
        AuxAuthHandler::setTransport(nullptr);
        EventManager::instance().disableEventWorker();
        HubSharingServices::install(HubSharingServices::defaultHooks());
        accountServerApi().setTransport(nullptr);
        accountServerApi().resetClient();
        authManager().clear();
        setAccountServerBaseUrl("");
        AccountStatus::setRecord(json::object());
    }

    static void setHubSharing(bool on, const json& addonScopes = json::array(), bool auditLogs = true) {
        json team = {{"name", "Acme"},
                     {"addon_scopes", addonScopes},
                     {"aux_service",
                      {{"server_url", kHubServer},
                       {"server_id", "hub-1"},
                       {"vault_sharing", on},
                       {"audit_logs", auditLogs}}}};
        AccountStatus::setRecord({{"profile", {{"email", kTeamEmail}}},
                                  {"provider", {{"team_id", kTeam}, {"team_type", "organization"}}},
                                  {"client_policies", {{"team_policy", {{"team", team}}}}}});
    }

    // Starts the core's own hub client (the one that fetches user keys) with
    // signed-in tokens; its requests go to hubHttp, answered by path.
    void startHubClient() {
        setHubSharing(true, json::array(), false);
        AuxAuthHandler::setTransport([this](const HttpRequest& request) {
            keyRequests.push_back(request);
            for (const auto& [path, body] : hubHttp)
                if (request.getUrl().find(path) != std::string::npos)
                    return HttpResponse(200, body.dump());
            return HttpResponse(500, "no answer prepared");
        });
        const json tokens = {
            {"access", "access-1"},
            {"expires_at", static_cast<std::int64_t>(currentTimeSeconds()) + 1'000'000},
            {"refresh", "refresh-1"},
            {"refresh_expires_at", static_cast<std::int64_t>(currentTimeSeconds()) + 2'000'000},
            {"hub_version", "2.0"}};
        SecureSettings::instance().setSecureValueForKey(AuxAuthHandler::kAuthTokenKey,
                                                        secure_string(tokens.dump().c_str()));
        authManager().setAuxAuthFromJson(AuthID(kAuxServerRemoteId, kTeamEmail),
                                         JsonUtils::toSecureJson(tokens));
        AuxServices::instance().initializeServices();
        ASSERT_NO_THROW(AuxServices::instance().cryptoOperations());
    }

    json send(const std::string& action, json data) {
        data["team_id"] = kTeam;
        return processor().processCommand(action, data);
    }
    TeamShareProcessor& processor() { return h.core().teamShareProcessor(); }

    // A secondary vault of the team, open.
    std::shared_ptr<Vault> addTeamVault(const std::string& uuid) {
        VaultParams params(uuid, kTeam);
        params.name = "Finance";
        params.icon = "vault/v3";
        auto manager = h.core().teamManager().teamVaultAggregator()->getVaultManager(kTeam);
        return manager ? manager->createVault(params, secure_string("vault password"), nullptr, 1000)
                       : nullptr;
    }

    void recordGroup(const std::string& vaultUuid, const std::string& groupId) {
        SharedVaultMeta meta;
        meta.manager = true;
        meta.vaultGroupId = groupId;
        SharingDataHandler::instance().addSharedVaultInfo(vaultUuid, kTeam, meta);
        ASSERT_EQ(SharingDataHandler::instance().vaultGroupId(vaultUuid, kTeam), groupId);
    }

    // (action, data, context) of the sharing events stored so far.
    std::vector<std::tuple<std::string, json, json>> sharingEvents() {
        std::vector<std::tuple<std::string, json, json>> out;
        for (auto& [action, data, sdata] :
             SecureSettings::instance()
                 .database()
                 .executor_ret<std::tuple<std::string, std::string, std::string>>(
                     "SELECT action, data, sdata FROM events_logs WHERE category = 'sharing' ORDER BY rowid"))
            out.emplace_back(action, json::parse(data), json::parse(sdata));
        return out;
    }

    std::vector<std::string> accountServerEmails(std::size_t index) {
        return server.bodyOf(index).at("emails").get<std::vector<std::string>>();
    }

    CommandHarness h;
    std::shared_ptr<ScriptedAccount> account;
    FakeHub hub;
    FakeAccountServer server;
    std::vector<std::tuple<std::string, std::string, int>> syncs;
    std::map<std::string, json> hubHttp;
    std::vector<HttpRequest> keyRequests;
};

// ---- share links ----------------------------------------------------------------------

TEST_F(TeamShareAccessTest, ShareLinksAreReadByTheirThreeItems) {
    const std::string linkId = TeamShareProcessor::encodeLinkId("F1", "D1")->c_str();
    std::string hyphenated = linkId;
    hyphenated.insert(4, "-");
    struct Case {
        std::string link;
        std::string vaultId, groupId;
        json location;
        bool invalid;
    };
    const json cloud = {{"drive_id", "D1"}, {"folder_id", "F1"}};
    const std::vector<Case> cases = {
        {"ovelinshare://vault?v-id=V1&g-id=G1", "V1", "G1", json::object(), false},
        {"  ovelinshare://vault?l-id=" + linkId + "&v-id=V2 \n", "V2", "", cloud, false},
        {"ovelinshare://vault?l-id=" + hyphenated, "", "", cloud, false},
        {"ovelinshare://vault?V-ID=V1&G-ID=G1", "", "", json::object(), false},
        {"ovelinshare://vault?v-id=V3&l-id=abcd", "V3", "", json::object(), true},
        {"ovelinshare://vault?v-id=V4&l-id=%%%", "", "", json::object(), true},
        // Decodes to JSON that is not a location.
        {"ovelinshare://vault?l-id=" +
             std::string(TeamShareProcessor::encodeLinkId("F1", "")->c_str()).substr(0, 8),
         "", "", json::object(), true},
    };
    for (const Case& c : cases) {
        const ShareLinkData data = TeamShareProcessor::parseShareLink(c.link);
        EXPECT_EQ(data.vaultId, c.vaultId) << c.link;
        EXPECT_EQ(data.groupId, c.groupId) << c.link;
        EXPECT_EQ(data.location, c.location) << c.link;
        EXPECT_EQ(data.invalid, c.invalid) << c.link;
    }
}

TEST_F(TeamShareAccessTest, UnusableLinksAreRefusedWithOneFailureNotice) {
    const std::string cloudLinkId = TeamShareProcessor::encodeLinkId("F1", "D1")->c_str();
    const std::vector<std::string> links = {
        "ovelinshare://vault?x=1",
        "",
        "ovelinshare://vault?v-id=" + std::string(kVault) + "&l-id=bm90IGpzb24",
        // Vault ids name folders and records: only a vault uuid will do.
        "ovelinshare://vault?v-id=../../escape&g-id=G1",
        "ovelinshare://vault?v-id=team-primary&l-id=" + cloudLinkId,
    };
    for (const std::string& link : links) {
        EXPECT_EQ(send("download_vault_from_link", {{"link", link}}),
                  makeErrorResponse("The link is invalid", -1698))
            << link;
        const auto notices = h.notices().take();
        ASSERT_EQ(notices.size(), 1u) << link;
        EXPECT_EQ(notices[0].name, "shared_vault_mounting_failed");
        EXPECT_EQ(notices[0].type, "secureshare");
        EXPECT_EQ(notices[0].vault, "primary");
        EXPECT_EQ(notices[0].team, "local");
        EXPECT_EQ(json::parse(notices[0].data)["error_code"], -1698);
    }
    EXPECT_TRUE(account->calls.empty());
    EXPECT_TRUE(hub.requests.empty());
}

TEST_F(TeamShareAccessTest, HubLinksNeedHubSharingAndAWorkingHub) {
    const std::string hubLink = "ovelinshare://vault?v-id=" + std::string(kVault) + "&g-id=G1";
    const json off = send("download_vault_from_link", {{"link", hubLink}});
    EXPECT_EQ(off, makeErrorResponse("Sharing not enabled.", -1699));
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"shared_vault_mounting_failed"});
    EXPECT_TRUE(hub.requests.empty());

    setHubSharing(true);
    hub.answer("api/v1/sharing/vault/key/fetch/",
               {{"error", true}, {"code", "vault_not_found"}, {"description", "gone"}});
    const json refused = send("download_vault_from_link", {{"link", hubLink}});
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error"], "gone");
    EXPECT_EQ(refused["error_code"], -1696);
    // Once for the fetch, once for the link.
    EXPECT_EQ(h.notices().takeNames(),
              (std::vector<std::string>{"shared_vault_mounting_failed", "shared_vault_mounting_failed"}));
    EXPECT_EQ(hub.requests.at(0).second, json({{"vault_group_id", "G1"}}));
    EXPECT_TRUE(account->calls.empty());
}

TEST_F(TeamShareAccessTest, FailedCloudAnswersOfAMountAreReportedWithMappedCodes) {
    const std::vector<std::pair<int, int>> codes = {{404, -1691}, {403, -1690}, {500, 500}};
    for (const auto& [cloud, reported] : codes) {
        EXPECT_EQ(processor().reportMountingFailure({{"error_code", cloud}, {"error", "x"}}),
                  json({{"success", false}, {"error_code", reported}}));
    }
    EXPECT_EQ(processor().reportMountingFailure(json::object()),
              json({{"success", false}, {"error_code", 0}}));
    h.notices().take();

    // A cloud link whose folder the cloud does not find.
    account->answers["getSharedWithMe"] = ok({{"folders", json::array()}});
    account->answers["getFolderInfo"] = {{"success", false}, {"error_code", 404}};
    const std::string link =
        "ovelinshare://vault?l-id=" + std::string(TeamShareProcessor::encodeLinkId("F1", "D1")->c_str());
    const json reply = send("download_vault_from_link", {{"link", link}});
    EXPECT_EQ(reply, json({{"success", false},
                           {"error_code", -1691},
                           {"hub_permission", 0},
                           {"member_permission",
                            {{"is_manager", false}, {"is_readonly", false}, {"is_autofill_only", false}}}}));
    EXPECT_EQ(account->calls, (std::vector<std::string>{"getSharedWithMe D1|", "getFolderInfo D1|F1"}));
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"shared_vault_mounting_failed"});
    EXPECT_TRUE(syncs.empty());
}

// ---- mounting ----------------------------------------------------------------------------

TEST_F(TeamShareAccessTest, MountRequestCarriesThePlaceDetailsOfItsVaultSpace) {
    account->answers["getSharedWithMe"] = ok({{"folders", {{{"id", "F1"}, {"name", "v.ovelin"}}}}});
    account->answers["getDriveOwner"] = ok({{"displayName", "Finance site"}});
    account->answers["getTeamDetails"] = ok({{"displayName", "Team A"}});
    account->answers["getChannelDetails"] = {{"id", "C1"}, {"displayName", "General"}};
    struct Case {
        json request;
        int syncType;
        std::vector<std::string> extraCalls;
        json siteInfo, teamInfo;
    };
    const json owner = ok({{"displayName", "Finance site"}});
    json withChannel = ok({{"displayName", "Team A"}});
    withChannel["channel_info"] = {{"id", "C1"}, {"displayName", "General"}};
    const std::vector<Case> cases = {
        {{{"vault_space", "one_drive"}}, 4, {}, json::object(), json::object()},
        {{{"vault_space", "Sites"}}, 6, {}, json::object(), json::object()},
        {{{"vault_space", "shared_drives"}}, 5, {"getDriveOwner D1"}, owner, json::object()},
        {{{"vault_space", "teams"}, {"ms_team_id", "T1"}, {"channel_id", "C1"}},
         8,
         {"getTeamDetails T1", "getChannelDetails T1|C1"},
         json::object(),
         withChannel},
        {{{"vault_space", "chats"}, {"ms_team_id", "T1"}}, 8, {"getDriveOwner D1"}, json::object(), owner},
    };
    for (const Case& c : cases) {
        json request = c.request;
        request["drive_id"] = "D1";
        request["folder_id"] = "F1";
        request["path"] = "/Finance";
        account->calls.clear();
        const json mount = processor().mountSharedVault(kTeam, request, false);
        EXPECT_EQ(mount["teamInfo"], json({{"cloud_id", 15},
                                           {"team_id", kTeam},
                                           {"team_company_slug", "acme"},
                                           {"email_id", kTeamEmail},
                                           {"sync_type", c.syncType}}))
            << request.dump();
        EXPECT_EQ(mount["onedriveSiteInfo"], c.siteInfo) << request.dump();
        EXPECT_EQ(mount["ms_team_info"], c.teamInfo) << request.dump();
        EXPECT_EQ(mount["folderInfo"], ok({{"id", "F1"}, {"name", "v.ovelin"}, {"path", "/Finance"}}));
        EXPECT_EQ(mount["vault_uuid"], "");
        EXPECT_EQ(mount["team_id"], kTeam);
        // The team's primary vault has no cloud to restore from here.
        EXPECT_EQ(mount["success"], false);
        std::vector<std::string> expected = {"getSharedWithMe D1|"};
        expected.insert(expected.end(), c.extraCalls.begin(), c.extraCalls.end());
        EXPECT_EQ(account->calls, expected) << request.dump();
    }
}

TEST_F(TeamShareAccessTest, MountStopsAtAFailedPlaceLookupAndRefusesAnIncompleteRequest) {
    account->answers["getSharedWithMe"] = ok({{"folders", {{{"id", "F1"}}}}});
    account->answers["getDriveOwner"] = {{"success", false}, {"error_code", 403}};
    const json failed = processor().mountSharedVault(
        kTeam, {{"drive_id", "D1"}, {"folder_id", "F1"}, {"vault_space", "sites"}}, false);
    EXPECT_EQ(failed, json({{"success", false}, {"error_code", -1690}}));
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"shared_vault_mounting_failed"});

    EXPECT_THROW(processor().mountSharedVault(kTeam, {{"folder_id", "F1"}}, false), json::exception);
    EXPECT_THROW(processor().mountSharedVault(kTeam, {{"folder_id", "F1"}, {"drive_id", 7}}, false),
                 json::exception);

    // Data from which no sync information can be made.
    EXPECT_EQ(send("fetch_shared_vault", {{"vault_uuid", kVault}}), json({{"success", false}}));
}

// ---- recipients -----------------------------------------------------------------------

TEST_F(TeamShareAccessTest, RecipientsArePreparedOnceAndTypedAddressesCheckedByTheCloud) {
    server.answers.push_back(validated());
    account->answers["validateRecipients"] = ok();
    const json recipients = json::array({
        {{"mail", "ann@acme.test"}, {"displayName", "Ann"}, {"role", "writer"}},
        {{"mail", "bob@acme.test"}},
        {{"mail", "ann@acme.test"}, {"type", "user"}, {"displayName", "Ann B"}},
        {{"mail", "cy@acme.test"}, {"type", "user"}},
    });
    json reply;
    processor().checkRecipients(reply, {{"recipients", recipients}}, kTeam);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["recipients"].size(), 3u);
    EXPECT_EQ(reply["recipients"]["ann@acme.test"], json({{"email", "ann@acme.test"},
                                                          {"name", "Ann B"},
                                                          {"type", "userMailID"},
                                                          {"cloud_group_info", json::array()},
                                                          {"role", ""}}));
    EXPECT_EQ(accountServerEmails(0),
              (std::vector<std::string>{"ann@acme.test", "bob@acme.test", "ann@acme.test", "cy@acme.test"}));
    EXPECT_EQ(account->calls, std::vector<std::string>{R"(validateRecipients ["bob@acme.test"])"});

    account->answers["validateRecipients"] = ok({{"invalid_emails", {"bob@acme.test"}}});
    server.answers.push_back(validated());
    processor().checkRecipients(reply, {{"recipients", recipients}}, kTeam);
    EXPECT_EQ(reply,
              json({{"invalid_emails", {"bob@acme.test"}}, {"error_code", -1683}, {"success", false}}));

    // Nothing to check: the empty list still goes to the account server.
    server.answers.push_back(validated());
    processor().checkRecipients(reply, json::object(), kTeam);
    EXPECT_EQ(reply, json({{"recipients", json::object()}, {"success", true}}));
    EXPECT_TRUE(accountServerEmails(2).empty());
}

TEST_F(TeamShareAccessTest, AccountServerRefusalsGiveAddressCodes) {
    const json both = {
        {"code", "success"}, {"inactive_user", {"Ann@acme.test"}}, {"user_not_found", {"x@acme.test"}}};
    const json unknownOnly = {{"code", "success"}, {"user_not_found", {"x@acme.test"}}};
    const json teamGone = {{"code", "invalid_team"}, {"description", "No such team"}};

    json reply;
    server.answers.push_back(both);
    processor().checkRecipients(reply, {{"recipients", {{{"mail", "Ann@acme.test"}}}}}, kTeam);
    EXPECT_EQ(reply,
              json({{"invalid_emails", {"Ann@acme.test"}}, {"error_code", -1847}, {"success", false}}));
    server.answers.push_back(unknownOnly);
    processor().checkRecipients(reply, {{"recipients", {{{"mail", "x@acme.test"}}}}}, kTeam);
    EXPECT_EQ(reply["error_code"], -1846);
    server.answers.push_back(teamGone);
    processor().checkRecipients(reply, {{"recipients", {{{"mail", "x@acme.test"}}}}}, kTeam);
    EXPECT_EQ(reply["error_code"], -1849);
    EXPECT_EQ(reply["description"], "No such team");
    EXPECT_TRUE(account->calls.empty());

    server.answers.push_back(both);
    const auto codes = processor().validateSharingEmails({"Ann@acme.test", "x@acme.test", "ok@acme.test"});
    EXPECT_EQ(codes, (std::unordered_map<std::string, std::int32_t>{{"ann@acme.test", -1847},
                                                                    {"x@acme.test", -1846}}));
    server.answers.push_back(teamGone);
    try {
        processor().validateSharingEmails({"x@acme.test"});
        ADD_FAILURE() << "no exception";
    } catch (const SharingCommandException& e) {
        EXPECT_STREQ(e.what(), "No such team");
        EXPECT_EQ(e.toJson()["error_code"], -1849);
    }
    server.answers.push_back(validated());
    EXPECT_TRUE(processor().validateSharingEmails({"ok@acme.test"}).empty());
    // Hub sharing is off: the hub is never asked for keys.
    EXPECT_TRUE(hub.requests.empty());
}

TEST_F(TeamShareAccessTest, WithHubSharingTheHubNamesUsersWithoutUsableKeys) {
    startHubClient();
    hubHttp["users/key/fetch/"] = {{"error", false},
                                   {"inactive_emails", {"ann@acme.test"}},
                                   {"emails_without_key", {"Bob@acme.test", "x@acme.test"}},
                                   {"conflicted_emails", {"cy@acme.test"}}};
    server.answers.push_back({{"code", "success"}, {"inactive_user", {"x@acme.test"}}});
    const auto codes =
        processor().validateSharingEmails({"ann@acme.test", "bob@acme.test", "cy@acme.test", "x@acme.test"});
    EXPECT_EQ(codes, (std::unordered_map<std::string, std::int32_t>{{"ann@acme.test", -1847},
                                                                    {"bob@acme.test", -1596},
                                                                    {"cy@acme.test", -1588},
                                                                    {"x@acme.test", -1847}}));
    ASSERT_FALSE(keyRequests.empty());
    EXPECT_EQ(json::parse(keyRequests.back().getBody())["emails"],
              json({"ann@acme.test", "bob@acme.test", "cy@acme.test", "x@acme.test"}));
}

TEST_F(TeamShareAccessTest, SpaceListingShowsManagersApartWhenTheHubRefusesItsMemberList) {
    startHubClient();
    hubHttp["users/key/fetch/"] = {{"error", false}};
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    hub.answer("/api/v1/sharing/vault/group/members/",
               {{"error", true},
                {"code", "access_denied"},
                {"description", "not a manager"},
                {"managers_list", {{{"email", "boss@acme.test"}, {"name", "Boss"}}}}});
    account->answers["checkCanShare"] = ok({{"value",
                                             {{{"per_id", "P1"}, {"users", {{{"email", "Boss@acme.test"}}}}},
                                              {{"per_id", "P2"}, {"users", {{{"email", "d@acme.test"}}}}}}}});
    server.answers.push_back(validated());
    const json reply = send("list_permissions",
                            {{"vault_uuid", kVault}, {"cloud_vault_info", location({{"sync_type", 5}})}});
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["error_code"], -1692);
    EXPECT_EQ(reply["managers_list"],
              json::array({{{"email", "Boss@acme.test"}, {"user_validation_error", -1700}}}));
    ASSERT_EQ(reply["cloud_shared"].size(), 1u);
    EXPECT_EQ(reply["cloud_shared"][0]["per_id"], "P2");
    EXPECT_EQ(reply["ovelin_shared"], json::array());
    EXPECT_EQ(reply["fetchVaultUUID"], kVault);

    // Without a managers list the refusal is the reply.
    hub.answer("/api/v1/sharing/vault/group/members/", {{"error", true}, {"code", "user_not_found"}});
    const json refused = send("list_permissions",
                              {{"vault_uuid", kVault}, {"cloud_vault_info", location({{"sync_type", 5}})}});
    EXPECT_EQ(refused["error_code"], -1695);
    EXPECT_FALSE(refused.contains("cloud_shared"));
}

// ---- hub membership --------------------------------------------------------------------

TEST_F(TeamShareAccessTest, HubMembershipComesFromTheRecordedGroup) {
    setHubSharing(true);
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    const json members = {{"error", false}, {"group_members", {hubMember("ann@acme.test", true, "tu-a")}}};
    hub.answer("/api/v1/sharing/vault/group/members/", members);
    json expected = members;
    expected["success"] = true;
    EXPECT_EQ(processor().getServerPermissions(kVault, kTeam), expected);
    EXPECT_EQ(hub.requests.back().second, json({{"vault_group_id", "G1"}}));

    // Without a recorded group the vault must be one of the team's open vaults.
    const json none = processor().getServerPermissions("0b5c2d1e-0000-4000-8000-00000000000b", kTeam);
    EXPECT_EQ(none["error"], "Vault does not exist.");
    EXPECT_EQ(none["error_code"], -1);
    EXPECT_EQ(none["managers_list"], json::array());

    VaultSharingRequest sharing;
    EXPECT_THROW(processor().getSharingData(sharing, {{"cloud_vault_info", location()}}, "nope", kTeam),
                 SharingCommandException);
    processor().getSharingData(
        sharing, {{"cloud_vault_info", location()}, {"is_readonly", true}, {"is_manager", true}}, kVault,
        kTeam);
    EXPECT_EQ(sharing.name, "Finance");
    EXPECT_TRUE(sharing.isReadOnly && sharing.isManager && !sharing.isAutofillOnly);

    // A closed primary vault keeps its records shut: nothing reaches the hub.
    const std::size_t sent = hub.requests.size();
    ASSERT_TRUE(h.core().teamManager().getPrimaryVault(kTeam)->close());
    EXPECT_EQ(processor().getServerPermissions(kVault, kTeam),
              json({{"action", ""},
                    {"type", ""},
                    {"error", "Sharing data cannot be fetched."},
                    {"error_code", -971},
                    {"server_type", 0},
                    {"managers_list", json::array()},
                    {"success", false}}));
    EXPECT_EQ(hub.requests.size(), sent);
}

TEST_F(TeamShareAccessTest, HubMembersAreIndexedByLowerCaseEmail) {
    const json group = {{"email", "Fin@acme.test"}};
    const json membership = {
        {"group_members",
         {hubMember("Ann@acme.test", true, "tu-1"), hubMember("ann@ACME.test", false, "tu-2"),
          hubMember("me@acme.test", false, "tu-me"), hubMember("Me@acme.test", false, "tu-me2"),
          hubMember("bob@acme.test", false, "tu-3", group), hubMember("ME@acme.test", false, "tu-me3", group),
          hubMember("cy@acme.test", false, "tu-4", json::object())}},
        {"success", true}};
    const auto users = TeamShareProcessor::mapHubUsersByEmail(membership, "me@acme.test");
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users.at("ann@acme.test")["teamuser_id"], "tu-2");
    EXPECT_EQ(users.at("me@acme.test")["teamuser_id"], "tu-me2"); // the exclusion is exact
    EXPECT_TRUE(users.count("cy@acme.test"));
    const auto groups = TeamShareProcessor::mapHubGroupsByEmail(membership, "me@acme.test");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.at("fin@acme.test").size(), 1u);
    EXPECT_EQ(groups.at("fin@acme.test")["bob@acme.test"]["teamuser_id"], "tu-3");
    EXPECT_TRUE(TeamShareProcessor::mapHubUsersByEmail(json::object(), "").empty());
    EXPECT_THROW(TeamShareProcessor::mapHubUsersByEmail({{"group_members", {{{"user", "x"}}}}}, ""),
                 json::type_error);
}

// ---- classifying permissions --------------------------------------------------------------

TEST_F(TeamShareAccessTest, PermissionsAreSortedIntoHubAndCloudEntries) {
    account->groupMembers = {{"Bob@acme.test", "Bob"}, {"dan@acme.test", "Dan"}};
    TeamShareProcessor::MemberMap hubUsers = {
        {"ann@acme.test",
         TeamShareProcessor::memberFromServerRecord(hubMember("ann@acme.test", false, "tu-a"))},
        {"cy@acme.test",
         TeamShareProcessor::memberFromServerRecord(hubMember("cy@acme.test", true, "tu-c"))}};
    TeamShareProcessor::MemberMap hubGroups = {
        {"fin@acme.test",
         {{"bob@acme.test",
           TeamShareProcessor::memberFromServerRecord(hubMember("bob@acme.test", true, "tu-b"))}}}};
    const json ann = {{"email", "ANN@acme.test"}, {"name", "Ann"}};
    const json cy = {{"email", "cy@acme.test"}};
    const json eve = {{"email", "eve@acme.test"}};
    const json permissions = {
        {"value",
         {{{"per_id", "P0"}, {"users", json::array()}},
          {{"per_id", "P1"}, {"users", {ann}}, {"read_only", true}, {"role", "read"}},
          {{"per_id", "P2"}, {"users", {ann}}, {"role", "write"}},
          {{"per_id", "P3"}, {"users", {eve, cy}}, {"inherited", true}},
          {{"per_id", "P4"},
           {"users", {{{"email", "Fin@acme.test"}, {"id", "G9"}, {"is_group_email", true}}}}},
          {{"per_id", "P5"},
           {"users", {{{"email", "ops@acme.test"}, {"id", "G8"}, {"is_group_email", true}}}}}}}};
    json reply = json::object();
    processor().addPermissionEntries(permissions, reply, kTeam, hubUsers, hubGroups);

    ASSERT_EQ(reply["ovelin_shared"].size(), 3u);
    const json& annEntry = reply["ovelin_shared"][0];
    EXPECT_EQ(annEntry["users"],
              json::array({{{"email", "ANN@acme.test"}, {"name", "Ann"}, {"teamuser_id", "tu-a"}}}));
    EXPECT_FALSE(annEntry.contains("teamuser_id"));
    EXPECT_EQ(annEntry["per_id"], "P1");
    EXPECT_EQ(annEntry["is_access_restricted"], true); // hub lets Ann write, the folder only read
    EXPECT_EQ(annEntry["vault_space_read_only"], true);
    const json& cyEntry = reply["ovelin_shared"][1];
    EXPECT_EQ(cyEntry["per_id"], "");
    EXPECT_EQ(cyEntry["inherited"], true);
    EXPECT_EQ(cyEntry["is_access_restricted"], false);
    const json& groupEntry = reply["ovelin_shared"][2];
    EXPECT_EQ(groupEntry["teamuser_id"], "tu-b");
    EXPECT_EQ(groupEntry["per_id"], "P4");
    EXPECT_EQ(groupEntry["members_list"]["shared_on_aux_server"],
              json::array({{{"email", "Bob@acme.test"}, {"name", "Bob"}}}));
    EXPECT_EQ(groupEntry["members_list"]["shared_on_cloud"],
              json::array({{{"email", "dan@acme.test"}, {"name", "Dan"}}}));

    const json& cloud = reply["cloud_shared"];
    ASSERT_EQ(cloud.size(), 3u);
    EXPECT_EQ(cloud[0], json({{"users", {ann}},
                              {"per_id", "P2"},
                              {"is_revokable", true},
                              {"is_readonly", false},
                              {"role", "write"},
                              {"inherited", false}}));
    EXPECT_EQ(cloud[1]["users"], json::array({eve, cy}));
    EXPECT_EQ(cloud[1]["per_id"], "P3");
    EXPECT_EQ(cloud[2]["per_id"], "P5");
    EXPECT_EQ(cloud[2]["members_list"]["shared_on_aux_server"], json::array());
    EXPECT_TRUE(hubUsers.empty());
    EXPECT_TRUE(hubGroups.empty());

    json notAList = {{"cloud_shared", "x"}};
    EXPECT_THROW(processor().addPermissionEntries(permissions, notAList, kTeam, hubUsers, hubGroups),
                 json::type_error);
}

// ---- listing permissions -------------------------------------------------------------------

TEST_F(TeamShareAccessTest, FolderListingWithoutHubPutsEveryPermissionInTheCloudList) {
    account->answers["getFolderPermissions"] = {
        {"direct_permissions", {{"value", {{{"per_id", "P1"}, {"users", {{{"email", "ann@acme.test"}}}}}}}}},
        {"link_permissions", {{"value", {{{"per_id", "L1"}, {"users", {{{"email", "x@acme.test"}}}}}}}}}};
    const json reply =
        send("list_permissions",
             {{"vault_uuid", kVault}, {"cloud_vault_info", location({{"sync_type", 4}, {"cloud_id", 16}})}});
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["ovelin_shared"], json::array());
    EXPECT_EQ(reply["cloud_shared"].size(), 2u);
    EXPECT_EQ(reply["cloud_id"], 16);
    EXPECT_EQ(reply["fetchVaultUUID"], kVault);
    EXPECT_FALSE(reply.contains("can_share"));
    EXPECT_EQ(account->requests.back()["folder_id"], "F1");
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(TeamShareAccessTest, FolderListingWithHubListsAHubMemberOnce) {
    setHubSharing(true);
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    hub.answer("/api/v1/sharing/vault/group/members/",
               {{"group_members",
                 {hubMember("Ann@acme.test", false, "tu-a"), hubMember(kTeamEmail, false, "tu-me")}}});
    const json ann = {{"email", "ann@acme.test"}};
    account->answers["getFolderPermissions"] = {
        {"direct_permissions", {{"value", {{{"per_id", "P1"}, {"users", {ann}}}}}}},
        {"link_permissions", {{"value", {{{"per_id", "L1"}, {"users", {ann}}}}}}}};
    const json reply = send("list_permissions", {{"vault_uuid", kVault}, {"cloud_vault_info", location()}});
    ASSERT_EQ(reply["ovelin_shared"].size(), 1u);
    EXPECT_EQ(reply["ovelin_shared"][0]["per_id"], "P1");
    ASSERT_EQ(reply["cloud_shared"].size(), 1u);
    EXPECT_EQ(reply["cloud_shared"][0]["per_id"], "L1");

    // A hub that refuses ends the listing with its answer.
    hub.answer("/api/v1/sharing/vault/group/members/", {{"error", true}, {"code", "user_not_found"}});
    const json refused = send("list_permissions", {{"vault_uuid", kVault}, {"cloud_vault_info", location()}});
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["error_code"], -1695);
    EXPECT_FALSE(refused.contains("ovelin_shared"));
}

TEST_F(TeamShareAccessTest, SpaceListingValidatesCloudMembersAndAsksTheRightPlace) {
    account->answers["checkCanShare"] = ok({{"value",
                                             {{{"per_id", "P1"}, {"users", {{{"email", "Ann@acme.test"}}}}},
                                              {{"per_id", "P2"}, {"users", {{{"email", "ok@acme.test"}}}}}}},
                                            {"canShare", false},
                                            {"group_id", "GRP"}});
    server.answers.push_back({{"code", "success"}, {"inactive_user", {"ann@acme.test"}}});
    const json data = {
        {"vault_uuid", kVault},
        {"cloud_vault_info",
         location(
             {{"sync_type", 7}, {"ms_team_id", "T1"}, {"channel_id", "C1"}, {"channel_type", "standard"}})}};
    const json reply = send("list_permissions", data);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["can_share"], false);
    EXPECT_EQ(reply["group_id"], "GRP");
    EXPECT_EQ(reply["members_have_write_access"], true);
    ASSERT_EQ(reply["cloud_shared"].size(), 2u);
    EXPECT_EQ(reply["cloud_shared"][0]["users"][0]["user_validation_error"], -1847);
    EXPECT_EQ(reply["cloud_shared"][1]["users"][0]["user_validation_error"], -1700);
    EXPECT_EQ(accountServerEmails(0), (std::vector<std::string>{"Ann@acme.test", "ok@acme.test"}));
    EXPECT_EQ(account->calls, std::vector<std::string>{"checkCanShare "});

    // Private channels have their own members.
    json privateChannel = data;
    privateChannel["cloud_vault_info"]["channel_type"] = "private";
    account->answers["getChannelMembers"] = ok();
    account->calls.clear();
    EXPECT_EQ(send("list_permissions", privateChannel)["success"], true);
    EXPECT_EQ(account->calls, std::vector<std::string>{"getChannelMembers "});
}

TEST_F(TeamShareAccessTest, MissingScopeRefusalsNameTheScopeUnlessTheOrganisationAddedIt) {
    account->answers["checkCanShare"] = {
        {"success", false}, {"error_code", -958}, {"required_scope", "Sites.Read"}};
    const json data = {{"cloud_vault_info", location({{"sync_type", 5}})}};
    EXPECT_EQ(send("list_permissions", data), json({{"required_scopes", {"Sites.Read"}},
                                                    {"error_code", -958},
                                                    {"server_type", 1},
                                                    {"success", false}}));
    setHubSharing(false, {"Sites.Read"});
    EXPECT_EQ(send("list_permissions", data),
              json({{"error_code", -955}, {"server_type", 1}, {"success", false}}));
    account->answers["checkCanShare"] = {{"success", false}, {"error_code", 401}, {"error", "expired"}};
    EXPECT_EQ(send("list_permissions", data), account->answers["checkCanShare"]);
}

TEST_F(TeamShareAccessTest, CloudMemberValidationKeepsTheFirstUserAndSeparatesManagers) {
    server.answers.push_back(validated());
    const json listing = {
        {"cloud_shared",
         {{{"per_id", "P1"},
           {"users",
            {{{"email", "Boss@acme.test"}}, {{"email", "b@acme.test"}}, {{"email", "c@acme.test"}}}}},
          {{"per_id", "P2"}, {"users", {{{"email", "d@acme.test"}}}}},
          {{"per_id", "P3"}}}}};
    const json result =
        processor().validateCloudMembers(listing, {{{"email", "boss@acme.test"}, {"name", "Boss"}}});
    ASSERT_EQ(result["all_emails"].size(), 3u);
    EXPECT_EQ(result["all_emails"][0]["users"],
              json::array({{{"email", "Boss@acme.test"}, {"user_validation_error", -1700}}}));
    EXPECT_EQ(result["all_emails"][2], json({{"per_id", "P3"}}));
    EXPECT_EQ(result["managers_list"],
              json::array({{{"email", "Boss@acme.test"}, {"user_validation_error", -1700}}}));
    ASSERT_EQ(result["cloud_shared"].size(), 1u);
    EXPECT_EQ(result["cloud_shared"][0]["per_id"], "P2");
    EXPECT_EQ(accountServerEmails(0), (std::vector<std::string>{"Boss@acme.test", "d@acme.test"}));
}

// ---- sharing ------------------------------------------------------------------------------

TEST_F(TeamShareAccessTest, DriveRolesDecideWhoCanBeAddedWithoutSharingRights) {
    struct Case {
        const char* current;
        const char* requested;
        bool insufficient;
    };
    for (const Case& c : std::vector<Case>{{"organizer", "writer", false},
                                           {"fileOrganizer", "reader", false},
                                           {"writer", "reader", false},
                                           {"commenter", "reader", false},
                                           {"reader", "writer", true},
                                           {"commenter", "writer", true},
                                           {"owner", "owner", true},
                                           {"", "reader", true},
                                           {"Writer", "reader", true}})
        EXPECT_EQ(TeamShareProcessor::isRoleInsufficient(c.current, c.requested), c.insufficient)
            << c.current << " " << c.requested;

    account->answers["validateRecipients"] = ok();
    server.answers.push_back(validated());
    const json recipients = {{{"mail", "ann@acme.test"}, {"displayName", "Ann"}, {"role", "commenter"}}};
    const json data = {{"cloud_vault_info", location({{"cloud_id", 16}})},
                       {"recipients", recipients},
                       {"can_share", false},
                       {"is_readonly", false},
                       {"vault_uuid", kVault}};
    EXPECT_EQ(send("share_vault_with_link", data),
              json({{"sharing_success", json::array()},
                    {"sharing_failed", {{{"email", "ann@acme.test"}, {"error_code", -1680}}}},
                    {"success", true}}));
    EXPECT_TRUE(account->calls.empty());
    EXPECT_TRUE(sharingEvents().empty());

    json noFlag = data;
    noFlag.erase("is_readonly");
    server.answers.push_back(validated());
    const json malformed = send("share_vault_with_link", noFlag);
    EXPECT_EQ(malformed["success"], false);
    EXPECT_EQ(malformed["error_code"], 0);
}

TEST_F(TeamShareAccessTest, SharingWithoutHubInvitesThroughTheCloudWithALink) {
    ASSERT_TRUE(addTeamVault(kVault));
    server.answers.push_back(validated());
    account->answers["shareFolderWithUsers"] = ok();
    const json recipients = {{{"mail", "bob@acme.test"}, {"displayName", "Bob"}},
                             {{"mail", "ann@acme.test"}, {"displayName", "Ann"}}};
    const json reply =
        send("share_vault_with_link",
             {{"cloud_vault_info", location()}, {"recipients", recipients}, {"vault_uuid", kVault}});
    EXPECT_EQ(reply, json({{"sharing_success", {"ann@acme.test", "bob@acme.test"}},
                           {"sharing_failed", json::object()},
                           {"success", true}}));
    ASSERT_EQ(account->requests.size(), 1u);
    const json& request = account->requests[0];
    EXPECT_EQ(request["sendInvitation"], true);
    EXPECT_EQ(request["is_readonly"], true);
    EXPECT_EQ(request["message"], "\n" + TeamShareProcessor::buildShareLink(request));
    EXPECT_NE(request["message"], "\n");

    const auto events = sharingEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<0>(events[0]), "shared_vault");

    // The cloud's refusal is the reply; nothing is logged.
    server.answers.push_back(validated());
    account->answers["shareFolderWithUsers"] = {{"success", false}, {"error", "denied"}};
    EXPECT_EQ(send("share_vault_with_link", {{"cloud_vault_info", location()},
                                             {"recipients", recipients},
                                             {"vault_uuid", kVault},
                                             {"is_update_access", true}}),
              account->answers["shareFolderWithUsers"]);
    EXPECT_EQ(sharingEvents().size(), 1u);

    // The vault must be the team's.
    server.answers.push_back(validated());
    account->answers["shareFolderWithUsers"] = ok();
    const json unknown =
        send("share_vault_with_link",
             {{"cloud_vault_info", location()}, {"recipients", recipients}, {"vault_uuid", "other"}});
    EXPECT_EQ(unknown["error"], "Vault not found.");
    EXPECT_EQ(unknown["error_code"], -1);
}

TEST_F(TeamShareAccessTest, HubRefusalOfAShareStopsBeforeTheCloud) {
    startHubClient();
    auto hooks = HubSharingServices::hooks();
    hooks.sharingApiWorker = [this] {
        return std::make_shared<SharingApiWorker>(&hub, AuxServices::instance().cryptoOperations());
    };
    HubSharingServices::install(hooks);
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    const std::size_t syncsBefore = syncs.size();
    hubHttp["users/key/fetch/"] = {{"error", false}, {"emails_without_key", {"ann@acme.test"}}};
    const json refusal = {{"invalid_emails", {"ann@acme.test"}}, {"error_code", -1596}, {"success", false}};
    const std::string secretPath = "api/v1/sharing/vault/group/member/secret/fetch/";

    server.answers.push_back(validated());
    hub.answer(secretPath, {{"group_member_secret", "sealed"}});
    const json recipients = {{{"mail", "ann@acme.test"}, {"displayName", "Ann"}}};
    EXPECT_EQ(send("share_vault_with_link",
                   {{"cloud_vault_info", location()}, {"recipients", recipients}, {"vault_uuid", kVault}}),
              refusal);
    EXPECT_EQ(hub.requests.back().second, json({{"vault_group_id", "G1"}}));

    hub.answer(secretPath, {{"group_member_secret", "sealed"}});
    EXPECT_EQ(send("share_to_vault_space_members", {{"cloud_vault_info", location()},
                                                    {"vault_uuid", kVault},
                                                    {"recipients", recipients},
                                                    {"cloud_group_info", {{"email", "fin@acme.test"}}}}),
              refusal);
    EXPECT_TRUE(account->calls.empty());
    EXPECT_TRUE(sharingEvents().empty());
    EXPECT_EQ(syncs.size(), syncsBefore);
}

TEST_F(TeamShareAccessTest, SharingToSpaceMembersNeedsTheHubAndRecipients) {
    const json data = {{"cloud_vault_info", location()},
                       {"vault_uuid", kVault},
                       {"recipients", {{{"mail", "a@acme.test"}}}}};
    json reply = send("share_to_vault_space_members", data);
    EXPECT_EQ(reply["error"], "Vault sharing not enabled.");
    EXPECT_EQ(reply["error_code"], -1699);

    setHubSharing(true);
    for (const json& none : {json::array(), json(), json::object()}) {
        json empty = data;
        empty["recipients"] = none;
        reply = send("share_to_vault_space_members", empty);
        EXPECT_EQ(reply["error"], "No recipients exist in the group.");
        EXPECT_EQ(reply["error_code"], -1682);
    }
    json noLocation = data;
    noLocation.erase("cloud_vault_info");
    EXPECT_EQ(send("share_to_vault_space_members", noLocation)["error_code"], -1691);
    EXPECT_TRUE(hub.requests.empty());
}

TEST_F(TeamShareAccessTest, MembersOfASharingRequestKeepTheirFirstCloudGroup) {
    VaultSharingRequest sharing;
    TeamShareProcessor::addMembersToSharingData(
        sharing, json::array({{{"email", "a@acme.test"}, {"cloud_group_info", {{"email", "g1@acme.test"}}}},
                              {{"email", "a@acme.test"}, {"cloud_group_info", {{"email", "g2@acme.test"}}}},
                              {{"email", "b@acme.test"}, {"cloud_group_info", json::array()}}}));
    EXPECT_EQ(sharing.recipientEmails,
              (std::vector<std::string>{"a@acme.test", "a@acme.test", "b@acme.test"}));
    ASSERT_EQ(sharing.cloudGroupMembers.size(), 1u);
    EXPECT_EQ(sharing.cloudGroupMembers.at("a@acme.test"), json({{"email", "g1@acme.test"}}));
    EXPECT_THROW(TeamShareProcessor::addMembersToSharingData(sharing, json::array({{{"email", 5}}})),
                 json::type_error);
}

// ---- revoking -----------------------------------------------------------------------------

TEST_F(TeamShareAccessTest, RevokingSpaceMembersRemovesThemFromTheHubThenTheirOwnPermissions) {
    setHubSharing(true);
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    const json users = {
        {{"email", "a@acme.test"}, {"teamuser_id", "tu-a"}, {"per_id", "PA"}},
        {{"email", "b@acme.test"}, {"teamuser_id", "tu-b"}, {"per_id", "PB"}, {"inherited", true}},
        {{"email", "c@acme.test"}, {"teamuser_id", "tu-c"}, {"per_id", "PC"}}};
    const json data = {{"vault_uuid", kVault},
                       {"group_id", "cloud-group"},
                       {"users_list", users},
                       {"cloud_vault_info", location({{"cloud_id", 16}})}};
    const std::string removePath = "api/v1/sharing/vault/group/members/remove/";

    hub.answer(removePath, {{"error", false}});
    account->queued["removePermission"] = {ok(), {{"success", false}, {"error", "locked"}}};
    EXPECT_EQ(send("revoke_access_from_space_members", data),
              json({{"success", false}, {"error", "locked"}}));
    EXPECT_EQ(hub.requests.back().second, json({{"vault_group_id", "G1"},
                                                {"members",
                                                 {{{"email", "a@acme.test"}, {"teamuser_id", "tu-a"}},
                                                  {{"email", "b@acme.test"}, {"teamuser_id", "tu-b"}},
                                                  {{"email", "c@acme.test"}, {"teamuser_id", "tu-c"}}}}}));
    EXPECT_EQ(account->calls, (std::vector<std::string>{"removePermission PA", "removePermission PC"}));
    EXPECT_TRUE(sharingEvents().empty());

    hub.answer(removePath, {{"error", false}});
    account->answers["removePermission"] = ok();
    account->calls.clear();
    EXPECT_EQ(send("revoke_access_from_space_members", data), json({{"success", true}}));
    const auto events = sharingEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<0>(events[0]), "shared_vault_revoked");

    // On a OneDrive team the place owns the permissions; with no sharing right nothing is touched either.
    for (const json& place : {location({{"cloud_id", 15}}), location({{"cloud_id", 16}})}) {
        json other = data;
        other["cloud_vault_info"] = place;
        other["can_share"] = place["cloud_id"] == 15;
        hub.answer(removePath, {{"error", false}});
        account->calls.clear();
        EXPECT_EQ(send("revoke_access_from_space_members", other)["success"], true);
        EXPECT_TRUE(account->calls.empty());
    }

    // The hub's refusal ends the command before the cloud.
    hub.answer(removePath, {{"error", true}, {"code", "group_not_exist"}, {"description", "no group"}});
    const json refused = send("revoke_access_from_space_members", data);
    EXPECT_EQ(refused["error_code"], -1693);
    EXPECT_TRUE(account->calls.empty());

    // Both ids are required before anything is sent.
    const std::size_t sent = hub.requests.size();
    for (const char* key : {"vault_uuid", "group_id"}) {
        json malformed = data;
        malformed.erase(key);
        EXPECT_EQ(send("revoke_access_from_space_members", malformed)["error_code"], 0);
    }
    EXPECT_EQ(hub.requests.size(), sent);
}

TEST_F(TeamShareAccessTest, RevokingOneMemberRemovesTheHubMembershipAndThePermission) {
    setHubSharing(true);
    ASSERT_TRUE(addTeamVault(kVault));
    recordGroup(kVault, "G1");
    const json base = {{"vault_uuid", kVault},
                       {"email", "a@acme.test"},
                       {"teamuser_id", "tu-a"},
                       {"per_id", "PA"},
                       {"cloud_vault_info", location()}};

    // Malformed: nothing reaches the hub.
    EXPECT_EQ(send("delete_share_link", base)["error_code"], 0);
    EXPECT_TRUE(hub.requests.empty());

    json user = base;
    user["ovelin_shared"] = true;
    hub.answer("api/v1/sharing/vault/group/member/remove/", {{"error", false}});
    account->answers["removePermission"] = ok();
    EXPECT_EQ(send("delete_share_link", user), json({{"success", true}}));
    EXPECT_EQ(hub.requests.back().second,
              json({{"email", "a@acme.test"}, {"teamuser_id", "tu-a"}, {"vault_group_id", "G1"}}));
    EXPECT_EQ(account->calls, std::vector<std::string>{"removePermission PA"});

    json group = user;
    group["is_group_email"] = true;
    group["id"] = "cloud-G";
    group["is_shared"] = true;
    hub.answer("api/v1/sharing/vault/cloud/group/members/remove/", {{"error", false}});
    account->calls.clear();
    EXPECT_EQ(send("delete_share_link", group), json({{"success", true}}));
    EXPECT_EQ(hub.requests.back().second, json({{"vault_group_id", "G1"}, {"cloud_group_ids", {"cloud-G"}}}));
    EXPECT_TRUE(account->calls.empty());

    json cloudOnly = base;
    cloudOnly["ovelin_shared"] = false;
    account->answers["removePermission"] = {{"success", false}, {"error", "denied"}, {"error_code", 403}};
    const std::size_t sent = hub.requests.size();
    EXPECT_EQ(send("delete_share_link", cloudOnly), json({{"success", false}}));
    EXPECT_EQ(hub.requests.size(), sent);

    const auto events = sharingEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [action, data, context] : events)
        EXPECT_EQ(action, "shared_vault_revoked");
}

} // namespace
} // namespace Ovelin
