#include "commands/CommandProcessor.h"
#include "support/CommandHarness.h"

#include <gtest/gtest.h>

#include <cctype>

namespace Ovelin {
namespace {

using testing::CommandHarness;

constexpr const char* kPassword = "primary password";
constexpr const char* kSecondPassword = "second password";
constexpr const char* kSecond = "0b8e5bb4-3c57-4c0e-8f5c-7d9a2a1b6e21";

class VaultKeyCommandsTest : public ::testing::Test {
protected:
    CommandHarness h;

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", kPassword)["success"], true);
        ASSERT_EQ(h.createVault(kSecond, kSecondPassword, "Work")["success"], true);
        h.notices().take();
    }

    SecretResult ask(const std::string& action, const nlohmann::json& data) {
        const nlohmann::json command = {{"type", "master"}, {"action", action}, {"data", data}};
        return CommandProcessor::processSecure(command.dump());
    }
    SecretResult askWith(const std::string& action, const nlohmann::json& data, const std::string& secret) {
        const nlohmann::json command = {{"type", "master"}, {"action", action}, {"data", data}};
        auto handle = std::make_unique<secure_string>(secret.data(), secret.size());
        return CommandProcessor::processSecure(command.dump(), handle);
    }
    static std::string text(const SecretResult& result) {
        return result.secret ? std::string(result.secret->data(), result.secret->size())
                             : std::string("<none>");
    }
    std::string derivedKey(const std::string& vault) {
        return text(ask("get_derived_key_for_vault", {{"team_id", "local"}, {"vault_uuid", vault}}));
    }
};

TEST_F(VaultKeyCommandsTest, SecretsLeaveOnlyBesideTheReply) {
    const SecretResult key =
        ask("get_derived_key_for_vault", {{"team_id", "local"}, {"vault_uuid", kSecond}});
    EXPECT_EQ(key.reply, R"({"success":true})");
    ASSERT_NE(key.secret, nullptr);
    // The raw key text of the vault (key and salt), as lowercase hex.
    EXPECT_GT(key.secret->size(), 64u);
    EXPECT_EQ(key.secret->size() % 2, 0u);
    for (char c : *key.secret)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) &&
                    !std::isupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(
        text(ask("get_mp_for_vault", {{"team_id", "local"}, {"vault_uuid", kSecond}, {"fetch_reason", 1}})),
        kSecondPassword);
    const struct {
        const char* action;
        nlohmann::json data;
    } empty[] = {
        {"get_derived_key_for_vault",
         {{"team_id", "local"}, {"vault_uuid", "9d5c2e1a-0000-4000-8000-000000000000"}}},
        {"get_derived_key_for_vault", {{"team_id", "acme"}, {"vault_uuid", kSecond}}},
        {"get_keyfile_for_vault", {{"team_id", "local"}, {"vault_uuid", kSecond}}},
        {"get_cloud_auth", {{"team_id", "local"}}},
        {"unknown_action", nlohmann::json::object()},
    };
    for (const auto& c : empty) {
        const SecretResult result = ask(c.action, c.data);
        EXPECT_EQ(result.secret, nullptr) << c.action << " " << c.data.dump();
        EXPECT_EQ(result.reply, R"({"success":true})");
    }
}

TEST_F(VaultKeyCommandsTest, TheMasterPasswordIsGivenOnlyForTheExactStoredKey) {
    const std::string key = derivedKey(kSecond);
    ASSERT_NE(key, "<none>");
    std::string changed = key;
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    const nlohmann::json data = {{"team_id", "local"}, {"vault_uuid", kSecond}};
    const struct {
        std::string key;
        const char* expected;
    } cases[] = {
        {key, kSecondPassword}, {changed, "<none>"}, {key.substr(1), "<none>"},
        {key + "0", "<none>"},  {"", "<none>"},      {derivedKey("primary"), "<none>"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(text(askWith("verify_key_and_get_mp_for_vault", data, cases[i].key)), cases[i].expected)
            << "case " << i;

    // A closed vault gives nothing, even for the right key.
    h.send("master", "lock_closed");
    EXPECT_EQ(text(askWith("verify_key_and_get_mp_for_vault", data, key)), "<none>");
}

TEST_F(VaultKeyCommandsTest, DerivedKeyUnlockAndWorkFactorUpgrade) {
    const std::string key = derivedKey("primary");
    h.send("master", "lock_closed");
    h.notices().take();

    const nlohmann::json wrong =
        h.master("open_derived", {{"team_id", "local"}}, std::string(128, 'a').c_str());
    EXPECT_EQ(wrong["success"], false);
    EXPECT_TRUE(wrong.contains("hint"));
    EXPECT_EQ(h.state(), AppState::LOCKED_CLOSED);

    const nlohmann::json opened = h.master("open_derived", {{"team_id", "local"}}, key.c_str());
    ASSERT_EQ(opened["success"], true) << opened.dump();
    EXPECT_EQ(opened["vaults"].size(), 2u);
    EXPECT_EQ(h.state(), AppState::OPEN_UNLOCKED);
    // The test vaults use a small work factor, so the desktop is asked for the upgrade.
    EXPECT_EQ(h.notices().takeNames(),
              (std::vector<std::string>{"opened", "biometric_key_upgrade_required"}));

    // The upgrade takes only the key the stored password gives at the full work factor.
    EXPECT_EQ(h.master("upgrade_kdf_iterations", {{"team_id", "local"}}, key.c_str())["success"], false);
    const std::string upgraded =
        text(ask("get_upgraded_derived_key_for_vault", {{"team_id", "local"}, {"vault_uuid", "ignored"}}));
    ASSERT_NE(upgraded, "<none>");
    EXPECT_EQ(h.master("upgrade_kdf_iterations", {{"team_id", "local"}}, upgraded.c_str())["success"], true);
    EXPECT_EQ(h.master("upgrade_kdf_iterations", {{"team_id", "local"}}, upgraded.c_str())["success"], false);

    h.send("master", "lock_closed");
    EXPECT_EQ(h.master("open", {{"team_id", "local"}}, kPassword)["success"], true);
}

TEST_F(VaultKeyCommandsTest, VerifyPasswordChecksTheStoredMasterPassword) {
    EXPECT_EQ(h.master("verify_password", nlohmann::json::object(), kPassword),
              (nlohmann::json{{"success", true}}));
    EXPECT_EQ(h.master("verify_password", {{"ignoreKeyfile", nullptr}}, "nope"),
              (nlohmann::json{{"success", false}}));
    EXPECT_EQ(h.master("verify_password", {{"ignoreKeyfile", "yes"}}, kPassword)["error_code"], -990);
    EXPECT_EQ(h.master("verify_team_password", {{"team_id", "local"}}, kPassword)["success"], true);
    EXPECT_EQ(h.master("verify_team_password", {{"team_id", "acme"}}, kPassword)["success"], false);
}

} // namespace
} // namespace Ovelin
