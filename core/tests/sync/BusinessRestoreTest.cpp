// Adding an existing vault to a business team through validate_restore_vault:
// the team's first vault founds the team, a later one is listed in the team's
// primary vault and retires its locked placeholder.
#include "support/RemoteTestSupport.h"

#include "commands/Core.h"
#include "foundation/Config.h"
#include "commands/TeamManager.h"
#include "hub/HubSharingServices.h"
#include "hub/LockedVault.h"
#include "hub/LockedVaultsManager.h"
#include "hub/SharingTypes.h"
#include "security/SecureSettings.h"
#include "sync/RestoreController.h"
#include "sync/SyncController.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaults.h"
#include "vault/TeamVaultTable.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include "../commands/support/CommandHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

using testing::CommandHarness;
namespace fs = std::filesystem;

constexpr const char* kPassword = "restore password";
constexpr const char* kVaultUuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3311";

class BusinessRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.configure().value("success", false));
        cloud = (h.base() / "cloud").string() + "/";
        fs::create_directories(cloud);
        ASSERT_TRUE(h.createVault("primary", kPassword).value("success", false));
        h.notices().take();
    }

    // A restore folder holding a copy of the local primary vault, as a
    // download leaves it.
    std::string stageRestoreFolder(const std::string& name) {
        auto vault = h.core().teamManager().getPrimaryVault("local");
        const std::string folder = (h.base() / name).string() + "/";
        fs::create_directories(folder);
        EXPECT_TRUE(FileUtils::copyFile(vault->databaseFilePath(), folder + "vault.ovelindb"));
        EXPECT_TRUE(FileUtils::copyFile(vault->metaFilePath(), folder + "vault.json"));
        return folder;
    }

    nlohmann::json restoreRequest(const std::string& metaUuid, const std::string& name, const std::string& folder) {
        return {{"team_id", "acme"},
                {"vault_meta_json", {{"vault_uuid", metaUuid}, {"vault_name", name}, {"vault_icon", "vault/v4"}}},
                {"restore_path", folder},
                {"team_company_slug", "acme-inc"},
                {"teamInfo", {{"sync_type", 0}, {"cloud_id", 8}}},
                {"folderInfo", {{"path", "/Acme/" + name}}},
                {"sync_info",
                 {{"cloud_id", 8}, {"auth_result_url", cloud}, {"user_info", {{"email", "ana@acme.test"}}}}}};
    }

    nlohmann::json restore(const nlohmann::json& request, const char* password = kPassword) {
        return h.secureMaster("validate_restore_vault", request, password);
    }

    // The team's first vault: a restored team-primary vault founds the team.
    void foundTeam() {
        const nlohmann::json reply = restore(restoreRequest("team-primary", "Acme", stageRestoreFolder("first")));
        ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    }

    CommandHarness h;
    std::string cloud;
};

TEST_F(BusinessRestoreTest, FirstVaultFoundsTheTeamWithItsCloudAccount) {
    const std::string folder = stageRestoreFolder("first");
    // The download's sync state travels with it into the vault's sync folder.
    std::ofstream(folder + "downloaded.marker") << "from the cloud";
    const nlohmann::json reply = restore(restoreRequest("team-primary", "Acme", folder));
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    EXPECT_EQ(reply["created_team_id"], "acme");
    const std::string syncFolder = Config::instance().getSyncFolderPath("team-primary", "acme");
    EXPECT_TRUE(fs::exists(fs::path(syncFolder) / "downloaded.marker")) << syncFolder;
    EXPECT_EQ(reply["vault_uuid"], "team-primary");
    EXPECT_EQ(reply["result"], 3);

    TeamManager& teams = h.core().teamManager();
    auto primary = teams.getPrimaryVault("acme");
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->isOpen());
    // The team's account row carries the cloud and the e-mail of its sync information.
    auto& db = SecureSettings::instance().database();
    EXPECT_EQ(db.executor_ret<std::int32_t>("SELECT cloud_id FROM team_accounts WHERE team_id = 'acme';"),
              std::vector<std::int32_t>{8});
    EXPECT_EQ(db.executor_ret<std::string>("SELECT email_id FROM team_accounts WHERE team_id = 'acme';"),
              std::vector<std::string>{"ana@acme.test"});
    // The restore folder is consumed.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(BusinessRestoreTest, LaterVaultIsListedInThePrimaryVaultAndUnlocksItsPlaceholder) {
    foundTeam();
    auto primary = h.core().teamManager().getPrimaryVault("acme");
    ASSERT_TRUE(primary && primary->lockedVaultsManager());
    LockedVault::Info placeholder;
    placeholder.vaultUuid = kVaultUuid;
    placeholder.metaInfo = {{"vault_name", "Shared"}};
    ASSERT_TRUE(primary->lockedVaultsManager()->addLockedVault(placeholder));

    const nlohmann::json reply = restore(restoreRequest(kVaultUuid, "Shared", stageRestoreFolder("second")));
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    EXPECT_EQ(reply["vault_uuid"], kVaultUuid);
    EXPECT_TRUE(h.core().teamManager().getVault(kVaultUuid, "acme"));

    const auto record = primary->sharedVaults()->getVaultRecord(kVaultUuid, true);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->team_id, "acme");
    EXPECT_EQ(record->meta_info.value("vault_name", std::string()), "Shared");
    const auto row = primary->lockedVaultsManager()->getLockedVault(kVaultUuid);
    EXPECT_TRUE(!row || row->status != LockedVault::Status::Locked);
    EXPECT_TRUE(primary->lockedVaultsManager()->getAllLockedVaults().empty());

    // The same vault a second time is refused and changes nothing.
    const nlohmann::json again = restore(restoreRequest(kVaultUuid, "Shared", stageRestoreFolder("third")));
    EXPECT_FALSE(again.value("success", true));
    EXPECT_EQ(again["error"], "This vault has already been added");
    EXPECT_EQ(again["error_code"], -974);
    EXPECT_EQ(h.core().teamManager().getTeamVaultUuids("acme").size(), 2u);
}

