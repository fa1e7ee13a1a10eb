// The team manager through the command dispatcher and directly: teams found
// on disk, one unlock opening the master team and every other team with its
// sealed key, business teams created and removed, and erasing everything.

#include "support/CommandHarness.h"

#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "security/SecureSettings.h"
#include "security/TeamPwdManager.h"
#include "teams/TeamAccountFactory.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr const char* kMaster = "master-password";

// A cloud account class as the cloud areas register one.
class FakeCloudAccount : public ITeamAccount {
public:
    using ITeamAccount::ITeamAccount;
    json getJoinedTeams() override { return {{"success", true}, {"value", json::array()}}; }
};

VaultPasswordInfo credentials(const char* password) {
    return VaultPasswordInfo(SecureMemory::makeSecureString(password), nullptr, nullptr);
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

class TeamManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", kMaster)["success"], true);
    }

    TeamManager& teams() { return h.core().teamManager(); }
    TeamPwdManager& table() { return SecureSettings::instance().teamAccountsDatabase(); }
    std::string teamFolder(const std::string& teamId) { return h.rootPath() + "Teams/" + teamId + "/"; }

    // A business team added to the unlocked system, as the vault creation
    // command adds one; its cloud user information is what the sync of its
    // primary vault would have stored.
    bool addBusinessTeam(const std::string& teamId, const char* password, std::int32_t cloudId = 15,
                         const std::string& slug = "acme") {
        const TeamAccountInfo info(teamId, "me@" + teamId + ".test", cloudId, slug, false,
                                   static_cast<std::int64_t>(currentTimeSeconds()));
        VaultParams params("team-primary", teamId);
        params.fileName = "vault";
        params.name = teamId;
        params.creatorInfo = {"me@" + teamId + ".test", "Me", slug, "tu-1"};
        if (!teams().createTeamWithNewVault(info, params, credentials(password)))
            return false;
        const nlohmann::json userInfo = {{"email", info.email_id}, {"cloud_id", cloudId}};
        return SecureSettings::instance().setValueForKey("userinfo", userInfo.dump(), "team-primary", teamId);
    }

    nlohmann::json unlock(const char* password) {
        return h.master("open", {{"team_id", "local"}}, password);
    }

    bool isOpen(const std::string& teamId) {
        auto primary = teams().getPrimaryVault(teamId);
        return primary && primary->isOpen();
    }

    CommandHarness h;
};

TEST_F(TeamManagerTest, DiscoveryRegistersTeamsWhosePrimaryVaultFileExists) {
    ASSERT_TRUE(addBusinessTeam("acme", "team-pw"));
    fs::create_directories(teamFolder("junk") + "team-primary");

    const nlohmann::json refreshed = h.send("team", "refresh_teams_from_root_path");
    ASSERT_EQ(refreshed["success"], true) << refreshed.dump();
    EXPECT_EQ(h.state(), AppState::CONFIGURED_BUT_NOT_OPENED);
    auto registry = teams().teamVaultAggregator();
    EXPECT_EQ(sorted(registry->getTeamIds()), (std::vector<std::string>{"acme", "local"}));
    // The business team gets its account with the team accounts, at unlock.
    EXPECT_EQ(teams().getAllTeamIds(), std::vector<std::string>{"local"});
    auto local = teams().getTeamAccount("local");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->getTeamAccountInfo().email_id, "local");
    EXPECT_EQ(local->getTeamAccountInfo().cloud_id, 1);
    EXPECT_TRUE(teams().hasLocalTeam());
    EXPECT_FALSE(teams().hasBusinessTeam());
}

TEST(TeamDiscoveryTest, EmptyDataRootHasNoTeam) {
    CommandHarness empty;
    empty.configure();
    EXPECT_EQ(empty.state(), AppState::DATA_DOES_NOT_EXIST);
    EXPECT_TRUE(empty.core().teamManager().getAllTeamIds().empty());
    EXPECT_TRUE(empty.core().teamManager().teamVaultAggregator()->getAllPrimaryVaults().empty());
}

