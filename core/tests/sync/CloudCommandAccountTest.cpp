// Cloud sign-in and account commands: the account checks that keep one
// account (or folder) to one vault, credential refreshes and the account
// e-mail of the local primary vault. The folder backend stands in for a cloud
// wherever the account is read; the sign-in address builders of the real
// clouds talk to services outside this machine and are replaced by a recorder.
#include "support/CloudCommandFixture.h"

// Compiled here: the harness lives with the command tests.
#include "../commands/support/CommandHarness.cpp"

#include "security/AccountStatus.h"
#include "sync/adaptor/SyncUtils.h"

#include <optional>

#include <filesystem>

namespace {

using nlohmann::json;
using OvelinTest::CloudCommandFixture;

class CloudCommandAccountTest : public CloudCommandFixture {
protected:
    void TearDown() override {
        Ovelin::SyncUtils::installAuthUrlBuilder(15, nullptr);
        Ovelin::SyncUtils::installAuthUrlBuilder(16, nullptr);
        CloudCommandFixture::TearDown();
    }

    static json common(const std::string& action, const json& data) { return run("common", action, data); }
    static json organisation(const json& team) {
        return {{"profile", {{"email", "me@acme.example"}}},
                {"client_policies", {{"team_policy", {{"team", team}}}}}};
    }
};

TEST_F(CloudCommandAccountTest, AccountOfAFolderAlreadyInUseNamesTheOtherVault) {
    const json signIn = folderInfo(cloud);
    json account = common("get_user_info", signIn);
    EXPECT_EQ(account["result"], true);
    EXPECT_EQ(account["auth_result_url"], cloud);
    EXPECT_EQ(common("validate_user_info", {{"cloud_id", kFolder}, {"sync_info", signIn}})["success"], true);
    EXPECT_EQ(run("sync", "poll_auth_details", signIn)["success"], true);

    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    const json used = {{"vault_name", "Personal"},
                       {"vault_uuid", "primary"},
                       {"team_id", "local"},
                       {"success", false},
                       {"email", ""},
                       {"cloud_id", kFolder},
                       {"error_code", -984}};
    EXPECT_EQ(common("get_user_info", signIn), used);
    EXPECT_EQ(common("validate_user_info", {{"cloud_id", kFolder}, {"sync_info", signIn}}), used);

    // Signing in again to the same account is what reauthentication is for.
    json again = signIn;
    again["reauthenticate"] = true;
    EXPECT_EQ(common("validate_user_info", {{"cloud_id", kFolder}, {"sync_info", again}})["success"], true);
    EXPECT_EQ(common("get_user_info", json(again))["result"], true);

    // Failures of the cloud layer pass through unchanged.
    const json missing = common("get_user_info", folderInfo(cloud + "gone/"));
    EXPECT_EQ(missing["result"], false);
    EXPECT_EQ(missing["error_code"], -977);
    EXPECT_EQ(common("get_user_info", {{"cloud_id", kFolder}, {"required_scopes", "all"}})["error_code"], -1);
}

TEST_F(CloudCommandAccountTest, UpdateSyncUserInfoStoresRefreshedInformation) {
    EXPECT_EQ(sync("update_sync_user_info"),
              (json{{"error", "Remote id not found in data"}, {"error_code", -1}, {"success", false}}));
    EXPECT_EQ(
        sync("update_sync_user_info", {{"sync_info", folderInfo(cloud)}}),
        (json{{"error", "Sync is not enabled for this vault"}, {"error_code", -1}, {"success", false}}));

    ASSERT_EQ(enableFolderSync(cloud), (json{{"success", true}}));
    json refreshed = folderInfo(cloud);
    refreshed["note"] = "refreshed";
    const json reply = sync("update_sync_user_info", {{"sync_info", refreshed}});
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["vault_uuid"], "primary");
    EXPECT_EQ(json::parse(userInfoText("primary")), refreshed);

    // A folder that went away: nothing is stored.
    std::filesystem::remove_all(cloud);
    refreshed["note"] = "lost";
    EXPECT_EQ(sync("update_sync_user_info", {{"sync_info", refreshed}}),
              (json{{"error", "Cannot connect to server"}, {"error_code", -977}, {"success", false}}));
    EXPECT_EQ(json::parse(userInfoText("primary"))["note"], "refreshed");
}

TEST_F(CloudCommandAccountTest, PrimaryVaultEmailIsGivenOnlyWhenItIsAnAddress) {
    EXPECT_EQ(sync("get_primary_local_vault_email"), (json{{"email", ""}, {"success", true}}));
    struct Case {
        json info;
        const char* email;
    };
    const Case cases[] = {
        {{{"cloud_id", 2}, {"user_info", {{"email", "me@example.com"}}}}, "me@example.com"},
        {{{"cloud_id", 2}, {"user_info", {{"email", "not an address"}}}}, ""},
        {{{"cloud_id", 13}, {"user_info", {{"email", "me@example.com"}, {"username", "bob"}}}}, ""},
        {{{"cloud_id", 13}, {"user_info", {{"username", "bob@cloud.example"}}}}, "bob@cloud.example"},
        {{{"cloud_id", 2}}, ""},
    };
    Ovelin::SecureSettings& settings = Ovelin::SecureSettings::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.dump());
        ASSERT_TRUE(
            settings.setIntValueForKey("sync_enabled", c.info["cloud_id"].get<int>(), "primary", "local"));
        ASSERT_TRUE(settings.setValueForKey("userinfo", c.info.dump(), "primary", "local"));
        EXPECT_EQ(sync("get_primary_local_vault_email"), (json{{"email", c.email}, {"success", true}}));
    }
}

