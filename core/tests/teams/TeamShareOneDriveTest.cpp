// The team share processor over the SharePoint/Teams cloud account, with
// Microsoft Graph played by a loopback server: the processor's shaping of the
// account's real listings and its passing on of Graph's failures.

#include "support/CommandHarness.h"

#include "core/tests/sync/OneDriveTeamFakeGraph.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "teams/OneDriveTeamAccount.h"
#include "teams/TeamAccountFactory.h"
#include "utils/DateUtils.h"
#include "vault/VaultTypes.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using nlohmann::json;
using Test::FakeGraph;
using Test::folderItem;
using Test::TestRequest;

constexpr const char* kTeam = "contoso";
constexpr const char* kEmail = "me@contoso.example";

class TeamShareOneDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "master-password")["success"], true);
        server.setHandler([this](const TestRequest& request) { return graph.answer(request); });
        Config::instance().setSetting(CloudSettings::kGraphUrl, server.origin());
        AuthInfo auth;
        auth.oauth =
            OAuthTokens(secure_string("TOKEN"), secure_string("R"), currentTimeSeconds() + 3600, false);
        authManager().setAuthInfo(AuthID(15, kEmail), auth);
        TeamAccountFactory::registerCloudAccount(
            15, [](const TeamAccountInfo& info, const AuthID& id, const std::string&) {
                return std::make_shared<OneDriveTeamAccount>(info, id, OneDriveSDK::graphUrl());
            });
        VaultParams params("team-primary", kTeam);
        params.fileName = "vault";
        params.name = "Contoso";
        params.creatorInfo = {kEmail, "Me", kTeam, "tu-1"};
        const bool added = h.core().teamManager().createTeamWithNewVault(
            TeamAccountInfo(kTeam, kEmail, 15, kTeam, false, static_cast<std::int64_t>(currentTimeSeconds())),
            params, VaultPasswordInfo(SecureMemory::makeSecureString("team-pw"), nullptr, nullptr));
        TeamAccountFactory::registerCloudAccount(15, nullptr);
        ASSERT_TRUE(added);
    }

    Ovelin::testing::CommandHarness h;
    Ovelin::Test::TestHttpServer server;
    FakeGraph graph;
};

TEST_F(TeamShareOneDriveTest, RootOfTheUsersDriveWithItsVaultFolders) {
    graph.on("GET /v1.0/me/drive/root/children*", 200,
             {{"value", {folderItem("V1", "Work.ovelin", "MY"), folderItem("F1", "Docs", "MY")}}});
    graph.on("GET /v1.0/me/drive/root", 200, folderItem("ROOT", "root", "MY"));

    const json reply =
        h.send("team_share", "get_directory_items", {{"team_id", kTeam}, {"is_sharing_vault", true}});
    ASSERT_EQ(reply.value("success", false), true) << reply.dump();
    ASSERT_EQ(reply["vault_folders"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["vault_folders"][0]["name"], "Work.ovelin");
    ASSERT_EQ(reply["folders"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["folders"][0]["name"], "Docs");
    EXPECT_EQ(reply["root_directory_info"].value("id", ""), "ROOT") << reply.dump();
    EXPECT_EQ(reply["root_directory_info"]["success"], true);
}

TEST_F(TeamShareOneDriveTest, GraphRefusalIsPassedOnAsTheAccountsAnswer) {
    graph.on("GET /v1.0/me/drive/items/F7/children*", FakeGraph::error(403, "accessDenied", "no access"));
    const json reply = h.send("team_share", "get_directory_items",
                              {{"team_id", kTeam}, {"directory_id", "F7"}, {"is_sharing_vault", true}});
    EXPECT_EQ(reply.value("success", true), false) << reply.dump();
    EXPECT_FALSE(reply.contains("vault_folders"));
    EXPECT_FALSE(reply.contains("root_directory_info"));
    EXPECT_EQ(graph.count("GET /v1.0/me/drive/root"), 0u);
}

} // namespace
} // namespace Ovelin