TEST_F(TeamManagerTest, OneUnlockOpensTheMasterTeamAndEveryTeamWithItsSealedKey) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    ASSERT_TRUE(addBusinessTeam("globex", "globex-pw", 16, "globex"));
    // Each business row is sealed under the master password, not the team's own.
    auto acmePrimary = teams().getPrimaryVault("acme");
    auto acmeKey = acmePrimary->vaultInfoStore()->getDerivedKeyForVault("team-primary", false);
    auto sealedKey = table().getTeamPassword(secure_string(kMaster), "acme");
    ASSERT_TRUE(sealedKey);
    EXPECT_EQ(sealedKey->toString(), acmeKey->toString());
    EXPECT_EQ(table().getTeamPassword(secure_string("acme-pw"), "acme"), nullptr);

    h.send("master", "lock_closed");
    h.send("team", "refresh_teams_from_root_path");
    ASSERT_FALSE(isOpen("acme"));

    const nlohmann::json wrong = unlock("not-the-password");
    EXPECT_EQ(wrong["success"], false);
    EXPECT_TRUE(wrong.contains("result"));
    EXPECT_FALSE(isOpen("local"));
    EXPECT_FALSE(isOpen("acme"));

    const nlohmann::json opened = unlock(kMaster);
    ASSERT_EQ(opened["success"], true) << opened.dump();
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    EXPECT_TRUE(isOpen("local"));
    EXPECT_TRUE(isOpen("acme"));
    EXPECT_TRUE(isOpen("globex"));
    EXPECT_EQ(sorted(teams().getAllTeamIds()), (std::vector<std::string>{"acme", "globex", "local"}));
    EXPECT_TRUE(opened["primary_vaults"].contains("acme"));
    // No account class for these clouds in this build: known, but without account.
    EXPECT_EQ(teams().getTeamAccount("acme"), nullptr);
}

TEST_F(TeamManagerTest, TeamWhoseKeyFailsStaysLockedWhileTheOthersOpen) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    ASSERT_TRUE(addBusinessTeam("globex", "globex-pw", 16, "globex"));
    ASSERT_TRUE(addBusinessTeam("initech", "initech-pw", 15, "initech"));
    // acme's row now holds a key that does not open its vault; initech has no row.
    const TeamAccountInfo acme("acme", "me@acme.test", 15, "acme", false, 1);
    const std::string bogus(99, 'x');
    ASSERT_TRUE(table().addTeamAccount(secure_string(kMaster), acme,
                                       SecureMemory::ByteArray(bogus.data(), static_cast<std::int32_t>(bogus.size()))));
    ASSERT_TRUE(table().removeTeamAccount("initech"));
    h.send("master", "lock_closed");

    ASSERT_EQ(unlock(kMaster)["success"], true);
    EXPECT_TRUE(isOpen("local"));
    EXPECT_TRUE(isOpen("globex"));
    EXPECT_FALSE(isOpen("acme"));
    EXPECT_FALSE(isOpen("initech"));
    EXPECT_EQ(sorted(teams().getAllTeamIds()), (std::vector<std::string>{"globex", "local"}));
    // The failed teams keep their files and registry entries for the next unlock.
    EXPECT_TRUE(teams().teamVaultAggregator()->hasTeam("acme"));
    EXPECT_TRUE(fs::exists(teamFolder("acme") + "team-primary/vault.ovelindb"));
}

TEST_F(TeamManagerTest, UnlockRaisesTheWorkFactorAndTheTeamRowFollowsTheNewKey) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    h.send("master", "lock_closed");
    ASSERT_TRUE(teams().getPrimaryVault("acme")->isKDFUpgradeRequired());

    ASSERT_EQ(unlock(kMaster)["success"], true);
    auto acme = teams().getPrimaryVault("acme");
    EXPECT_FALSE(acme->isKDFUpgradeRequired());
    EXPECT_FALSE(teams().getPrimaryVault("local")->isKDFUpgradeRequired());
    auto newKey = acme->vaultInfoStore()->getDerivedKeyForVault("team-primary", false);
    auto sealed = table().getTeamPassword(secure_string(kMaster), "acme");
    ASSERT_TRUE(newKey && sealed);
    EXPECT_EQ(sealed->toString(), newKey->toString());

    // The next unlock opens the team with the re-sealed key.
    h.send("master", "lock_closed");
    ASSERT_EQ(unlock(kMaster)["success"], true);
    EXPECT_TRUE(isOpen("acme"));
}

