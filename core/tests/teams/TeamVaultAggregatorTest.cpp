// The registry of every team's vaults: teams in and out, the primary vault
// first, lookups of open and closed vaults, the JSON views and pending mounts.

#include "support/CommandHarness.h"

#include "commands/TeamManager.h"
#include "security/JsonUtils.h"
#include "teams/TeamVaultAggregator.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace Ovelin {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

VaultPasswordInfo passwords(const char* password) {
    return VaultPasswordInfo(SecureMemory::makeSecureString(password), nullptr, nullptr);
}

std::vector<std::string> uuidsOf(const TeamVaultAggregator::VaultList& vaults) {
    std::vector<std::string> uuids;
    for (const auto& vault : vaults)
        uuids.push_back(vault ? vault->getUuid() : std::string("<null>"));
    return uuids;
}

class TeamVaultAggregatorTest : public ::testing::Test {
protected:
    void SetUp() override { h.configure(); }

    std::string folderFor(const std::string& teamId) { return (h.base() / "registry" / teamId).string() + "/"; }

    VaultParams params(const std::string& uuid, const std::string& teamId) {
        VaultParams p(uuid, teamId);
        p.fileName = "vault";
        p.name = "Vault " + uuid.substr(0, 4);
        p.icon = "vault/v3";
        p.creatorInfo = {"owner@acme.test", "Owner", "acme", "tu-1"};
        return p;
    }

    CommandHarness h;
    TeamVaultAggregator registry;
};

TEST_F(TeamVaultAggregatorTest, FirstVaultOfATeamIsItsPrimaryAndLaterOnesAreSecondary) {
    registry.addTeam("acme", folderFor("acme"));
    EXPECT_TRUE(registry.hasTeam("acme"));
    EXPECT_EQ(uuidsOf(registry.getAllPrimaryVaults()), std::vector<std::string>{"<null>"});

    auto primary = registry.createVault(params(generateUuid(), "acme"), passwords("pw"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->getUuid(), "team-primary");
    EXPECT_TRUE(fs::exists(folderFor("acme") + "team-primary/vault.ovelindb"));
    EXPECT_EQ(primary->metaJson().value("team_slug", ""), "acme");

    const std::string second = generateUuid();
    VaultParams secondParams = params(second, "acme");
    secondParams.savePasswordAsItem = true;
    auto secondary = registry.createVault(secondParams, passwords("pw2"));
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->getUuid(), second);
    EXPECT_EQ(secondary->getCreatorInfo().email, "owner@acme.test");
    EXPECT_EQ(uuidsOf(registry.getTeamOpenVaults("acme")), (std::vector<std::string>{"team-primary", second}));
    EXPECT_EQ(registry.getTeamVaultUuids("acme"), (std::vector<std::string>{"team-primary", second}));

    // A team registered again keeps what it holds.
    registry.addTeam("acme", folderFor("elsewhere"));
    EXPECT_EQ(registry.getVault(second, "acme"), secondary);
}

TEST_F(TeamVaultAggregatorTest, LookupsSeeOpenVaultsExceptThePrimaryById) {
    registry.addTeam("acme", folderFor("acme"));
    ASSERT_TRUE(registry.createVault(params(generateUuid(), "acme"), passwords("pw")));
    const std::string second = generateUuid();
    ASSERT_TRUE(registry.createVault(params(second, "acme"), passwords("pw2")));

    EXPECT_EQ(uuidsOf(registry.getVaults("all", "all-teams")), (std::vector<std::string>{"team-primary", second}));
    EXPECT_EQ(uuidsOf(registry.getVaults(second, "acme")), std::vector<std::string>{second});
    EXPECT_TRUE(registry.getVaults(second, "all-teams").empty());
    EXPECT_TRUE(registry.getVaults("all", "nobody").empty());

    ASSERT_TRUE(registry.closeAllVaults());
    auto closedPrimary = registry.getVault("team-primary", "acme");
    ASSERT_TRUE(closedPrimary);
    EXPECT_FALSE(closedPrimary->isOpen());
    EXPECT_EQ(registry.getVault(second, "acme"), nullptr);
    EXPECT_TRUE(registry.getVaults("all", "all-teams").empty());
    EXPECT_TRUE(registry.getAllOpenVaults().empty());
    EXPECT_EQ(registry.getAllVaults().size(), 2u);
    EXPECT_TRUE(registry.getTeamVaultUuids("acme").empty());
    EXPECT_TRUE(registry.getVaultMeta("team-primary", "acme").is_null());
}

TEST_F(TeamVaultAggregatorTest, LockedTeamsPrimaryVaultIsNeverCreatedOver) {
    registry.addTeam("acme", folderFor("acme"));
    ASSERT_TRUE(registry.createVault(params(generateUuid(), "acme"), passwords("pw")));
    ASSERT_TRUE(registry.closeAllVaults());

    EXPECT_EQ(registry.createVault(params(generateUuid(), "acme"), passwords("other")), nullptr);
    auto manager = registry.getVaultManager("acme");
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->unlockWithPassword(secure_string("pw"), nullptr), VaultOpenResult::Opened);
}