TEST_F(CloudCommandAccountTest, BusinessAccountsMustBelongToTheOrganisation) {
    Ovelin::AccountStatus::setRecord(organisation({{"domains", {"acme.example"}}}));
    const json outside = {{"cloud_id", 15}, {"user_info", {{"email", "me@elsewhere.example"}}}};
    const json refused = common("validate_user_info", {{"cloud_id", 15}, {"sync_info", outside}});
    EXPECT_EQ(refused["error_code"], -960);
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["email"], "me@elsewhere.example");
    EXPECT_EQ(refused["allowed_domains"], json::array({"acme.example"}));

    const json inside = {{"cloud_id", 15}, {"user_info", {{"email", "me@acme.example"}}}};
    EXPECT_EQ(common("validate_user_info", {{"cloud_id", 15}, {"sync_info", inside}})["success"], true);
    // Personal clouds are not checked against the organisation.
    EXPECT_EQ(common("validate_user_info", {{"cloud_id", 12}, {"sync_info", outside}})["success"], true);
    EXPECT_EQ(common("get_b2b_user_info", {{"cloud_id", 12}}), (json{{"success", false}}));
}

TEST_F(CloudCommandAccountTest, SignInAddressCarriesPolicyScopesAndHostedDomain) {
    Ovelin::AccountStatus::setRecord(organisation(
        {{"addon_scopes", {"a"}}, {"cloud_scopes", {"files"}}, {"allowed_vault_location", {"teams"}}}));
    Ovelin::SyncUtils::AuthUrlOptions seen;
    Ovelin::SyncUtils::installAuthUrlBuilder(
        15, [&](const Ovelin::OAuthClientInfo&, const Ovelin::SyncUtils::AuthUrlOptions& options) {
            seen = options;
            return json{{"success", true}, {"auth_url", "https://login.example/authorize"}};
        });
    const json reply = common("get_auth_url", {{"cloud_id", 15}, {"required_scopes", {"b", "a", "b"}}});
    EXPECT_EQ(reply, (json{{"success", true}, {"auth_url", "https://login.example/authorize"}}));
    EXPECT_TRUE(seen.business);
    EXPECT_EQ(seen.policyAndScopes["additional_scopes"], json::array({"a", "b"}));
    EXPECT_EQ(seen.policyAndScopes["policy_data"], (json{{"is_cloud_scope_enabled", true},
                                                         {"cloud_scopes", {"files"}},
                                                         {"is_vault_location_enabled", true},
                                                         {"allowed_vault_location", {"teams"}}}));

    // Google Workspace sign-in is steered to the account's own domain.
    Ovelin::SyncUtils::installAuthUrlBuilder(
        16, [&](const Ovelin::OAuthClientInfo&, const Ovelin::SyncUtils::AuthUrlOptions& options) {
            seen = options;
            return json{{"success", true}};
        });
    EXPECT_EQ(common("get_auth_url", {{"cloud_id", 16}}), (json{{"success", true}}));
    EXPECT_EQ(seen.hostedDomain, "acme.example");
    EXPECT_TRUE(seen.showHostedDomain);

    EXPECT_EQ(common("get_auth_url", json::object()), (json{{"success", false}}));
    EXPECT_EQ(common("get_auth_url", {{"cloud_id", 15}, {"required_scopes", {1}}})["error_code"], -1);
}

TEST_F(CloudCommandAccountTest, ReauthenticationRefreshesTheConnectedAccount) {
    // Dropbox stands for the clouds whose accounts sign in again; its service
    // is outside this machine.
    Ovelin::SyncUtils::installAdaptorMaker(
        2, [](int remoteID, const json&, const std::optional<Ovelin::AuthID>&, bool) {
            return std::unique_ptr<Ovelin::IRemoteAdaptor>(
                std::make_unique<OvelinTest::ScriptedAdaptor>(remoteID));
        });
    auto dropbox = [](const std::string& userId, const std::string& token) {
        return json{
            {"cloud_id", 2},
            {"user_info", {{"email", "me@example.com"}, {"user_id", userId}}},
            {"auth_info",
             {{"access_token", token}, {"refresh_token", "refresh"}, {"epoch_expires_in", 4102444800}}}};
    };
    ASSERT_EQ(sync("enable_sync", {{"cloud_id", 2}, {"sync_info", dropbox("dbid:AAA", "old token")}}),
              (json{{"success", true}}));
    ASSERT_TRUE(hasWorker("primary"));
    notes.clear();

    // The same account, its id in other letter case, with a new token: the
    // worker takes it and tries again at once.
    const json renewed = dropbox("DBID:aaa", "new token");
    const std::size_t timers = host.count();
    EXPECT_EQ(sync("enable_sync", {{"cloud_id", 2}, {"reauthenticate", true}, {"sync_info", renewed}}),
              (json{{"success", true}}));
    EXPECT_EQ(json::parse(userInfoText("primary")), renewed);
    EXPECT_EQ(syncEnabled("primary"), 2);
    EXPECT_TRUE(hasWorker("primary"));
    EXPECT_FALSE(notes.has("sync_connected"));
    EXPECT_FALSE(host.keysSince(timers, 0).empty());
}

} // namespace
