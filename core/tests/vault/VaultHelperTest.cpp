#include "support/VaultFixture.h"

#include "security/Crypto.h"
#include "utils/FileUtils.h"
#include "vault/SqlStatement.h"
#include "vault/VaultHelper.h"

#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

std::string text(const std::unique_ptr<SecureMemory::ByteArray>& key) {
    return key ? std::string(reinterpret_cast<const char*>(key->data), 99) : std::string();
}

std::string fileHeadHex(const std::string& path) {
    auto head = FileUtils::readFirstBytesFromFile(path, 16);
    return head ? SecureMemory::ByteArray::toHex(head.get()) : std::string();
}

} // namespace

class VaultHelperTest : public VaultFixture {};

TEST_F(VaultHelperTest, ExistingDatabaseGivesItsOwnSaltBack) {
    auto vault = createVault("primary");
    const std::string path = vault->databaseFilePath();
    auto first = VaultHelper::deriveVaultKey(*pw("correct horse"), nullptr, kFastIterations, path);
    auto second = VaultHelper::deriveVaultKey(*pw("correct horse"), nullptr, kFastIterations, path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(text(first), text(second));
    EXPECT_EQ(text(first).substr(0, 2), "x'");
    EXPECT_EQ(text(first).substr(66, 32), fileHeadHex(path));
    EXPECT_EQ(text(first).back(), '\'');
}

TEST_F(VaultHelperTest, KeyFileBytesFollowThePasswordBytes) {
    auto vault = createVault("primary");
    const std::string path = vault->databaseFilePath();
    auto none = VaultHelper::deriveVaultKey(*pw("abc"), nullptr, kFastIterations, path);
    auto empty = VaultHelper::deriveVaultKey(*pw("abc"), bytes("").get(), kFastIterations, path);
    auto joined = VaultHelper::deriveVaultKey(*pw("abcdef"), nullptr, kFastIterations, path);
    auto withFile = VaultHelper::deriveVaultKey(*pw("abc"), bytes("def").get(), kFastIterations, path);
    EXPECT_EQ(text(none), text(empty));
    EXPECT_EQ(text(joined), text(withFile));
    EXPECT_NE(text(none), text(withFile));
}

TEST_F(VaultHelperTest, MissingOrEmptyFileGetsFreshSalt) {
    const std::string missing = root() + "nothing.ovelindb";
    const std::string empty = root() + "empty.ovelindb";
    std::ofstream(empty).close();
    for (const std::string& path : {missing, empty}) {
        auto a = VaultHelper::deriveVaultKey(*pw("pw"), nullptr, kFastIterations, path);
        auto b = VaultHelper::deriveVaultKey(*pw("pw"), nullptr, kFastIterations, path);
        ASSERT_TRUE(a && b) << path;
        EXPECT_NE(text(a), text(b)) << path;
    }
}

TEST_F(VaultHelperTest, DerivationFailuresNameTheirCause) {
    const std::string shortFile = root() + "short.ovelindb";
    std::ofstream(shortFile) << "0123456789";
    struct Case {
        const char* password;
        std::int32_t iterations;
        std::string path;
        VaultHelper::DeriveError expected;
    } cases[] = {
        {"", kFastIterations, "", VaultHelper::DeriveError::EmptyPassword},
        {"pw", 0, "", VaultHelper::DeriveError::BadIterations},
        {"pw", kFastIterations, shortFile, VaultHelper::DeriveError::ShortFile},
    };
    for (const Case& c : cases) {
        VaultHelper::DeriveError error = VaultHelper::DeriveError::None;
        EXPECT_FALSE(
            VaultHelper::deriveVaultKeyChecked(*pw(c.password), nullptr, c.iterations, c.path, error));
        EXPECT_EQ(error, c.expected) << c.password << " " << c.iterations << " " << c.path;
    }
}

TEST_F(VaultHelperTest, ValidateFileReportsEachKindOfFile) {
    auto vault = createVault("primary");
    const std::string path = vault->databaseFilePath();
    auto key = VaultHelper::deriveVaultKey(*pw("correct horse"), nullptr, kFastIterations, path);
    auto wrong = VaultHelper::deriveVaultKey(*pw("wrong"), nullptr, kFastIterations, path);
    EXPECT_EQ(VaultHelper::validateFile(root() + "none.ovelindb", nullptr), VaultOpenResult::FileMissing);
    EXPECT_EQ(VaultHelper::validateFile(path, nullptr), VaultOpenResult::OpenFailed);
    EXPECT_EQ(VaultHelper::validateFile(path, wrong.get()), VaultOpenResult::OpenFailed);
    EXPECT_EQ(VaultHelper::validateFile(path, key.get()), VaultOpenResult::Opened);

    struct Case {
        const char* sql;
        VaultOpenResult expected;
    } identities[] = {
        {"UPDATE Identity SET Version=5", VaultOpenResult::OlderVersion},
        {"UPDATE Identity SET Version=7", VaultOpenResult::NewerVersion},
        {"UPDATE Identity SET Version=6, Signature='tarnvexdb'", VaultOpenResult::NotAVault},
        {"DELETE FROM Identity", VaultOpenResult::NotAVault},
    };
    for (const Case& c : identities) {
        ASSERT_TRUE(exec(*vault, c.sql));
        EXPECT_EQ(VaultHelper::validateFile(path, key.get()), c.expected) << c.sql;
    }
}

TEST_F(VaultHelperTest, ValidateVaultFolderReadsIterationsFromMeta) {
    auto vault = createVault("primary", "pw", "local", 3);
    const std::string folder = vault->getFolder();
    EXPECT_EQ(VaultHelper::readKdfIterations(folder), 3);
    EXPECT_EQ(VaultHelper::validateVaultFolder(folder, *pw("pw"), nullptr), VaultOpenResult::Opened);
    EXPECT_EQ(VaultHelper::validateVaultFolder(folder, *pw("nope"), nullptr), VaultOpenResult::OpenFailed);

    nlohmann::json meta = FileUtils::readJSONFromFilePath(vault->metaFilePath());
    meta.erase("kdf_iter");
    ASSERT_TRUE(FileUtils::writeJSONToFilePath(vault->metaFilePath(), meta));
    EXPECT_EQ(VaultHelper::readKdfIterations(folder), 320000);

    FileUtils::deleteFile(vault->metaFilePath());
    EXPECT_THROW(VaultHelper::readKdfIterations(folder), nlohmann::json::type_error);
}

TEST_F(VaultHelperTest, TruncatedDatabaseIsNoVaultFolder) {
    const std::string folder = vaultFolder("primary");
    FileUtils::createDirectories(folder);
    std::ofstream(folder + "vault.ovelindb") << "0123456789";
    std::ofstream(folder + "vault.json") << "{}";
    EXPECT_EQ(VaultHelper::validateVaultFolder(folder, *pw("pw"), nullptr), VaultOpenResult::OpenFailed);
}

TEST_F(VaultHelperTest, OnlyCanonicalUuidsAndFixedNamesAreSafe) {
    struct Case {
        const char* uuid;
        bool safe;
    } cases[] = {
        {"primary", true},
        {"team-primary", true},
        {"sync", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"../0f8fad5b-d9cb-469f-a165-70867728", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5bxd9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"", false},
        {"..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VaultHelper::isSafeVaultUuid(c.uuid), c.safe) << c.uuid;
}
