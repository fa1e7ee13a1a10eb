#include "commands/TeamManager.h"
#include "commands/entities/Keyfile.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;

constexpr const char* kSecond = "5f3c1a2b-9d8e-4f7a-b6c5-4e3d2c1b0a99";

class VaultCommandsTest : public ::testing::Test {
protected:
    CommandHarness h;
    std::string keyFile;

    void SetUp() override {
        h.configure();
        keyFile = h.writeKeyFile("second.key");
        ASSERT_EQ(h.createVault("primary", "pw one")["success"], true);
        ASSERT_EQ(h.createVault(kSecond, "pw two", "Work", keyFile)["success"], true);
        h.notices().take();
    }
    std::shared_ptr<Vault> vault(const std::string& uuid) {
        return h.core().teamManager().getVault(uuid, "local");
    }
};

TEST_F(VaultCommandsTest, NamingAndReadingOneVault) {
    EXPECT_EQ(h.send("vault", "change_vault_name", {{"vault_uuid", kSecond}})["error"],
              "Empty vaultUUID or teamID, please send the missing");
    EXPECT_EQ(h.send("vault", "change_vault_name",
                     {{"vault_uuid", "9a9a9a9a-1111-4222-8333-444444444444"}, {"team_id", "local"}})["error"],
              "Vault not found for given UUID <9a9a9a9a-1111-4222-8333-444444444444 : local>");
    EXPECT_EQ(h.send("vault", "change_vault_name", {{"vault_uuid", kSecond}, {"team_id", "local"}})["error"],
              "VAULT_NAME not found in data.");

    EXPECT_EQ(h.send("vault", "change_vault_name",
                     {{"vault_uuid", kSecond}, {"team_id", "local"}, {"vault_name", "Family"}}),
              (nlohmann::json{{"success", true}}));
    EXPECT_EQ(vault(kSecond)->getName(), "Family");
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"reload", "vault", "", kSecond, "local"}}));

    const nlohmann::json meta =
        h.send("vault", "get_vault_meta", {{"vault_uuid", kSecond}, {"team_id", "local"}});
    EXPECT_EQ(meta["success"], true);
    EXPECT_EQ(meta["vault"]["vault_name"], "Family");
    EXPECT_EQ(h.send("vault", "get_all_vaults")["vaults"].size(), 2u);
    EXPECT_EQ(
        h.send("vault", "vacuum_database", {{"vault_uuid", "all"}, {"team_id", "all-teams"}})["success"],
        true);
    EXPECT_EQ(h.send("vault", "bogus", {{"vault_uuid", kSecond}, {"team_id", "local"}})["error"],
              "Unknown command ->bogus<- for Ovelin::VaultProcessor::processCommand");
}

TEST_F(VaultCommandsTest, CloudIdsDefaultByTeam) {
    EXPECT_EQ(h.send("vault", "get_remote_id_for_vault", {{"vault_uuid", "all"}, {"team_id", "local"}}),
              (nlohmann::json{{"local", {{"primary", 1}, {kSecond, 1}}}, {"success", true}}));
    EXPECT_EQ(h.send("vault", "get_remote_id_for_vault", {{"vault_uuid", "x"}, {"team_id", "acme"}}),
              (nlohmann::json{{"acme", {{"x", 0}}}, {"success", true}}));
    EXPECT_EQ(h.send("vault", "get_remote_id_for_vault", {{"vault_uuid", "x"}})["error"],
              "The teamID is empty.");
    EXPECT_EQ(h.send("vault", "get_remote_id_for_vault", {{"team_id", "local"}})["error"],
              "The vaultUUID is empty.");
}