TEST_F(TeamManagerTest, AnotherMasterTeamUnlocksEveryTeamWithItsOwnPassword) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    const nlohmann::json listed = h.send("team", "get_all_teams");
    ASSERT_EQ(listed["teams"].size(), 2u) << listed.dump();
    EXPECT_EQ(listed["teams"][1]["team_id"], "acme");
    EXPECT_EQ(listed["teams"][1]["team_company_slug"], "acme");
    EXPECT_EQ(listed["teams"][1]["email_id"], "me@acme.test");

    const nlohmann::json switched = h.send("team", "set_active_team", {{"team_id", "acme"}, {"vault_name", "Work"}});
    ASSERT_EQ(switched["success"], true) << switched.dump();
    EXPECT_EQ(teams().getMasterTeamId(), "acme");
    EXPECT_TRUE(table().getTeamPassword(secure_string("acme-pw"), "local"));
    EXPECT_EQ(table().getTeamPassword(secure_string(kMaster), "local"), nullptr);

    h.send("master", "lock_closed");
    ASSERT_EQ(h.master("open", {{"team_id", "acme"}}, "acme-pw")["success"], true);
    EXPECT_TRUE(isOpen("acme"));
    EXPECT_TRUE(isOpen("local"));
}

TEST_F(TeamManagerTest, RegisteredCloudAccountClassIsMadeForItsTeams) {
    TeamAccountFactory::registerCloudAccount(
        15, [](const TeamAccountInfo& info, const AuthID& id, const std::string& baseUrl) {
            EXPECT_EQ(id.remoteId, 15);
            EXPECT_EQ(baseUrl, "https://graph.microsoft.com/v1.0");
            return std::make_shared<FakeCloudAccount>(info);
        });
    const bool added = addBusinessTeam("acme", "acme-pw");
    auto account = teams().getTeamAccount("acme");
    TeamAccountFactory::registerCloudAccount(15, nullptr);
    ASSERT_TRUE(added);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->getJoinedTeams()["success"], true);
    EXPECT_EQ(account->getTeamAccountInfo().team_slug, "acme");
    // The base answers of the interface for what the cloud does not override.
    EXPECT_TRUE(account->getVaultSpaces(false).is_null());
    EXPECT_TRUE(account->getDriveGroupMembers("d").empty());
    EXPECT_TRUE(account->getMountedVaultUUIDs().empty());
}

TEST_F(TeamManagerTest, BusinessTeamIsCreatedThroughTheVaultCommandAndRemovedWithItsFiles) {
    const nlohmann::json data = {{"team_id", "acme"},
                                 {"vault_uuid", "team-primary"},
                                 {"vault_name", "Acme"},
                                 {"vault_icon", "vault/v3"},
                                 {"team_company_slug", "acme"},
                                 {"sync_info", {{"cloud_id", 15}, {"user_info", {{"email", "me@acme.test"}, {"username", "Me"}}}}}};
    const nlohmann::json created = h.secureMaster("create", data, "acme-pw");
    ASSERT_EQ(created["success"], true) << created.dump();
    EXPECT_TRUE(isOpen("acme"));
    EXPECT_TRUE(teams().hasBusinessTeam());
    EXPECT_EQ(teams().getPrimaryVault("acme")->metaJson().value("creator_email", ""), "me@acme.test");
    std::vector<TeamAccountInfo> rows = table().getAllTeamAccounts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].team_id, "acme");
    EXPECT_EQ(rows[1].team_slug, "acme");
    EXPECT_EQ(rows[1].email_id, "me@acme.test");
    EXPECT_TRUE(table().getTeamPassword(secure_string(kMaster), "acme"));

    nlohmann::json noSlug = data;
    noSlug["team_id"] = "globex";
    noSlug.erase("team_company_slug");
    EXPECT_EQ(h.secureMaster("create", noSlug, "pw")["error"], "Team slug can't be empty for non local team");

    EXPECT_EQ(h.send("team", "empty_team", {{"team_company_slug", "nobody"}})["success"], true);
    EXPECT_TRUE(isOpen("acme"));
    const nlohmann::json emptied = h.send("team", "empty_team", {{"team_company_slug", "acme"}});
    EXPECT_EQ(emptied["success"], true) << emptied.dump();
    EXPECT_FALSE(teams().hasTeam("acme"));
    EXPECT_FALSE(fs::exists(teamFolder("acme")));
    EXPECT_EQ(table().getTeamPassword(secure_string(kMaster), "acme"), nullptr);
    EXPECT_TRUE(isOpen("local"));
}

