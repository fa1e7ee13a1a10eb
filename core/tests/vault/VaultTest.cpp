#include "support/VaultFixture.h"

#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/SqlStatement.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"

#include <filesystem>
#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

nlohmann::json readMeta(const Vault& vault) {
    return FileUtils::readJSONFromFilePath(vault.metaFilePath());
}

void writeText(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
}

nlohmann::json fullMeta() {
    return {{"vault_name", "Home"},
            {"version", 6},
            {"encryption_algo", "aes-256-cbc"},
            {"kdf_algo", "pbkdf2"},
            {"kdf_iter", 2},
            {"have_keyfile", 0},
            {"creating_device", "A"},
            {"last_modified_device", "B"},
            {"last_modified_time", 10},
            {"last_password_changed_time", 20},
            {"last_password_changing_device", "C"}};
}

} // namespace

class VaultTest : public VaultFixture {};

// ---------------------------------------------------------------------------
// vault.json

TEST_F(VaultTest, DatabaseWithoutMetaConstructsWithDefaults) {
    writeText(vaultFolder("primary") + "vault.ovelindb", "not empty");
    const std::uint64_t before = currentTimeSeconds();
    auto vault = reload("primary");
    EXPECT_TRUE(vault->databaseExists());
    EXPECT_EQ(vault->getVersion(), 6u);
    EXPECT_EQ(vault->getEncryptionAlgo(), "aes-256-cbc");
    EXPECT_EQ(vault->getKdfAlgo(), "pbkdf2");
    EXPECT_EQ(vault->getKdfIterations(), 320000);
    EXPECT_FALSE(vault->hasKeyFile());
    EXPECT_GE(vault->getLastModifiedTime(), before);
    EXPECT_EQ(vault->getLastModifiedTime(), vault->getLastPasswordChangedTime());
    EXPECT_EQ(vault->getIcon(), "vault/v3");
}

