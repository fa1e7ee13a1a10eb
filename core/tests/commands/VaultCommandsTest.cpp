#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "commands/entities/Keyfile.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "support/CommandHarness.h"
#include "vault/IconManager.h"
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

// A trashed item of the vault, written straight into its store.
void addTrashedItem(Vault& vault, const std::string& uuid) {
    auto item = std::make_unique<Item>(uuid, vault.getUuid(), vault.getTeamId(), 100, 100, 100, "Old", "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, /*trashed=*/1, 0, 0,
                                       1, "login", "login.default", 0, 0, 0);
    ASSERT_TRUE(vault.addItem(item));
    ASSERT_FALSE(vault.itemManager()->getTrashedItemUUIDs().empty());
}

TEST_F(VaultCommandsTest, RenamingRetitlesTheVaultsPasswordItem) {
    // The primary vault keeps a vault's password in an item named after it.
    auto item = std::make_unique<Item>(kSecond, "primary", "local", 100, 100, 100, "Ovelin Vault-Work", "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, "login",
                                       "login.default", 0, 0, 0);
    ASSERT_TRUE(vault("primary")->addItem(item));
    EXPECT_EQ(h.send("vault", "change_vault_name",
                     {{"vault_uuid", kSecond}, {"team_id", "local"}, {"vault_name", "Family"}})["success"],
              true);
    auto renamed = vault("primary")->itemManager()->getItemForUuid(kSecond);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, "Ovelin Vault-Family");
    EXPECT_GT(renamed->meta_updated_at, 100);
    EXPECT_EQ(vault(kSecond)->getName(), "Family");
}

TEST_F(VaultCommandsTest, EmptyTrashSparesReadOnlyVaults) {
    addTrashedItem(*vault("primary"), "aaaaaaaa-0000-4000-8000-000000000001");
    addTrashedItem(*vault(kSecond), "aaaaaaaa-0000-4000-8000-000000000002");
    vault(kSecond)->setReadOnly(true);

    EXPECT_EQ(h.send("vault", "empty_trash", {{"vault_uuid", "all"}, {"team_id", "all-teams"}}),
              (nlohmann::json{{"success", true}}));
    EXPECT_TRUE(vault("primary")->itemManager()->getTrashedItemUUIDs().empty());
    EXPECT_EQ(vault(kSecond)->itemManager()->getTrashedItemUUIDs().size(), 1u);
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"reload", "master", "", "all", "all-teams"}}));

    vault(kSecond)->setReadOnly(false);
    EXPECT_EQ(h.send("vault", "empty_trash", {{"vault_uuid", kSecond}, {"team_id", "local"}})["success"],
              true);
    EXPECT_TRUE(vault(kSecond)->itemManager()->getTrashedItemUUIDs().empty());
}