TEST_F(VaultCommandsTest, ExportsTheStoredKeyFile) {
    const std::string exported = (h.base() / "exported.key").string();
    EXPECT_EQ(h.send("vault", "export_keyfile_for_vault",
                     {{"vault_uuid", kSecond}, {"team_id", "local"}, {"path", exported}})["success"],
              true);
    const KeyfileReadResult original = readKeyfile(keyFile);
    const KeyfileReadResult copy = readKeyfile(exported);
    ASSERT_EQ(copy.code, 0);
    ASSERT_TRUE(copy.key && original.key);
    EXPECT_EQ(copy.key->toString(), original.key->toString());
    EXPECT_EQ(h.send("vault", "export_keyfile_for_vault",
                     {{"vault_uuid", "primary"}, {"team_id", "local"}, {"path", exported + "2"}})["success"],
              false);
}

TEST_F(VaultCommandsTest, AReadOnlyVaultRefusesWritingCommandsOnly) {
    vault(kSecond)->setReadOnly(true);
    const nlohmann::json data = {{"vault_uuid", kSecond}, {"team_id", "local"}, {"vault_name", "Renamed"}};
    EXPECT_EQ(h.send("vault", "change_vault_name", data),
              (nlohmann::json{{"action", ""},
                              {"error", "Write operation performed on read-only vault DB."},
                              {"error_code", -968},
                              {"server_type", 0},
                              {"success", false},
                              {"type", ""}}));
    EXPECT_EQ(vault(kSecond)->getName(), "Work");
    EXPECT_EQ(h.send("vault", "get_last_password_changed_meta", data)["success"], true);
    // Erasing only reads, so a read-only vault can still be removed.
    EXPECT_EQ(h.send("master", "erase_vault", data)["success"], true);
}

TEST_F(VaultCommandsTest, TeamsListAndSwitch) {
    const nlohmann::json teams = h.send("team", "get_all_teams");
    ASSERT_EQ(teams["teams"].size(), 1u);
    EXPECT_EQ(teams["teams"][0]["team_id"], "local");
    EXPECT_FALSE(teams.contains("success"));
    EXPECT_EQ(h.send("team", "set_active_team", {{"team_id", ""}}), (nlohmann::json{{"success", false}}));
    EXPECT_EQ(h.send("team", "set_active_team", {{"team_id", "acme"}})["error"], "Error gettings vaults");
    EXPECT_EQ(h.send("team", "nope")["error"],
              "Invalid command for Ovelin::TeamCmdProcessor::processCommand");

    EXPECT_EQ(h.send("team", "empty_team", {{"team_company_slug", ""}})["error"], "Team Slug is empty");
    h.notices().take();
    EXPECT_EQ(h.send("team", "empty_team", {{"team_company_slug", "nobody"}}),
              (nlohmann::json{{"success", true}}));
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"reload", "master", "", "all", "all-teams"},
                                                       {"vault_erased", "vault", "", "all", "all-teams"},
                                                       {"reload", "vault", "", "all", "all-teams"}}));
    // The summary reply is a JSON text wrapped as one string.
    EXPECT_EQ(h.send("team", "upload_all_vaults_summary"), nlohmann::json(R"({"success":false})"));

    EXPECT_EQ(h.send("team", "refresh_teams_from_root_path"), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(h.state(), AppState::CONFIGURED_BUT_NOT_OPENED);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, "pw one")["success"], true);
    ASSERT_NE(vault(kSecond), nullptr);
    EXPECT_TRUE(vault(kSecond)->isOpen());
}

TEST_F(VaultCommandsTest, MasterPasswordInformationNeverCarriesThePassword) {
    const nlohmann::json info = h.send("master", "get_masterpassword_info");
    EXPECT_EQ(info["success"], true);
    EXPECT_EQ(info["length"], 6);
    EXPECT_EQ(info["keyfile_added"], false);
    EXPECT_TRUE(info["strength"].contains("score"));
    EXPECT_EQ(info.dump().find("pw one"), std::string::npos);
    h.send("master", "lock_closed");
    h.core().setAppState(AppState::LOCKED_OPEN);
    EXPECT_EQ(h.send("master", "get_masterpassword_info")["error"], "Primary Vault is not opened.");
}

} // namespace
} // namespace Ovelin