TEST_F(TeamVaultAggregatorTest, UnknownTeamGetsEmptyAnswersAndCannotGetVaults) {
    int errorCode = 0;
    EXPECT_THROW(registry.createVault(params(generateUuid(), "nobody"), passwords("pw")), std::out_of_range);
    EXPECT_THROW(registry.restoreVault(params(generateUuid(), "nobody"), passwords("pw")), std::out_of_range);
    EXPECT_FALSE(registry.hasTeam("nobody"));
    EXPECT_FALSE(registry.deleteVault(generateUuid(), "nobody"));
    EXPECT_TRUE(registry.emptyTeam("nobody"));
    EXPECT_TRUE(registry.forgetTeam("nobody"));
    EXPECT_TRUE(registry.removeTeam("nobody"));
    EXPECT_EQ(registry.addDownloadedVault(params(generateUuid(), "nobody"), passwords("pw"), errorCode, 0,
                                          PermissionScope::Full),
              5);
    EXPECT_EQ(registry.addDownloadedVault(params(generateUuid(), "local"), passwords("pw"), errorCode, 0,
                                          PermissionScope::Full),
              5);
    EXPECT_EQ(registry.getPrimaryVault("nobody"), nullptr);
    EXPECT_TRUE(registry.getVaultMeta("primary", "nobody").is_null());
    EXPECT_TRUE(registry.getAllPrimaryVaults().empty());
    EXPECT_EQ(registry.getAllOpenVaultsMeta(), nlohmann::json::object());
}

TEST_F(TeamVaultAggregatorTest, RemovingTeamsDeletesTheirFilesAndUnregistersThem) {
    for (const char* team : {"acme", "globex"}) {
        registry.addTeam(team, folderFor(team));
        ASSERT_TRUE(registry.createVault(params(generateUuid(), team), passwords("pw")));
    }
    const std::string second = generateUuid();
    ASSERT_TRUE(registry.createVault(params(second, "acme"), passwords("pw2")));

    EXPECT_TRUE(registry.deleteVault(second, "acme"));
    EXPECT_FALSE(fs::exists(folderFor("acme") + second));
    EXPECT_FALSE(registry.deleteVault("team-primary", "acme"));

    EXPECT_TRUE(registry.removeTeam("acme"));
    EXPECT_FALSE(registry.hasTeam("acme"));
    EXPECT_FALSE(fs::exists(folderFor("acme") + "team-primary"));
    EXPECT_TRUE(registry.hasTeam("globex"));

    // A team registered before it had a primary vault goes with its folder.
    registry.addTeam("initech", folderFor("initech"));
    EXPECT_TRUE(registry.removeAllTeams());
    EXPECT_TRUE(registry.getTeamIds().empty());
    EXPECT_FALSE(fs::exists(folderFor("globex") + "team-primary"));
    EXPECT_FALSE(fs::exists(folderFor("initech")));
}

TEST_F(TeamVaultAggregatorTest, EmptyingATeamKeepsItsPrimaryAndDropsTheOthers) {
    registry.addTeam("acme", folderFor("acme"));
    auto primary = registry.createVault(params(generateUuid(), "acme"), passwords("pw"));
    ASSERT_TRUE(primary);
    ASSERT_TRUE(registry.createVault(params(generateUuid(), "acme"), passwords("pw2")));
    EXPECT_TRUE(registry.emptyTeam("acme"));
    EXPECT_EQ(uuidsOf(registry.getTeamOpenVaults("acme")), std::vector<std::string>{"team-primary"});
    EXPECT_TRUE(fs::exists(folderFor("acme") + "team-primary/vault.ovelindb"));
}

TEST_F(TeamVaultAggregatorTest, PendingMountKeepsTheFirstValueUntilRemoved) {
    const PendingMount absent = registry.getPendingMount("v1");
    EXPECT_TRUE(absent.keyText.empty());
    EXPECT_TRUE(absent.details.is_null());

    registry.addPendingMount("v1", PendingMount(secure_string("abcd"),
                                                JsonUtils::toSecureJson({{"folderInfo", {{"path", "p1"}}}})));
    registry.addPendingMount("v1", PendingMount(secure_string("ffff"), JsonUtils::toSecureJson({{"x", 1}})));
    const PendingMount kept = registry.getPendingMount("v1");
    EXPECT_EQ(kept.keyText, secure_string("abcd"));
    EXPECT_EQ(JsonUtils::toPlainJson(kept.details)["folderInfo"]["path"], "p1");

    registry.removePendingMount("v1");
    registry.removePendingMount("v1");
    EXPECT_TRUE(registry.getPendingMount("v1").keyText.empty());
}

// The views of the core's own registry, where a vault finds its team's
// primary vault.
TEST_F(TeamVaultAggregatorTest, JsonViewsCarryTheTeamFieldsOfOpenVaults) {
    ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
    const std::string second = generateUuid();
    ASSERT_EQ(h.createVault(second, "pw2", "Work")["success"], true);
    auto core = h.core().teamManager().teamVaultAggregator();

    const nlohmann::json meta = core->getVaultMeta(second, "local");
    ASSERT_TRUE(meta.is_object()) << meta.dump();
    EXPECT_EQ(meta["team_id"], "local");
    EXPECT_EQ(meta["vault_read_only"], false);
    EXPECT_EQ(meta["is_shared_with_others"], false);
    EXPECT_EQ(meta["is_mounted_through_hub"], false);
    EXPECT_FALSE(meta.contains("shared_permission"));
    EXPECT_TRUE(meta.contains("vault_cloud_space"));

    const nlohmann::json all = core->getAllOpenVaultsMeta();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all["local"].size(), 2u);
    EXPECT_EQ(all["local"][0]["vault_uuid"], "primary");
    EXPECT_EQ(all["local"][1]["vault_uuid"], second);

    const nlohmann::json info = core->getPrimaryVaultsInfo();
    EXPECT_EQ(info["local"]["vault_uuid"], "primary");
    EXPECT_EQ(info["local"]["open"], true);
    EXPECT_FALSE(core->getLockedVaultsMeta().contains("local"));
}

} // namespace
} // namespace Ovelin
