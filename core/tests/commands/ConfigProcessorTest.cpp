#include "commands/CoreConfigurator.h"
#include "commands/TeamManager.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

using testing::CommandHarness;
namespace fs = std::filesystem;

constexpr const char* kPassword = "move me";

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

TEST(ConfigProcessorTest, ConfigurationChecksItsDictionary) {
    CommandHarness h;
    EXPECT_EQ(
        h.send("config", "get_config"),
        (nlohmann::json{{"app_state", 0}, {"primary_vaults", nlohmann::json::object()}, {"success", true}}));

    const struct {
        const char* key;
        nlohmann::json value;
        int code;
    } cases[] = {
        {"logintemplate_path", "", -986}, {"root_path", "", -957},
        {"temp_path", "", -986},          {"template_path", "", -986},
        {"net_config", "proxy", -986},    {"update_and_analytics_config", 5, -986},
        {"device_name", 12, -990},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        nlohmann::json dict = h.configDictionary();
        dict[c.key] = c.value;
        EXPECT_EQ(h.send("config", "config", dict)["error_code"], c.code);
        EXPECT_EQ(h.state(), AppState::NONE);
    }
    EXPECT_EQ(h.send("config", "Config", h.configDictionary())["error_code"], -964);

    const nlohmann::json ok = h.configure();
    EXPECT_EQ(ok["success"], true);
    EXPECT_EQ(ok["should_ask_mp"], false);
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
    EXPECT_EQ(h.core().coreConfigurator().getUpdateInfo().appPackageId, "test.package");
    h.core().setAppState(AppState::LOCKED_OPEN);
    EXPECT_EQ(h.send("config", "nope")["error"], "Unknown action for config type command");
}

TEST(ConfigProcessorTest, ConfigurationFindsTheVaultsOfTheDataRoot) {
    CommandHarness h;
    h.configure();
    ASSERT_EQ(h.createVault("primary", kPassword)["success"], true);
    h.send("master", "lock_closed");
    // Configuring again (as after a restart) finds the vault, closed.
    h.core().setAppState(AppState::NONE);
    const nlohmann::json reply = h.configure();
    EXPECT_EQ(reply["primary_vaults"].size(), 1u);
    EXPECT_EQ(reply["primary_vaults"]["local"]["vault_uuid"], "primary");
    EXPECT_EQ(h.state(), AppState::CONFIGURED_BUT_NOT_OPENED);
    // In that state every command passes the gate, so the processor answers.
    const nlohmann::json again = h.configure();
    EXPECT_EQ(again, (nlohmann::json{{"error", "App is already configured. Curren State: 1"},
                                     {"error_code", -973},
                                     {"success", false}}));
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, kPassword)["success"], true);
}

TEST(ConfigProcessorTest, ValidateDataRootLooksForAPrimaryVault) {
    CommandHarness h;
    const fs::path base = h.base();
    touch(base / "a" / "Vaults" / "primary" / "vault.ovelindb");
    touch(base / "b" / "Teams" / "acme" / "team-primary" / "vault.ovelindb");
    touch(base / "c" / "Teams" / "acme" / "other" / "vault.ovelindb");
    fs::create_directories(base / "d");
    const struct {
        std::string path;
        bool found;
    } cases[] = {
        {(base / "a").string(), true},  {(base / "a").string() + "/", true},
        {(base / "b").string(), true},  {(base / "c").string(), false},
        {(base / "d").string(), false}, {(base / "missing").string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.send("config", "validate_ovelin_data", {{"path", c.path}})["success"], c.found) << c.path;
}

class MoveDataRootTest : public ::testing::Test {
protected:
    CommandHarness h;
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", kPassword)["success"], true);
        h.notices().take();
    }
    nlohmann::json move(const std::string& oldPath, const std::string& newPath) {
        return h.send("config", "update_rootpath", {{"old_path", oldPath}, {"new_path", newPath}});
    }
};