TEST_F(TeamManagerTest, TeamRowsFollowTheMasterPasswordAndTheCloud) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    // A second team's row is sealed under the master team's stored password,
    // whatever password its own credentials carry.
    EXPECT_TRUE(table().getTeamPassword(secure_string(kMaster), "acme"));

    // Cloud id 1 makes an account only for the team "local".
    const TeamAccountInfo oddTeam("odd", "me@odd.test", 1, "odd", false, 5);
    const std::string key(32, 'q');
    ASSERT_TRUE(teams().addTeam(SecureMemory::ByteArray(key.data(), 32), oddTeam, credentials("ignored")));
    EXPECT_TRUE(table().getTeamPassword(secure_string(kMaster), "odd"));
    EXPECT_EQ(teams().getTeamAccount("odd"), nullptr);
}

TEST_F(TeamManagerTest, NewVaultOfATeamWhoseFolderCannotBeMadeIsRefused) {
    VaultParams params("team-primary", "../escape");
    try {
        teams().createNewVault(params, credentials("pw"));
        FAIL() << "no exception";
    } catch (const CommandException& e) {
        EXPECT_STREQ(e.what(), "Vault creation failed: insufficient write permission.");
        EXPECT_EQ(e.getErrorCode(), -981);
    }
    EXPECT_FALSE(teams().teamVaultAggregator()->hasTeam("../escape"));
}

TEST_F(TeamManagerTest, RemovingTheLastTeamLeavesNoDataState) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    EXPECT_TRUE(teams().removeTeam("acme"));
    EXPECT_FALSE(fs::exists(teamFolder("acme")));
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    // Replacing a team that is not there restores nothing from a folder
    // without a vault database.
    VaultParams params("team-primary", "acme");
    params.folder = (h.base() / "empty-copy").string() + "/";
    fs::create_directories(params.folder);
    std::ofstream(params.folder + "vault.json") << "{}";
    EXPECT_FALSE(teams().replaceTeamWithRestoredVault(
        TeamAccountInfo("acme", "me@acme.test", 15, "acme", false, 1), params, credentials("pw")));

    EXPECT_TRUE(teams().removeTeam("local"));
    EXPECT_TRUE(teams().getAllTeamIds().empty());
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
}

TEST_F(TeamManagerTest, EraseAllDeletesEveryTeamAndTheSettings) {
    ASSERT_TRUE(addBusinessTeam("acme", "acme-pw"));
    const nlohmann::json reply = h.send("master", "erase_all", nlohmann::json::object());
    EXPECT_EQ(reply["success"], true) << reply.dump();
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
    EXPECT_TRUE(teams().getAllTeamIds().empty());
    EXPECT_TRUE(teams().teamVaultAggregator()->getTeamIds().empty());
    EXPECT_FALSE(fs::exists(h.rootPath() + "Teams"));
    EXPECT_FALSE(fs::exists(h.rootPath() + "Vaults/primary"));
    EXPECT_FALSE(SecureSettings::instance().isOpen());
    EXPECT_EQ(teams().getMasterTeamId(), "");
}

} // namespace
} // namespace Ovelin