TEST_F(BusinessRestoreTest, RefusedRestoresLeaveNoTeamAndNoListing) {
    struct Case {
        const char* name;
        const char* password;
        nlohmann::json change; // members replaced in the request
        const char* error;
    };
    const Case cases[] = {
        {"wrong password", "not the password", {}, "Error in opening vault with the given credentials."},
        {"no team slug", kPassword, {{"team_company_slug", ""}}, "Team slug can't be empty for non local team"},
        {"no sync information", kPassword, {{"sync_info", nlohmann::json::object()}, {"teamInfo", nullptr}},
         "Invalid sync data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json request = restoreRequest("team-primary", "Acme", stageRestoreFolder(c.name));
        for (const auto& [key, value] : c.change.items())
            request[key] = value;
        const nlohmann::json reply = restore(request, c.password);
        EXPECT_FALSE(reply.value("success", true)) << reply.dump();
        EXPECT_EQ(reply.value("error", std::string()), c.error);
        EXPECT_FALSE(h.core().teamManager().hasTeam("acme"));
    }

    // A secondary vault without its cloud location is not listed.
    foundTeam();
    nlohmann::json request = restoreRequest(kVaultUuid, "Shared", stageRestoreFolder("secondary"));
    request.erase("folderInfo");
    const nlohmann::json reply = restore(request);
    EXPECT_EQ(reply.value("error", std::string()), "Invalid info for adding secondary vault");
    auto primary = h.core().teamManager().getPrimaryVault("acme");
    EXPECT_FALSE(primary->sharedVaults()->getVaultRecord(kVaultUuid, false).has_value());
    EXPECT_FALSE(h.core().teamManager().getVault(kVaultUuid, "acme"));
}

// The hub and restore services reach the sync workers and settings of the core.
TEST_F(BusinessRestoreTest, HubAndRestoreServicesReachTheRealSyncAndSettings) {
    foundTeam();
    ASSERT_TRUE(SyncController::instance().hasSyncWorker({"team-primary", "acme"}));

    const HubSharingServices::Hooks hub = HubSharingServices::hooks();
    ASSERT_TRUE(hub.syncUsesOAuth && hub.fetchCloudUserInfo && hub.resumeSyncWithPassword);
    // A folder cloud signs in without OAuth; a vault without a worker has no cloud account.
    EXPECT_FALSE(hub.syncUsesOAuth("team-primary", "acme"));
    EXPECT_FALSE(hub.syncUsesOAuth(kVaultUuid, "acme"));
    EXPECT_NO_THROW(hub.fetchCloudUserInfo("team-primary", "acme"));
    EXPECT_THROW(hub.fetchCloudUserInfo(kVaultUuid, "acme"), std::exception);
    const nlohmann::json resumed =
        hub.resumeSyncWithPassword(secure_string("00ff"), {{"vault_uuid", kVaultUuid}, {"team_id", "acme"}});
    EXPECT_FALSE(resumed.value("success", true));

    const RestoreController::Hooks restore = RestoreController::hooks();
    ASSERT_TRUE(restore.setDataMigrationPending && restore.restoreTeamVault && restore.fetchVaultData &&
                restore.hubSharedVaultUuids && restore.teamCloudId && restore.isTeamCloudConnected);
    restore.setDataMigrationPending(true);
    EXPECT_EQ(SecureSettings::instance().getIntValueForKey("update_data_migrated", 0), 1);
    restore.setDataMigrationPending(false);
    EXPECT_EQ(SecureSettings::instance().getIntValueForKey("update_data_migrated", 0), 0);
    // Nothing is shared through the hub until its meta sync ran.
    EXPECT_TRUE(restore.hubSharedVaultUuids("acme").empty());
}

} // namespace
} // namespace Ovelin
