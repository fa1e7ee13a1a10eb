#include "support/VaultFixture.h"

#include "foundation/CommandException.h"
#include "utils/FileUtils.h"
#include "vault/SharedVaults.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultManager.h"

#include <filesystem>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {
const char* const kWork = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const kFamily = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
} // namespace

class VaultManagerTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        team = std::make_unique<VaultManager>("primary", "primary", "local");
        ASSERT_FALSE(team->setRootFolder(root() + "Vaults", "primary"));
    }
    std::shared_ptr<Vault> makePrimary(const std::string& password = "master") {
        auto vault = team->createPrimaryVault(params("primary"), *pw(password), nullptr, kFastIterations);
        EXPECT_TRUE(vault);
        return vault;
    }
    std::shared_ptr<Vault> makeSecondary(const std::string& uuid, const std::string& password) {
        auto vault = team->createVault(params(uuid, "local", "Vault " + uuid), *pw(password), nullptr,
                                       kFastIterations);
        EXPECT_TRUE(vault);
        return vault;
    }
    // Locks the team and starts over from the folder, as after a restart.
    void restart() {
        ASSERT_TRUE(team->closeAllVaults());
        team = std::make_unique<VaultManager>("primary", "primary", "local");
        ASSERT_TRUE(team->setRootFolder(root() + "Vaults", "primary"));
    }
    std::unique_ptr<VaultManager> team;
};

TEST_F(VaultManagerTest, MasterUnlockOpensTheWholeTeam) {
    makePrimary();
    makeSecondary(kWork, "work-pw");
    makeSecondary(kFamily, "family-pw");
    EXPECT_EQ(team->getOpenVaultUuids(), (std::vector<std::string>{"primary", kWork, kFamily}));

    restart();
    EXPECT_TRUE(team->getOpenVaults().empty());
    EXPECT_EQ(team->unlockWithPassword(*pw("wrong"), nullptr), VaultOpenResult::OpenFailed);
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(team->getOpenVaults().size(), 3u);
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::FileMissing)
        << "already open";

    // Locking keeps the objects; a later unlock reopens the same ones.
    auto work = team->getVault(kWork);
    ASSERT_TRUE(team->closeAllVaults());
    EXPECT_FALSE(team->getVault(kWork));
    EXPECT_TRUE(team->getVault("primary")) << "the primary vault is found while closed";
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(team->getVault(kWork), work);
}

TEST_F(VaultManagerTest, DerivedKeyUnlockNeverReopensAnOpenVault) {
    auto primary = makePrimary();
    auto key = primary->storedDerivedKey();
    ASSERT_TRUE(key && key->hasBytes());
    bool ran = false;
    EXPECT_EQ(team->unlockWithDerivedKey(*key), VaultOpenResult::FileMissing);
    primary->executeRead([&](sqlite3*) { ran = true; });
    EXPECT_TRUE(ran) << "the open connection was left alone";
    restart();
    EXPECT_EQ(team->unlockWithDerivedKey(*key), VaultOpenResult::Opened);
}

TEST_F(VaultManagerTest, SecondaryFallsBackToStoredPasswordOrStaysClosed) {
    auto primary = makePrimary();
    makeSecondary(kWork, "work-pw");
    makeSecondary(kFamily, "family-pw");
    // A stale key for one vault, no key at all for the other.
    VaultInfoManager& registry = primary->vaultInfoStore()->vaultInfo();
    ASSERT_TRUE(registry.addOrUpdateVaultInfo(kWork, pw("work-pw"), bytes("x'stale'"), nullptr));
    ASSERT_TRUE(
        exec(*primary, std::string("UPDATE vault_info SET key=x'' WHERE vault_uuid='") + kFamily + "'"));
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(team->getVault(kWork));
    EXPECT_FALSE(team->getVault(kFamily));
    EXPECT_EQ(team->getSecondaryVaults().size(), 2u);
}