TEST_F(VaultTest, MetaKeysAreReadByTheirRules) {
    struct Case {
        const char* what;
        nlohmann::json patch;
        bool throws;
        std::function<void(const Vault&)> check;
    } cases[] = {
        {"old haveKeyFile",
         {{"have_keyfile", nullptr}, {"haveKeyFile", 1}},
         false,
         [](const Vault& v) { EXPECT_TRUE(v.hasKeyFile()); }},
        {"no key-file key at all", {{"have_keyfile", nullptr}}, true, nullptr},
        {"empty icon",
         {{"vault_icon", ""}},
         false,
         [](const Vault& v) { EXPECT_EQ(v.getIcon(), "vault/v2"); }},
        {"fractional iterations",
         {{"kdf_iter", 1000.9}},
         false,
         [](const Vault& v) { EXPECT_EQ(v.getKdfIterations(), 1000); }},
        {"boolean version",
         {{"version", true}},
         false,
         [](const Vault& v) { EXPECT_EQ(v.getVersion(), 1u); }},
        {"name of wrong type", {{"vault_name", 5}}, true, nullptr},
        {"time as boolean", {{"last_modified_time", true}}, true, nullptr},
        {"missing device", {{"creating_device", nullptr}}, true, nullptr},
        {"tuids kept",
         {{"lmb_tuid", "m"}, {"lpcb_tuid", "p"}},
         false,
         [](const Vault& v) {
             EXPECT_EQ(v.getLmbTuid(), "m");
             EXPECT_EQ(v.getLpcbTuid(), "p");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json meta = fullMeta();
        for (auto& [key, value] : c.patch.items()) {
            if (value.is_null())
                meta.erase(key);
            else
                meta[key] = value;
        }
        writeText(vaultFolder("primary") + "vault.ovelindb", "x");
        writeText(vaultFolder("primary") + "vault.json", meta.dump());
        if (c.throws) {
            EXPECT_THROW(reload("primary"), nlohmann::json::type_error);
        } else {
            auto vault = reload("primary");
            c.check(*vault);
        }
    }
}

TEST_F(VaultTest, EmptyMetaFallsBackToDefaults) {
    for (const char* content : {"", "null", "{}", "[]", "{broken"}) {
        writeText(vaultFolder("primary") + "vault.ovelindb", "x");
        writeText(vaultFolder("primary") + "vault.json", content);
        auto vault = reload("primary");
        EXPECT_EQ(vault->getKdfIterations(), 320000) << content;
    }
}

TEST_F(VaultTest, SavedMetaHasTheFixedLayoutAndTeamKeysOnlyForTeams) {
    auto local = createVault("primary");
    const nlohmann::json localMeta = readMeta(*local);
    for (const char* key : {"creator_email", "creator_name", "team_slug", "c_tuid", "lmb_tuid", "lpcb_tuid"})
        EXPECT_FALSE(localMeta.contains(key)) << key;
    EXPECT_EQ(localMeta["vault_uuid"], "primary");
    EXPECT_EQ(localMeta["last_modified_by_user"], "local");
    // Written before the database existed: no counts yet.
    EXPECT_FALSE(localMeta.contains("vault_att_count"));
    local->setName("Renamed", true);
    EXPECT_TRUE(readMeta(*local).contains("vault_att_count"));

    std::ifstream file(local->metaFilePath());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, readMeta(*local).dump(4) + "\n");
    EXPECT_FALSE(FileUtils::fileExists(local->metaFilePath() + ".tmp"));

    auto team = createVault("team-primary", "pw", "acme");
    const nlohmann::json teamMeta = readMeta(*team);
    for (const char* key : {"creator_email", "creator_name", "team_slug", "c_tuid", "lmb_tuid", "lpcb_tuid"})
        EXPECT_TRUE(teamMeta.contains(key)) << key;
    EXPECT_EQ(team->getKind(), VaultKind::TeamPrimary);
}

TEST_F(VaultTest, CountsAppearOnlyWhileOpen) {
    auto vault = createVault("primary");
    vault->close();
    vault->setName("Other", true);
    EXPECT_FALSE(readMeta(*vault).contains("vault_att_count"));
    EXPECT_EQ(readMeta(*vault)["vault_name"], "Other");
}

TEST_F(VaultTest, RenamingToTheSameNameWritesNothing) {
    auto vault = createVault("primary");
    ASSERT_TRUE(FileUtils::deleteFile(vault->metaFilePath()));
    vault->setName("Home", true);
    EXPECT_FALSE(FileUtils::fileExists(vault->metaFilePath()));
    vault->setName("Work", true);
    EXPECT_TRUE(FileUtils::fileExists(vault->metaFilePath()));
}

TEST_F(VaultTest, FailedMetaWriteKeepsTheOldFile) {
    auto vault = createVault("primary");
    const std::string before = readMeta(*vault).dump();
    // A folder where the temporary file must go makes the write fail.
    std::filesystem::create_directories(vault->metaFilePath() + ".tmp");
    EXPECT_FALSE(vault->saveMeta());
    vault->setName("Changed", false);
    EXPECT_EQ(readMeta(*vault).dump(), before);
    EXPECT_EQ(vault->getName(), "Changed");
}

TEST_F(VaultTest, SyncVaultTakesItsUuidFromMeta) {
    nlohmann::json meta = fullMeta();
    meta["vault_uuid"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    writeText(vaultFolder("sync") + "vault.ovelindb", "x");
    writeText(vaultFolder("sync") + "vault.json", meta.dump());
    EXPECT_EQ(reload("sync")->getUuid(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(reload("primary")->getUuid(), "primary");
}

// ---------------------------------------------------------------------------
// create, open, close

TEST_F(VaultTest, CreateLaysOutTheVaultFolder) {
    auto vault = createVault("primary");
    EXPECT_TRUE(vault->isOpen());
    EXPECT_EQ(vault->databaseFilePath(), root() + "Vaults/primary/vault.ovelindb");
    EXPECT_TRUE(FileUtils::fileExists(root() + "Vaults/primary/vault.json"));
    EXPECT_EQ(queryInt(*vault, "SELECT Version FROM Identity WHERE ID=1"), 6);
    EXPECT_EQ(queryText(*vault, "SELECT Signature FROM Identity"), "TarnvexDb");
    EXPECT_EQ(queryInt(*vault, "SELECT length(Info) FROM Identity"), 44);
    EXPECT_TRUE(VaultHelper::isCanonicalUuid(vault->getIdentityUuid()));
    // The file is an encrypted SQLCipher database, not plain SQLite.
    std::ifstream file(vault->databaseFilePath(), std::ios::binary);
    std::string head(16, '\0');
    file.read(head.data(), 16);
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));
}

TEST_F(VaultTest, OpenAndUnlockResults) {
    auto created = createVault("primary", "right");
    created->close();

    auto vault = reload("primary");
    EXPECT_EQ(vault->unlockWithPassword(*pw("wrong"), nullptr), VaultOpenResult::OpenFailed);
    EXPECT_FALSE(vault->isOpen());
    EXPECT_EQ(vault->unlockWithPassword(*pw(""), nullptr), VaultOpenResult::OpenFailed);
    EXPECT_EQ(vault->unlockWithPassword(*pw("right"), nullptr), VaultOpenResult::Opened);
    EXPECT_TRUE(vault->isOpen());
    auto stored = vault->storedMasterPassword();
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->c_str(), "right");

    auto key = vault->storedDerivedKey();
    ASSERT_TRUE(key && key->hasBytes());
    EXPECT_TRUE(vault->close());
    EXPECT_FALSE(vault->isOpen());
    EXPECT_EQ(vault->open(*key), VaultOpenResult::Opened);
}

TEST_F(VaultTest, MissingAndForeignFilesAreReportedWithoutTouchingThem) {
    auto missing = reload("primary");
    EXPECT_EQ(missing->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::FileMissing);
    EXPECT_FALSE(FileUtils::fileExists(missing->databaseFilePath()));

    writeText(vaultFolder("0f8fad5b-d9cb-469f-a165-70867728950e") + "vault.ovelindb", "0123456789");
    auto truncated = reload("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(truncated->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::NotAVault);
    EXPECT_EQ(FileUtils::getFileSize(truncated->databaseFilePath()), 10);

    auto created = createVault("primary", "pw");
    created->close();
    nlohmann::json meta = readMeta(*created);
    meta["version"] = 7;
    ASSERT_TRUE(FileUtils::writeJSONToFilePath(created->metaFilePath(), meta));
    EXPECT_EQ(reload("primary")->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::NewerVersion);
}

TEST_F(VaultTest, OlderIdentityClosesTheVaultAgain) {
    auto created = createVault("primary", "pw");
    ASSERT_TRUE(exec(*created, "UPDATE Identity SET Version=5"));
    created->close();
    auto vault = reload("primary");
    EXPECT_EQ(vault->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::OlderVersion);
    EXPECT_FALSE(vault->isOpen());
}

TEST_F(VaultTest, FailedCreateLeavesNothingBehind) {
    auto p = params("primary");
    auto vault = std::make_shared<Vault>(p);
    EXPECT_FALSE(vault->create(p, *pw(""), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    EXPECT_FALSE(vault->create(p, *pw("pw"), nullptr, 0, "aes-256-cbc", "pbkdf2"));
    EXPECT_FALSE(FileUtils::fileExists(vault->databaseFilePath()));
    EXPECT_FALSE(FileUtils::fileExists(vault->metaFilePath()));
    EXPECT_FALSE(vault->isOpen());
    // The next attempt is not blocked.
    EXPECT_TRUE(vault->create(p, *pw("pw"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
}

TEST_F(VaultTest, CreateRefusesToOverwriteAVault) {
    auto first = createVault("primary", "one");
    first->close();
    auto p = params("primary");
    auto second = std::make_shared<Vault>(p);
    EXPECT_FALSE(second->create(p, *pw("two"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    EXPECT_EQ(reload("primary")->unlockWithPassword(*pw("one"), nullptr), VaultOpenResult::Opened);
}

TEST_F(VaultTest, CreateWithRealIterationCount) {
    auto vault = createVault("primary", "pw", "local", 320000);
    EXPECT_EQ(readMeta(*vault)["kdf_iter"], 320000);
    vault->close();
    EXPECT_EQ(reload("primary")->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::Opened);
}

TEST_F(VaultTest, KeyFileIsPartOfTheKey) {
    auto p = params("primary");
    auto vault = std::make_shared<Vault>(p);
    ASSERT_TRUE(
        vault->create(p, *pw("pw"), bytes("key file bytes").get(), kFastIterations, "aes-256-cbc", "pbkdf2"));
    EXPECT_TRUE(vault->hasKeyFile());
    vault->close();
    auto again = reload("primary");
    EXPECT_EQ(again->unlockWithPassword(*pw("pw"), nullptr), VaultOpenResult::OpenFailed);
    EXPECT_EQ(again->unlockWithPassword(*pw("pw"), bytes("key file bytes").get()), VaultOpenResult::Opened);
    auto keyFile = again->storedKeyFile();
    ASSERT_TRUE(keyFile);
    EXPECT_EQ(keyFile->toString(), "key file bytes");
}

// ---------------------------------------------------------------------------
// re-keying

TEST_F(VaultTest, ChangePasswordSwapsTheKey) {
    auto vault = createVault("primary", "old");
    const std::uint64_t changedBefore = vault->getLastPasswordChangedTime();
    ASSERT_TRUE(vault->changePassword(*pw("new"), "a hint", nullptr, -1, false));
    EXPECT_EQ(vault->getHint(), "a hint");
    EXPECT_EQ(vault->getLastPasswordChangedTime(), changedBefore);
    EXPECT_STREQ(vault->storedMasterPassword()->c_str(), "new");
    vault->close();

    auto again = reload("primary");
    EXPECT_EQ(again->unlockWithPassword(*pw("old"), nullptr), VaultOpenResult::OpenFailed);
    EXPECT_EQ(again->unlockWithPassword(*pw("new"), nullptr), VaultOpenResult::Opened);
}

TEST_F(VaultTest, ChangePasswordWithNewIterationsRecordsTheChange) {
    auto vault = createVault("primary", "old");
    ASSERT_TRUE(vault->changePassword(*pw("new"), "", nullptr, 5, true));
    EXPECT_EQ(readMeta(*vault)["kdf_iter"], 5);
    EXPECT_EQ(vault->getDirtyMask() & 0x200u, 0x200u);
    vault->close();
    EXPECT_EQ(reload("primary")->unlockWithPassword(*pw("new"), nullptr), VaultOpenResult::Opened);
}

TEST_F(VaultTest, ChangePasswordFailuresKeepTheOldPassword) {
    struct Case {
        const char* what;
        std::function<void(Vault&)> breakIt;
    } cases[] = {
        {"registry cannot store", [](Vault& v) { exec(v, "DROP TABLE vault_info"); }},
        {"vault.json cannot be written",
         [](Vault& v) { std::filesystem::create_directories(v.metaFilePath() + ".tmp"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(vaultFolder("primary"));
        auto vault = createVault("primary", "old");
        const nlohmann::json metaBefore = readMeta(*vault);
        c.breakIt(*vault);
        EXPECT_FALSE(vault->changePassword(*pw("new"), "", nullptr, 7, true));
        EXPECT_EQ(vault->getKdfIterations(), kFastIterations);
        std::filesystem::remove_all(vault->metaFilePath() + ".tmp");
        EXPECT_EQ(readMeta(*vault)["kdf_iter"], metaBefore["kdf_iter"]);
        vault->close();
        auto again = reload("primary");
        EXPECT_EQ(again->unlockWithPassword(*pw("new"), nullptr), VaultOpenResult::OpenFailed);
        EXPECT_EQ(again->unlockWithPassword(*pw("old"), nullptr), VaultOpenResult::Opened);
    }
}

TEST_F(VaultTest, IterationUpgradeRunsOnce) {
    auto vault = createVault("primary", "pw", "local", 100000);
    ASSERT_TRUE(vault->isKDFUpgradeRequired());
    auto key = vault->upgradeKDFIterationsIfRequired();
    ASSERT_TRUE(key);
    EXPECT_EQ(readMeta(*vault)["kdf_iter"], 320000);
    EXPECT_EQ(vault->getDirtyMask() & 0x200u, 0x200u);
    EXPECT_FALSE(vault->upgradeKDFIterationsIfRequired());
    vault->close();
    auto again = reload("primary");
    EXPECT_EQ(again->open(*key), VaultOpenResult::Opened);
    auto stored = again->deriveStoredKey();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toString(), key->toString());
}

// ---------------------------------------------------------------------------
// maintenance

TEST_F(VaultTest, IntegrityAndCompaction) {
    auto vault = createVault("primary");
    EXPECT_EQ(vault->checkIntegrity(), 2);
    EXPECT_TRUE(vault->compactDatabase());
    EXPECT_TRUE(vault->isCompacted());
    vault->close();
    EXPECT_EQ(vault->checkIntegrity(), 0);
}

TEST_F(VaultTest, ReplaceDatabaseFileRefusesAForeignFile) {
    auto vault = createVault("primary", "pw");
    ASSERT_TRUE(exec(*vault, "CREATE TABLE marker(x)"));
    const std::string other = root() + "download/";
    {
        auto p = params("primary");
        p.folder = other;
        auto foreign = std::make_shared<Vault>(p);
        ASSERT_TRUE(foreign->create(p, *pw("different"), nullptr, kFastIterations, "aes-256-cbc", "pbkdf2"));
    }
    EXPECT_FALSE(vault->replaceDatabaseFile(other));
    EXPECT_TRUE(vault->isOpen());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM sqlite_master WHERE name='marker'"), 1);
}

TEST_F(VaultTest, ReplaceDatabaseFileTakesACopyWithTheSameKey) {
    auto vault = createVault("primary", "pw");
    const std::string other = root() + "download/";
    ASSERT_TRUE(vault->copyFilesTo(other) || FileUtils::createDirectories(other));
    std::filesystem::create_directories(other);
    ASSERT_TRUE(vault->copyFilesTo(other));
    ASSERT_TRUE(exec(*vault, "CREATE TABLE only_local(x)"));
    EXPECT_TRUE(vault->replaceDatabaseFile(other));
    EXPECT_TRUE(vault->isOpen());
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM sqlite_master WHERE name='only_local'"), 0);
    EXPECT_FALSE(FileUtils::fileExists(vault->databaseFilePath() + ".temp"));
}
