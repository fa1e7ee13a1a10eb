#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;
namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kNewPassword = "new horse battery staple";
constexpr const char* kSecondVault = "2b7c7f1e-6f0a-4c1e-9d0b-5a0e8d1c2f3a";
// The verifier the desktop layer computes from the PIN "1234".
constexpr const char* kPinVerifier = "7110eda4d09e062aa5e4a390b0a572ac0d2c0220";

const std::string kOpened1 = R"({"context":1})";

nlohmann::json pinData(const char* verifier = kPinVerifier) {
    return {{"pin", verifier}, {"pin_length", 4}};
}

nlohmann::json openData() {
    return {{"team_id", "local"}};
}

class CommandFlowTest : public ::testing::Test {
protected:
    CommandHarness h;

    void configureAndCreate(const std::string& keyFile = "") {
        const nlohmann::json config = h.configure();
        ASSERT_EQ(config["success"], true) << config.dump();
        EXPECT_EQ(config["primary_vaults"], nlohmann::json::object());
        EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
        const nlohmann::json created = h.createVault("primary", kPassword, "Personal", keyFile);
        ASSERT_EQ(created["success"], true) << created.dump();
        EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
        h.notices().take();
    }

    std::shared_ptr<Vault> vault(const std::string& uuid) {
        return h.core().teamManager().getVault(uuid, "local");
    }
};

TEST_F(CommandFlowTest, AWholeSessionThroughTheDispatcher) {
    // Configure: no data yet.
    EXPECT_EQ(h.send("config", "get_config")["app_state"], 0);
    const nlohmann::json config = h.configure();
    EXPECT_EQ(config["success"], true);
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
    // Without data the gate already refuses a second configuration.
    EXPECT_EQ(h.send("config", "config", h.configDictionary())["error_code"], -963);

    // The first vault unlocks the application.
    const nlohmann::json created = h.createVault("primary", kPassword);
    ASSERT_EQ(created["success"], true) << created.dump();
    EXPECT_EQ(created["created_vault_uuid"], "primary");
    EXPECT_EQ(created["vaults"].size(), 1u);
    EXPECT_TRUE(fs::exists(h.rootPath() + "Vaults/primary/vault.ovelindb"));
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"opened", "master", R"({"context":2})", "primary", "local"},
                                   {"vault_created", "vault", "{}", "primary", "local"},
                                   {"reload", "master", "{}", "primary", "local"}}));
    EXPECT_EQ(h.send("config", "validate_ovelin_data", {{"path", h.rootPath()}})["success"], true);

    // Hard lock closes the vault; the gate then refuses vault reads.
    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_EQ(h.state(), AppState::LOCKED_CLOSED);
    EXPECT_FALSE(vault("primary")->isOpen());
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"app_locked"});
    EXPECT_EQ(h.send("item", "get_item")["error_code"], -966);

    // A wrong password leaves everything locked; the right one opens.
    const nlohmann::json wrong = h.master("open", openData(), "wrong");
    EXPECT_EQ(wrong["success"], false);
    EXPECT_EQ(wrong["error"], "Error in opening vault with the given credentials.");
    EXPECT_EQ(h.state(), AppState::LOCKED_CLOSED);
    EXPECT_TRUE(h.notices().take().empty());
    const nlohmann::json opened = h.master("open", openData(), kPassword);
    ASSERT_EQ(opened["success"], true) << opened.dump();
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"opened", "master", kOpened1, "primary", "local"}}));

    // PIN: set, lock, wrong PIN, right PIN.
    EXPECT_EQ(h.master("enable_pin", pinData(), "1234")["success"], true);
    EXPECT_EQ(h.send("master", "lock_pin")["success"], true);
    EXPECT_EQ(h.state(), AppState::LOCKED_BY_PIN);
    EXPECT_EQ(h.send("vault", "get_all_vaults")["error_code"], -965);
    EXPECT_EQ(h.master("unlock_pin", pinData("0000000000000000000000000000000000000000"), "0000")["error"],
              "Incorrect PIN Code.");
    EXPECT_EQ(h.state(), AppState::LOCKED_BY_PIN);
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"app_locked"});
    EXPECT_EQ(h.master("unlock_pin", pinData(), "1234")["success"], true);
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"opened", "master", kOpened1, "primary", "local"}}));
    EXPECT_EQ(h.send("master", "verify_pin", pinData()), (nlohmann::json{{"success", true}}));

    // Change the master password: the old one stops working.
    const nlohmann::json changed =
        h.master("change_password", {{"vault_uuid", "primary"}, {"team_id", "local"}}, kNewPassword);
    ASSERT_EQ(changed["success"], true) << changed.dump();
    EXPECT_EQ(changed["primary_vault"]["vault_uuid"], "primary");
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"reload", "master", "", "primary", "local"},
                                   {"vault_mp_changed", "vault", "{}", "primary", "local"},
                                   {"local_vault_changed", "master", "{}", "primary", "local"}}));
    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_EQ(h.master("open", openData(), kPassword)["success"], false);
    ASSERT_EQ(h.master("open", openData(), kNewPassword)["success"], true);
    h.notices().take();

    // A second vault opens with the primary at every unlock.
    const nlohmann::json second = h.createVault(kSecondVault, "second vault password", "Work");
    ASSERT_EQ(second["success"], true) << second.dump();
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"vault_created", "vault", "{}", kSecondVault, "local"},
                                   {"reload", "master", "{}", kSecondVault, "local"}}));
    const std::shared_ptr<Vault> secondVault = vault(kSecondVault);
    ASSERT_NE(secondVault, nullptr);
    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_FALSE(secondVault->isOpen());
    ASSERT_EQ(h.master("open", openData(), kNewPassword)["success"], true);
    ASSERT_NE(vault(kSecondVault), nullptr);
    EXPECT_TRUE(vault(kSecondVault)->isOpen());
    const nlohmann::json all = h.send("vault", "get_all_vaults");
    EXPECT_EQ(all["vaults"].size(), 2u) << all.dump();
    h.notices().take();

    // Remove it: its folder goes, the primary stays.
    const std::string secondFolder = vault(kSecondVault)->getFolder();
    EXPECT_EQ(
        h.send("master", "erase_vault", {{"vault_uuid", kSecondVault}, {"team_id", "local"}})["success"],
        true);
    EXPECT_FALSE(fs::exists(secondFolder));
    EXPECT_EQ(vault(kSecondVault), nullptr);
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"reload", "master", "", kSecondVault, "local"},
                                   {"vault_erased", "vault", "", kSecondVault, "local"}}));
    EXPECT_EQ(h.send("vault", "get_all_vaults")["vaults"].size(), 1u);

    // The master vault itself is erased only with a new master team.
    EXPECT_EQ(h.send("master", "erase_vault", {{"vault_uuid", "primary"}, {"team_id", "local"}})["error"],
              "No data for setting new team");

    // Erase everything.
    EXPECT_EQ(h.send("master", "erase_all", {{"erase_backups", true}})["success"], true);
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
    EXPECT_FALSE(fs::exists(h.rootPath() + "Vaults"));
    // Website icons go off with the data before anything is deleted.
    EXPECT_EQ(h.notices().take(),
              (std::vector<Notice>{{"favicon_enabled_changed", "master", R"({"enabled":false})", "all", "all-teams"},
                                   {"reload", "master", R"({"erased_all_data":true,"is_deprovision":false})",
                                    "all", "all-teams"},
                                   {"reload", "vault", "", "all", "all-teams"}}));
    EXPECT_EQ(h.send("config", "validate_ovelin_data", {{"path", h.rootPath()}})["success"], false);
}