TEST_F(MoveDataRootTest, RefusedMovesTouchNothing) {
    const std::string root = h.rootPath();
    const fs::path other = h.base() / "other";
    touch(other / "precious.txt");
    const struct {
        std::string oldPath;
        std::string newPath;
        const char* error;
        int code;
    } cases[] = {
        {"", (h.base() / "new").string(), "Invalid data path", 0},
        {root, "", "Invalid data path", 0},
        {root, root, "Cannot create recursive location", -988},
        {root, root + "inside", "Cannot create recursive location", -988},
        {root.substr(0, root.size() - 1), root.substr(0, root.size() - 1) + "2",
         "Cannot create recursive location", -988},
        // Only the configured data root may be moved (and so deleted).
        {other.string(), (h.base() / "new").string(), "The old path is not the current data location.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldPath + " -> " + c.newPath);
        const nlohmann::json reply = move(c.oldPath, c.newPath);
        EXPECT_EQ(reply, (nlohmann::json{{"error", c.error}, {"error_code", c.code}, {"success", false}}));
    }
    EXPECT_TRUE(fs::exists(other / "precious.txt"));
    EXPECT_FALSE(fs::exists(h.base() / "new"));
    EXPECT_TRUE(h.core().teamManager().getMasterPrimaryVault()->isOpen());
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
}

TEST_F(MoveDataRootTest, AFailedCopyKeepsTheOldRootAndItsOpenVaults) {
    // A file where the new folder should go makes the copy fail.
    const fs::path blocked = h.base() / "blocked";
    touch(blocked);
    const nlohmann::json reply = move(h.rootPath(), blocked.string());
    EXPECT_EQ(reply["error_code"], -952);
    EXPECT_TRUE(fs::exists(h.rootPath() + "Vaults/primary/vault.ovelindb"));
    EXPECT_TRUE(h.core().teamManager().getMasterPrimaryVault()->isOpen());
    EXPECT_EQ(h.core().config().getRootPath(), h.rootPath());
}

TEST_F(MoveDataRootTest, AMoveCopiesDeletesTheOldRootAndReopens) {
    const std::string newRoot = (h.base() / "moved").string();
    const nlohmann::json reply = move(h.rootPath(), newRoot);
    ASSERT_EQ(reply["success"], true) << reply.dump();
    EXPECT_EQ(reply["newPath"], newRoot);
    EXPECT_FALSE(fs::exists(h.rootPath()));
    EXPECT_TRUE(fs::exists(newRoot + "/Vaults/primary/vault.ovelindb"));
    EXPECT_EQ(h.core().config().getRootPath(), newRoot + "/");
    auto primary = h.core().teamManager().getMasterPrimaryVault();
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(primary->isOpen());
    EXPECT_EQ(primary->getFolder(), newRoot + "/Vaults/primary/");
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
}

TEST(ConfigProcessorTest, ChangeRootSwitchesWithoutCopying) {
    CommandHarness h;
    h.configure();
    ASSERT_EQ(h.createVault("primary", kPassword)["success"], true);
    EXPECT_EQ(h.send("config", "change_rootpath", {{"new_path", ""}})["error"], "Invalid data path");

    const std::string empty = (h.base() / "empty").string() + "/";
    const nlohmann::json reply = h.send("config", "change_rootpath", {{"new_path", empty}});
    EXPECT_EQ(reply, (nlohmann::json{{"primary_vaults", nlohmann::json::object()}, {"success", true}}));
    EXPECT_EQ(h.state(), AppState::DATA_DOES_NOT_EXIST);
    EXPECT_TRUE(fs::exists(h.rootPath() + "Vaults/primary/vault.ovelindb"));

    // Back to the first root: its vault is found again, closed.
    h.core().setAppState(AppState::LOCKED_OPEN);
    const nlohmann::json back = h.send("config", "change_rootpath", {{"new_path", h.rootPath()}});
    EXPECT_EQ(back["primary_vaults"].size(), 1u);
    EXPECT_EQ(h.state(), AppState::CONFIGURED_BUT_NOT_OPENED);
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, kPassword)["success"], true);
}

} // namespace
} // namespace Ovelin