TEST_F(VaultManagerTest, RegistryEntriesThatCannotNameAFolderAreSkipped) {
    auto primary = makePrimary();
    makeSecondary(kWork, "work-pw");
    VaultInfoManager& registry = primary->vaultInfoStore()->vaultInfo();
    ASSERT_TRUE(registry.addOrUpdateVaultInfo("../../escape", pw("p"), bytes("k"), nullptr));
    ASSERT_TRUE(
        registry.addOrUpdateVaultInfo("7c9e6679-7425-40de-944b-e07fc1f90ae7", pw("p"), bytes("k"), nullptr));
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    ASSERT_EQ(team->getSecondaryVaults().size(), 1u) << "no folder, or a folder name that leaves the root";
    EXPECT_EQ(team->getSecondaryVaults()[0]->getUuid(), kWork);
}

TEST_F(VaultManagerTest, CreateRefusesWithoutOpenPrimaryAndCleansUp) {
    EXPECT_FALSE(team->createVault(params(kWork), *pw("p"), nullptr, kFastIterations)) << "no primary vault";
    makePrimary();
    EXPECT_FALSE(team->createVault(params("../bad"), *pw("p"), nullptr, kFastIterations));
    EXPECT_FALSE(team->createVault(params(kWork), *pw(""), nullptr, kFastIterations));
    EXPECT_FALSE(FileUtils::directoryExists(vaultFolder(kWork)));
    // An old folder of the same name is replaced.
    std::filesystem::create_directories(vaultFolder(kWork) + "leftover");
    auto work = team->createVault(params(kWork), *pw("p"), nullptr, kFastIterations);
    ASSERT_TRUE(work);
    EXPECT_FALSE(FileUtils::directoryExists(vaultFolder(kWork) + "leftover"));
    // The folder of a vault the team holds is never replaced.
    EXPECT_FALSE(team->createVault(params(kWork), *pw("other"), nullptr, kFastIterations));
    EXPECT_TRUE(work->isOpen());
    work->close();
    EXPECT_EQ(work->unlockWithPassword(*pw("p"), nullptr), VaultOpenResult::Opened);
}

TEST_F(VaultManagerTest, RemoveVaultForgetsFolderAndRegistry) {
    auto primary = makePrimary();
    makeSecondary(kWork, "work-pw");
    EXPECT_FALSE(team->removeVault("primary"));
    EXPECT_FALSE(team->removeVault(kFamily));
    ASSERT_TRUE(team->removeVault(kWork));
    EXPECT_FALSE(FileUtils::directoryExists(vaultFolder(kWork)));
    EXPECT_TRUE(primary->vaultInfoStore()->getSecondaryVaultUUIDs().empty());
    EXPECT_TRUE(team->getSecondaryVaults().empty());
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(team->getSecondaryVaults().empty());
}