TEST_F(CommandFlowTest, AKeyFileVaultNeverUnlocksWithoutItsKeyFile) {
    const std::string keyFile = h.writeKeyFile("vault.key");
    const std::string otherKeyFile = h.writeKeyFile("other.key");
    configureAndCreate(keyFile);
    EXPECT_EQ(h.send("master", "get_masterpassword_info")["keyfile_added"], true);

    // Hard lock: the database itself refuses a missing or wrong key file.
    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_EQ(h.master("open", openData(), kPassword)["success"], false);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}, {"keyfile", otherKeyFile}}, kPassword)["success"],
              false);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}, {"keyfile", h.base().string() + "/missing.key"}},
                       kPassword)["error_code"],
              -998);
    EXPECT_EQ(h.state(), AppState::LOCKED_CLOSED);
    ASSERT_EQ(h.master("open", {{"team_id", "local"}, {"keyfile", keyFile}}, kPassword)["success"], true);

    // Soft lock: the vault stays open, and the stored credentials decide.
    EXPECT_EQ(h.send("master", "lock_opened")["success"], true);
    EXPECT_EQ(h.state(), AppState::LOCKED_OPEN);
    const struct {
        const char* password;
        std::string keyFile;
        bool unlocks;
    } attempts[] = {
        {kPassword, "", false},
        {kPassword, otherKeyFile, false},
        {"wrong", keyFile, false},
        {kPassword, keyFile, true},
    };
    for (const auto& a : attempts) {
        nlohmann::json data = nlohmann::json::object();
        if (!a.keyFile.empty())
            data["keyfile"] = a.keyFile;
        const nlohmann::json reply = h.master("unlock_password", data, a.password);
        EXPECT_EQ(reply["success"], a.unlocks) << reply.dump();
        EXPECT_EQ(h.state(), a.unlocks ? AppState::OPEN_UNLOCKED : AppState::LOCKED_OPEN);
    }
}

