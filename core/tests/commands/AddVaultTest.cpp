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

constexpr const char* kSecond = "7d1e6c55-2b4a-4e0f-9c3d-8a7b6c5d4e3f";

class AddVaultTest : public ::testing::Test {
protected:
    CommandHarness h;
    std::string restoreFolder;

    // A secondary vault is made, copied aside as an unpacked backup, and removed.
    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "primary pw")["success"], true);
        ASSERT_EQ(h.createVault(kSecond, "second pw", "Travel")["success"], true);
        auto vault = h.core().teamManager().getVault(kSecond, "local");
        ASSERT_NE(vault, nullptr);
        const std::string folder = vault->getFolder();
        h.send("master", "lock_closed");
        restoreFolder = (h.base() / "restore").string() + "/";
        fs::copy(folder, restoreFolder, fs::copy_options::recursive);
        ASSERT_EQ(h.master("open", {{"team_id", "local"}}, "primary pw")["success"], true);
        ASSERT_EQ(h.send("master", "erase_vault", {{"vault_uuid", kSecond}, {"team_id", "local"}})["success"],
                  true);
        h.notices().take();
    }

    nlohmann::json add(const std::string& metaUuid, const char* password) {
        return h.secureMaster("validate_restore_vault",
                              {{"team_id", "local"},
                               {"restore_path", restoreFolder},
                               {"vault_meta_json", {{"vault_uuid", metaUuid}, {"vault_name", "Travel"}}}},
                              password);
    }
};

TEST_F(AddVaultTest, AnUnpackedVaultIsAddedUnderItsUuidAndOpensAtUnlock) {
    EXPECT_EQ(add(kSecond, "wrong pw")["error"], "Error in opening vault with the given credentials.");
    EXPECT_TRUE(fs::exists(restoreFolder + "vault.ovelindb"));

    const nlohmann::json reply = add(kSecond, "second pw");
    ASSERT_EQ(reply["success"], true) << reply.dump();
    EXPECT_EQ(reply["vault_uuid"], kSecond);
    EXPECT_EQ(reply["result"], 3);
    EXPECT_FALSE(fs::exists(restoreFolder));
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"vault_restored", "vault", "{}", kSecond, "local"},
                                                       {"reload", "master", "{}", "all", "local"}}));

    h.send("master", "lock_closed");
    ASSERT_EQ(h.master("open", {{"team_id", "local"}}, "primary pw")["success"], true);
    auto vault = h.core().teamManager().getVault(kSecond, "local");
    ASSERT_NE(vault, nullptr);
    EXPECT_TRUE(vault->isOpen());
}

TEST_F(AddVaultTest, AUuidThatIsNotCanonicalNeverNamesAFolder) {
    for (const char* uuid : {"../../outside", "7d1e6c55-2b4a-4e0f-9c3d-8a7b6c5d4e3f/..", "", "PRIMARY"}) {
        const nlohmann::json reply = add(uuid, "second pw");
        EXPECT_EQ(reply, (nlohmann::json{{"error", "Invalid vault uuid in the vault meta."},
                                         {"error_code", 0},
                                         {"success", false}}))
            << uuid;
    }
    EXPECT_TRUE(fs::exists(restoreFolder + "vault.ovelindb"));
    EXPECT_FALSE(fs::exists(h.base() / "outside"));
    // A primary-like uuid in a team that has vaults gets a fresh uuid.
    const nlohmann::json renamed = add("primary", "second pw");
    ASSERT_EQ(renamed["success"], true) << renamed.dump();
    EXPECT_NE(renamed["vault_uuid"], "primary");
}

} // namespace
} // namespace Ovelin