TEST_F(VaultManagerTest, RestoreAddsTheVaultWithItsUnlockData) {
    makePrimary();
    // A backup copy of a vault made elsewhere.
    const std::string backup = root() + "backup/";
    {
        auto p = params(kFamily);
        p.folder = backup;
        auto vault = std::make_shared<Vault>(p);
        ASSERT_TRUE(vault->create(p, *pw("family-pw"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    }
    VaultPasswordInfo info(pw("family-pw"), nullptr, nullptr);
    auto p = params(kFamily);
    p.folder = backup;
    EXPECT_EQ(team->restoreVaultFromDir(p, info), VaultOpenResult::Opened);
    EXPECT_TRUE(FileUtils::fileExists(backup + "vault.ovelindb")) << "the source is left untouched";
    EXPECT_EQ(team->getVault(kFamily)->getDirtyMask(), 1u);
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(team->getVault(kFamily));

    VaultPasswordInfo nothing;
    EXPECT_EQ(team->restoreVaultFromDir(p, nothing), VaultOpenResult::NotAVault);
}

TEST_F(VaultManagerTest, RestoreReportsAFailedStoreAndKeepsNothing) {
    auto primary = makePrimary();
    const std::string backup = root() + "backup/";
    {
        auto p = params(kFamily);
        p.folder = backup;
        auto vault = std::make_shared<Vault>(p);
        ASSERT_TRUE(vault->create(p, *pw("family-pw"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    }
    ASSERT_TRUE(exec(*primary, "DROP TABLE vault_info"));
    auto p = params(kFamily);
    p.folder = backup;
    EXPECT_EQ(team->restoreVaultFromDir(p, VaultPasswordInfo(pw("family-pw"), nullptr, nullptr)),
              VaultOpenResult::NotAVault);
    EXPECT_TRUE(team->getSecondaryVaults().empty());
    EXPECT_FALSE(FileUtils::directoryExists(vaultFolder(kFamily)));
}

TEST_F(VaultManagerTest, RestoreIntoAnEmptyTeamMakesThePrimaryVault) {
    const std::string backup = root() + "backup/";
    {
        auto p = params("primary");
        p.folder = backup;
        auto vault = std::make_shared<Vault>(p);
        ASSERT_TRUE(vault->create(p, *pw("master"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    }
    auto p = params("primary");
    p.folder = backup;
    EXPECT_EQ(team->restoreVaultFromDir(p, VaultPasswordInfo(pw("master"), nullptr, nullptr)),
              VaultOpenResult::Opened);
    ASSERT_TRUE(team->getPrimaryVault());
    EXPECT_TRUE(team->getPrimaryVault()->isOpen());
}

TEST_F(VaultManagerTest, AddExistingVaultMovesTheDownloadIn) {
    makePrimary();
    const std::string download = root() + "download/";
    {
        auto p = params(kWork);
        p.folder = download;
        auto vault = std::make_shared<Vault>(p);
        ASSERT_TRUE(vault->create(p, *pw("work-pw"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    }
    auto p = params(kWork, "local", "Work");
    p.folder = download;
    p.readOnly = true;
    EXPECT_EQ(
        team->addExistingVault(p, VaultPasswordInfo(pw("wrong"), nullptr, nullptr), 0, PermissionScope::Full),
        VaultOpenResult::OpenFailed);
    EXPECT_TRUE(FileUtils::directoryExists(download));
    EXPECT_EQ(team->addExistingVault(p, VaultPasswordInfo(pw("work-pw"), nullptr, nullptr), 0,
                                     PermissionScope::Full),
              VaultOpenResult::Opened);
    EXPECT_FALSE(FileUtils::directoryExists(download));
    auto work = team->getVault(kWork);
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isReadOnly());
    EXPECT_EQ(work->getName(), "Work");
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(team->getVault(kWork));
}

TEST_F(VaultManagerTest, BusinessTeamKeepsSecondaryPasswordsInItsRegistry) {
    team = std::make_unique<VaultManager>("team-primary", "team-primary", "acme");
    team->setRootFolder(root() + "Teams/acme", "team-primary");
    auto primary =
        team->createPrimaryVault(params("team-primary", "acme"), *pw("master"), nullptr, kFastIterations);
    ASSERT_TRUE(primary);
    SecondaryVault::Info record;
    record.vault_uuid = kWork;
    record.team_id = "acme";
    ASSERT_TRUE(primary->sharedVaults()->saveVaultRecord(record));
    ASSERT_TRUE(team->createVault(params(kWork, "acme"), *pw("work-pw"), nullptr, kFastIterations));
    auto info = primary->sharedVaults()->getVaultPasswordInfo(kWork);
    ASSERT_TRUE(info.masterPassword);
    EXPECT_STREQ(info.masterPassword->c_str(), "work-pw");
    EXPECT_EQ(primary->getDirtyMask() & 0x80800u, 0x80800u);
}

TEST_F(VaultManagerTest, RemoveAllLeavesAnEmptyRoot) {
    makePrimary();
    makeSecondary(kWork, "work-pw");
    EXPECT_TRUE(team->removeAllVaults());
    EXPECT_FALSE(team->getPrimaryVault());
    EXPECT_TRUE(team->getAllVaults().empty());
    EXPECT_TRUE(FileUtils::directoryExists(root() + "Vaults"));
    EXPECT_FALSE(FileUtils::directoryExists(vaultFolder("primary")));
}

TEST_F(VaultManagerTest, IterationUpgradeReachesTheRegistry) {
    auto primary = team->createPrimaryVault(params("primary"), *pw("master"), nullptr, 1000);
    ASSERT_TRUE(primary);
    auto work = team->createVault(params(kWork), *pw("work-pw"), nullptr, 1000);
    ASSERT_TRUE(work);
    team->upgradeKDFIterationsForAllVaults();
    EXPECT_EQ(work->getKdfIterations(), 320000);
    EXPECT_EQ(primary->getKdfIterations(), 320000);
    restart();
    EXPECT_EQ(team->unlockWithPassword(*pw("master"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(team->getVault(kWork)) << "opened with the stored new key";
}