TEST_F(CommandFlowTest, UnlockPasswordWhileUnlockedStillChecksThePassword) {
    configureAndCreate();
    const nlohmann::json wrong = h.master("unlock_password", nlohmann::json::object(), "not the password");
    EXPECT_EQ(wrong["success"], false);
    EXPECT_EQ(wrong["error"], "Error in unlocking vault with the given credentials.");
    EXPECT_TRUE(h.notices().take().empty());
    EXPECT_EQ(h.master("unlock_password", nlohmann::json::object(), kPassword)["success"], true);
    EXPECT_EQ(h.notices().takeNames(), std::vector<std::string>{"opened"});
}

TEST_F(CommandFlowTest, ACorrectPinNeverOpensAHardLockedCore) {
    configureAndCreate();
    ASSERT_EQ(h.master("enable_pin", pinData(), "1234")["success"], true);
    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    h.notices().take();

    const nlohmann::json reply = h.master("unlock_pin", pinData(), "1234");
    EXPECT_EQ(reply["error"], "Master primary vault is not found or is not open.");
    EXPECT_EQ(h.state(), AppState::LOCKED_CLOSED);
    EXPECT_TRUE(h.notices().take().empty());
}

TEST_F(CommandFlowTest, PinChecksComeBeforeAnyStateChange) {
    configureAndCreate();
    ASSERT_EQ(h.master("enable_pin", pinData(), "1234")["success"], true);
    h.send("master", "lock_pin");
    const struct {
        nlohmann::json data;
        const char* secret;
        const char* error;
    } cases[] = {
        {{{"pin_length", 4}}, "1234", "PIN Code not found in data."},
        {{{"pin", kPinVerifier}, {"pin_length", 0}}, "1234", "Pin length is 0."},
        {pinData(), nullptr, "Pin value is null."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.master("unlock_pin", c.data, c.secret)["error"], c.error);
        EXPECT_EQ(h.state(), AppState::LOCKED_BY_PIN);
    }
    // enable_pin needs an unlocked application and stores nothing otherwise.
    h.send("master", "lock_closed");
    EXPECT_EQ(h.master("enable_pin", pinData("ffffffffffffffffffffffffffffffffffffffff"), "9999")["error"],
              "Error in enabling pin code because vault is not unlocked.");
}

TEST_F(CommandFlowTest, SoftLocksAnswerFalseOutsideTheirState) {
    configureAndCreate();
    const struct {
        const char* action;
        AppState before;
        bool success;
        AppState after;
        std::vector<std::string> notices;
    } cases[] = {
        {"lock_opened", AppState::LOCKED_OPEN, false, AppState::LOCKED_OPEN, {}},
        {"unlock_opened", AppState::OPEN_UNLOCKED, false, AppState::OPEN_UNLOCKED, {}},
        {"lock_opened", AppState::OPEN_UNLOCKED, true, AppState::LOCKED_OPEN, {"app_locked"}},
        {"unlock_opened", AppState::LOCKED_OPEN, true, AppState::OPEN_UNLOCKED, {"opened"}},
        {"lock_closed", AppState::CONFIGURED_BUT_NOT_OPENED, true, AppState::CONFIGURED_BUT_NOT_OPENED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        h.core().setAppState(c.before);
        EXPECT_EQ(h.send("master", c.action)["success"], c.success);
        EXPECT_EQ(h.state(), c.after);
        EXPECT_EQ(h.notices().takeNames(), c.notices);
    }
    h.core().setAppState(AppState::LOCKED_OPEN);
    EXPECT_EQ(h.send("master", "get_lock_state"), (nlohmann::json{{"lock_state", 4}, {"success", true}}));
    EXPECT_EQ(h.send("master", "Lock_pin")["error"], "Unknown master type command");
}

TEST_F(CommandFlowTest, ASecondaryVaultKeepsOpeningAfterItsPasswordChanged) {
    configureAndCreate();
    ASSERT_EQ(h.createVault(kSecondVault, "first secondary password", "Work")["success"], true);
    const nlohmann::json changed = h.master(
        "change_password", {{"vault_uuid", kSecondVault}, {"team_id", "local"}}, "second secondary password");
    ASSERT_EQ(changed["success"], true) << changed.dump();

    EXPECT_EQ(h.send("master", "lock_closed")["success"], true);
    ASSERT_EQ(h.master("open", openData(), kPassword)["success"], true);
    ASSERT_NE(vault(kSecondVault), nullptr);
    EXPECT_TRUE(vault(kSecondVault)->isOpen());
}

TEST_F(CommandFlowTest, VaultFolderNamesMustBeCanonicalUuids) {
    configureAndCreate();
    for (const char* uuid : {"../escape", "not-a-uuid", "2b7c7f1e-6f0a-4c1e-9d0b-5a0e8d1c2f3a/.."}) {
        const nlohmann::json reply = h.createVault(uuid, "pw");
        EXPECT_EQ(reply["error"], "Error in creating vault with the given credentials.") << uuid;
    }
    EXPECT_FALSE(fs::exists(h.base() / "escape"));
}

} // namespace
} // namespace Ovelin