TEST_F(VaultCommandsTest, CustomVaultIconsAreKeptInThePrimaryVault) {
    const std::string icon = "c0c0c0c0-1111-4222-8333-444444444444";
    const nlohmann::json base = {{"vault_uuid", kSecond}, {"team_id", "local"}, {"vault_icon", icon}};
    nlohmann::json fromMissing = base;
    fromMissing["icon_src_vault_uuid"] = "9a9a9a9a-1111-4222-8333-444444444444";
    EXPECT_EQ(h.send("vault", "change_vault_icon", fromMissing)["error"], "Source icon vault not found.");
    nlohmann::json fromSecond = base;
    fromSecond["icon_src_vault_uuid"] = kSecond;
    EXPECT_EQ(h.send("vault", "change_vault_icon", fromSecond)["error"], "Vault icon data not found.");
    EXPECT_FALSE(vault(kSecond)->getIcon() == icon);

    const unsigned char png[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    auto data = std::make_unique<SecureMemory::ByteArray>(png, static_cast<std::int32_t>(sizeof png));
    ASSERT_TRUE(
        vault(kSecond)->iconManager()->addOrUpdateCustomIconData(icon, data, CustomIconType::VaultIcon, 5));
    EXPECT_EQ(h.send("vault", "change_vault_icon", fromSecond), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(vault(kSecond)->getIcon(), icon);
    auto copied = vault("primary")->iconManager()->getIconDataForUUID(icon);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->toString(), data->toString());
    // A built-in icon needs no source at all.
    EXPECT_EQ(h.send("vault", "change_vault_icon",
                     {{"vault_uuid", kSecond}, {"team_id", "local"}, {"vault_icon", "VAULT/v5"}}),
              (nlohmann::json{{"success", true}}));
}

TEST_F(VaultCommandsTest, PasswordChangeMetaIsReadWhileTheVaultsAreClosed) {
    ASSERT_EQ(h.send("master", "lock_closed")["success"], true);
    const nlohmann::json meta =
        h.send("vault", "get_last_password_changed_meta", {{"vault_uuid", kSecond}, {"team_id", "local"}});
    EXPECT_EQ(meta["success"], true) << meta.dump();
    EXPECT_TRUE(meta.contains("kdf_iter"));
    EXPECT_EQ(h.send("vault", "get_last_password_changed_meta",
                     {{"vault_uuid", "../primary"}, {"team_id", "local"}}),
              (nlohmann::json{{"success", false}}));
}

TEST_F(VaultCommandsTest, RemovalReasonsDecideTheAlert) {
    const struct {
        int reason;
        bool alert;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string uuid = "5f3c1a2b-9d8e-4f7a-b6c5-4e3d2c1b0a0" + std::to_string(c.reason);
        ASSERT_EQ(h.createVault(uuid, "pw", "Gone")["success"], true);
        h.notices().take();
        EXPECT_EQ(VaultProcessor::removeVault(uuid, "local", false, c.reason, false)["success"], true);
        std::vector<Notice> notices = h.notices().take();
        ASSERT_EQ(notices.size(), c.alert ? 3u : 2u);
        EXPECT_EQ(notices[0], (Notice{"reload", "master", "", uuid, "local"}));
        EXPECT_EQ(notices[1], (Notice{"vault_erased", "vault", "", uuid, "local"}));
        if (c.alert) {
            EXPECT_EQ(notices[2].name, "secondary_vault_removed");
            EXPECT_EQ(notices[2].type, "alert");
            const nlohmann::json data = nlohmann::json::parse(notices[2].data);
            EXPECT_EQ(data["remove_reason"], c.reason);
            EXPECT_EQ(data["p"], 65);
            EXPECT_EQ(data["vault_uuid"], uuid);
        }
    }
    EXPECT_EQ(VaultProcessor::removeVault("9a9a9a9a-1111-4222-8333-444444444444", "local", false, 0, false),
              (nlohmann::json{{"success", false}}));
    EXPECT_TRUE(h.notices().take().empty());
}

TEST(VaultProcessorNamesTest, ReasonsCloudEventsAndHubLevels) {
    const char* reasons[] = {"removed_manually", "removed_from_cloud", "removed_from_another_device",
                             "password_changed", "access_revoked",     "hub_changed",
                             "hub_removed"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(VaultProcessor::removeReasonToString(i), reasons[i]);
    EXPECT_STREQ(VaultProcessor::removeReasonToString(7), "");
    EXPECT_EQ(VaultProcessor::cloudConnectedEventName(15), "one_drive_connected");
    EXPECT_EQ(VaultProcessor::cloudConnectedEventName(16), "google_drive_connected");
    EXPECT_EQ(VaultProcessor::cloudConnectedEventName(1), "");
    const struct {
        bool a, b, c;
        int level;
    } levels[] = {
        {true, true, false, 3}, {true, false, true, 2}, {false, true, true, 1}, {false, true, false, 0}};
    for (const auto& l : levels)
        EXPECT_EQ(VaultProcessor::hubPermissionLevel(l.a, l.b, l.c), l.level);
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
