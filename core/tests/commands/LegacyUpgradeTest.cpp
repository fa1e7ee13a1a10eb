// Turning a vault file of the older formats into the local primary vault
// through the master entry.
#include "commands/Core.h"
#include "items/ItemManager.h"
#include "support/CommandHarness.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"

#include "support/LegacyVaultWriter.h"
// Compiled here only: the other command tests have no use for it.
#include "../vault/support/LegacyVaultWriter.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

using OvelinTest::LegacyVaultWriter;
using testing::CommandHarness;
using testing::Notice;
namespace fs = std::filesystem;

constexpr const char* kPassword = "old vault password";
constexpr const char* kLocalCard = "11111111-0000-4000-8000-00000000000a";
constexpr const char* kCloudCard = "11111111-0000-4000-8000-00000000000b";

const char* const kTemplates = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1},"items":[{"uid":"login.default","name":"Login","icon":{"id":1},
    "fields":[{"uid":"11","label":"Username","type":"username"},{"uid":"12","label":"Password","type":"password",
    "sensitive":true},{"uid":"13","label":"Website","type":"url"}]}]}
])";

std::string cardJson(const std::string& uuid, const std::string& user) {
    return R"({"uuid":")" + uuid + R"(","updatetime":1200,"iconid":0,"name":"Mail","note":"",
      "templatetype":"login.default","fields":[
        {"uid":11,"updatetime":1100,"label":"User","value":")" +
           user + R"(","type":"username","sensitive":0,"isdeleted":0},
        {"uid":12,"updatetime":1150,"label":"Pass","value":"pw5","type":"password","sensitive":1,"isdeleted":0}]})";
}

class LegacyUpgradeTest : public ::testing::Test {
protected:
    CommandHarness h;

    void SetUp() override {
        const std::string templates = (h.base() / "legacy-templates.json").string();
        std::ofstream(templates) << kTemplates;
        ASSERT_TRUE(StandardTemplates::instance().load(templates));
        ASSERT_EQ(h.configure()["success"], true);
    }

    std::string path(const std::string& name) const { return (h.base() / name).string(); }

    // A format-5 file holding one card.
    std::string writeFile(const std::string& name, const std::string& cardUuid, bool damaged = false) {
        const std::string file = path(name);
        {
            LegacyVaultWriter writer(file, 5, 5, kPassword);
            writer.addCard({cardUuid, cardJson(cardUuid, "bob"), 0, 0, "login", "bob", "", 1200});
            if (damaged) {
                // An index whose recorded definition no longer matches its
                // entries: the file still opens and reads, but fails its
                // integrity check.
                writer.exec("CREATE TABLE Spare(a INTEGER, b INTEGER)");
                writer.exec("INSERT INTO Spare VALUES(1, 100)");
                writer.exec("INSERT INTO Spare VALUES(2, 200)");
                writer.exec("CREATE INDEX SpareIndex ON Spare(a)");
                writer.exec("PRAGMA writable_schema = ON");
                writer.exec("UPDATE sqlite_master SET sql = 'CREATE INDEX SpareIndex ON Spare(b)' "
                            "WHERE name = 'SpareIndex'");
            }
        }
        return file;
    }

    nlohmann::json upgrade(const std::string& local, const std::string& cloud,
                           const char* password = kPassword) {
        return h.master("upgrade_db5", {{"path", local}, {"path_cloud", cloud}, {"vault_name", "Old"}},
                        password);
    }

    std::shared_ptr<Vault> primary() { return h.core().teamManager().getVault("primary", "local"); }

    bool holds(const char* cardUuid) {
        auto vault = primary();
        return vault && vault->isOpen() && vault->itemManager()->getItemForUuid(cardUuid) != nullptr;
    }
};

TEST_F(LegacyUpgradeTest, AUsableFileBecomesTheUnlockedPrimaryVault) {
    const std::string local = writeFile("old.keychain", kLocalCard);
    const nlohmann::json reply = upgrade(local, path("never-read.keychain"));
    ASSERT_EQ(reply["success"], true) << reply.dump();
    EXPECT_FALSE(reply.contains("error_code"));
    EXPECT_TRUE(reply["primary_vaults"].contains("local"));
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    EXPECT_TRUE(holds(kLocalCard));
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"opened", "master", R"({"context":6})", "primary", "local"},
                                   {"reload", "master", "", "primary", "local"},
                                   {"vault_restored", "vault", "", "primary", "local"}}));

    // The new vault opens with the old password after a hard lock.
    ASSERT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, kPassword)["success"], true);
    EXPECT_TRUE(holds(kLocalCard));
}

TEST_F(LegacyUpgradeTest, UnusableFilesAreRefusedAndCreateNothing) {
    const std::string good = writeFile("good.keychain", kLocalCard);
    const std::string damaged = writeFile("damaged.keychain", kLocalCard, true);
    const struct {
        const char* what;
        std::string local;
        std::string cloud;
        const char* password;
    } cases[] = {
        {"wrong password, no cloud copy", good, "", "wrong password"},
        {"damaged file, no cloud copy", damaged, "", kPassword},
        {"damaged file, damaged cloud copy", damaged, damaged, kPassword},
        {"missing file, missing cloud copy", path("missing.keychain"), path("gone.keychain"), kPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nlohmann::json reply = upgrade(c.local, c.cloud, c.password);
        EXPECT_EQ(reply, (nlohmann::json{{"error", "Incorrectpasswordorinvalidfile."},
                                         {"error_code", -991},
                                         {"success", false}}));
        EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
        EXPECT_FALSE(fs::exists(h.rootPath() + "Vaults/primary"));
        EXPECT_TRUE(h.notices().take().empty());
    }
}

TEST_F(LegacyUpgradeTest, ACloudCopyStandsInForAnUnusableLocalFile) {
    const std::string cloud = writeFile("cloud.keychain", kCloudCard);
    const std::string damaged = writeFile("damaged.keychain", kLocalCard, true);
    const nlohmann::json reply = upgrade(damaged, cloud);
    ASSERT_EQ(reply["success"], true) << reply.dump();
    EXPECT_FALSE(reply.contains("error_code"));
    EXPECT_TRUE(holds(kCloudCard));
    EXPECT_FALSE(holds(kLocalCard)) << "nothing of the damaged file is imported";
}

TEST_F(LegacyUpgradeTest, AnEmptyLocalFileIsReportedBesideTheCloudCopy) {
    const std::string cloud = writeFile("cloud.keychain", kCloudCard);
    const std::string empty = path("empty.keychain");
    std::ofstream(empty).close();
    const nlohmann::json reply = upgrade(empty, cloud);
    EXPECT_EQ(reply["success"], true) << reply.dump();
    EXPECT_EQ(reply["error_code"], -998);
    EXPECT_TRUE(holds(kCloudCard));
}

TEST_F(LegacyUpgradeTest, AnExistingPrimaryVaultIsNeverReplaced) {
    ASSERT_EQ(h.createVault("primary", "current password")["success"], true);
    h.notices().take();
    const std::string local = writeFile("old.keychain", kLocalCard);
    EXPECT_EQ(upgrade(local, "")["success"], false);
    EXPECT_FALSE(holds(kLocalCard));
    EXPECT_TRUE(h.notices().take().empty());
    ASSERT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, "current password")["success"], true);
}

} // namespace
} // namespace Ovelin
