#include "commands/TeamManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "support/CommandHarness.h"
#include "vault/AttachmentManager.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;
namespace fs = std::filesystem;

constexpr const char* kPrimaryPassword = "primary horse battery";
constexpr const char* kWork = "2b7c7f1e-6f0a-4c1e-9d0b-5a0e8d1c2f3a";
constexpr const char* kWorkPassword = "work horse battery";

// The item that keeps a vault's password is made from this template.
const char* const kTemplates = R"([
  {"uid":"password","name":"Password","icon":{"font-id":1005},"items":[
    {"uid":"password.default","name":"Password","icon":{"id":7},"fields":[
      {"uid":"1","label":"Password","type":"password","sensitive":true},
      {"uid":"2","label":"Note","type":"text"}]}]}
])";

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the primary vault keeps for another vault: the item's title, its
// password, the password's history, and the attachments by name and text.
struct PasswordItem {
    std::string title;
    std::string password;
    std::vector<std::string> history;
    bool markedAsVaultPassword = false;
    std::vector<std::pair<std::string, std::string>> attachments;
};

class SaveMasterPasswordItemTest : public ::testing::Test {
protected:
    CommandHarness h;

    void SetUp() override {
        const std::string templates = (h.base() / "templates.json").string();
        std::ofstream(templates) << kTemplates;
        ASSERT_TRUE(StandardTemplates::instance().load(templates));
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", kPrimaryPassword)["success"], true);
    }

    std::shared_ptr<Vault> primary() { return h.core().teamManager().getPrimaryVault("local"); }

    nlohmann::json createWork(bool saveAsItem, const std::string& keyFilePath = "") {
        nlohmann::json data = {{"team_id", "local"},
                               {"vault_uuid", kWork},
                               {"vault_name", "Work"},
                               {"vault_icon", "vault/v3"},
                               {"save_mp_as_item", saveAsItem}};
        if (!keyFilePath.empty())
            data["keyfile"] = keyFilePath;
        return h.secureMaster("create", data, kWorkPassword);
    }

    // The desktop's own question, through the dispatcher.
    bool reportedAsSaved(const std::string& vaultUuid = kWork) {
        const nlohmann::json reply =
            h.send("item", "check_if_vp_as_item", {{"vault_uuid", vaultUuid}, {"team_id", "local"}});
        EXPECT_EQ(reply["success"], true) << reply.dump();
        return reply.value("isExists", false);
    }

    std::optional<PasswordItem> storedItem(const std::string& vaultUuid = kWork) {
        auto vault = primary();
        if (!vault || !vault->isOpen())
            return std::nullopt;
        std::unique_ptr<Item> item = vault->itemManager()->getItemForUuid(vaultUuid);
        if (!item || item->deleted)
            return std::nullopt;
        PasswordItem found;
        found.title = item->title;
        for (const auto& field : item->fields) {
            if (field->type != "password" || field->deleted)
                continue;
            found.password = field->value ? field->value->c_str() : "";
            found.markedAsVaultPassword = field->isVaultPassword;
            for (const auto& old : field->history)
                found.history.push_back(old->getValue().c_str());
            break;
        }
        AttachmentManager& attachments = *vault->attachmentManager();
        for (const auto& attachment : attachments.getAttachmentsForItem(vaultUuid)) {
            auto data = attachments.getDataForAttachment(attachment->uuid);
            found.attachments.emplace_back(attachment->name,
                                           data ? std::string(reinterpret_cast<const char*>(data->data),
                                                              static_cast<std::size_t>(data->length))
                                                : std::string());
        }
        return found;
    }

    nlohmann::json erase(const nlohmann::json& saveAsItem, const std::string& vaultUuid = kWork) {
        nlohmann::json data = {{"vault_uuid", vaultUuid}, {"team_id", "local"}};
        if (!saveAsItem.is_null())
            data["save_mp_as_item"] = saveAsItem;
        return h.send("master", "erase_vault", data);
    }
};

TEST_F(SaveMasterPasswordItemTest, ErasingAVaultKeepsItsPasswordAndKeyFileInThePrimaryVault) {
    const std::string keyFile = h.writeKeyFile("work.key");
    ASSERT_EQ(createWork(false, keyFile)["success"], true);
    EXPECT_FALSE(reportedAsSaved());
    h.notices().take();

    EXPECT_EQ(erase(true), (nlohmann::json{{"success", true}}));
    // Keeping the password changes nothing of what the desktop is told.
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"reload", "master", "", kWork, "local"},
                                                       {"vault_erased", "vault", "", kWork, "local"}}));
    EXPECT_EQ(h.core().teamManager().getVault(kWork, "local"), nullptr);

    const auto item = storedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Ovelin Vault-Work");
    EXPECT_EQ(item->password, kWorkPassword);
    EXPECT_TRUE(item->markedAsVaultPassword);
    EXPECT_TRUE(item->history.empty());
    // The removal knows no key-file path, so the attachment takes the
    // vault's name; its text is the key file as written to disk.
    ASSERT_EQ(item->attachments.size(), 1u);
    EXPECT_EQ(item->attachments[0].first, "Vault-Work KeyFile");
    EXPECT_EQ(item->attachments[0].second, fileText(keyFile));
    EXPECT_TRUE(reportedAsSaved());

    // The kept item outlives a lock and unlock of the primary vault.
    h.send("master", "lock_closed");
    ASSERT_EQ(h.master("open", {{"team_id", "local"}}, kPrimaryPassword)["success"], true);
    ASSERT_TRUE(storedItem());
    EXPECT_EQ(storedItem()->password, kWorkPassword);
}

TEST_F(SaveMasterPasswordItemTest, ErasingWithoutTheFlagKeepsNothing) {
    // Absent (the default) and an explicit false.
    for (const nlohmann::json& flag : {nlohmann::json(), nlohmann::json(false)}) {
        ASSERT_EQ(createWork(false)["success"], true);
        EXPECT_EQ(erase(flag), (nlohmann::json{{"success", true}})) << flag;
        EXPECT_FALSE(storedItem()) << flag;
        EXPECT_FALSE(reportedAsSaved()) << flag;
    }
}

TEST_F(SaveMasterPasswordItemTest, RefusedErasesKeepNoPassword) {
    ASSERT_EQ(createWork(false)["success"], true);
    h.notices().take();
    const std::string unknown = "9c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
    struct Case {
        nlohmann::json data;
        nlohmann::json reply;
    };
    const std::vector<Case> cases = {
        {{{"vault_uuid", unknown}, {"team_id", "local"}, {"save_mp_as_item", true}}, {{"success", false}}},
        {{{"vault_uuid", kWork}, {"team_id", "elsewhere"}, {"save_mp_as_item", true}}, {{"success", false}}},
        {{{"vault_uuid", ""}, {"team_id", "local"}, {"save_mp_as_item", true}},
         {{"error", "Empty vault UUID"}, {"error_code", 0}, {"success", false}}},
        {{{"vault_uuid", "primary"}, {"team_id", "local"}, {"save_mp_as_item", true}},
         {{"error", "No data for setting new team"}, {"error_code", 0}, {"success", false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.send("master", "erase_vault", c.data), c.reply) << c.data;
        EXPECT_TRUE(h.notices().take().empty()) << c.data;
    }
    // A flag that is not a boolean is refused before anything is read.
    const nlohmann::json wrongType = h.send(
        "master", "erase_vault", {{"vault_uuid", kWork}, {"team_id", "local"}, {"save_mp_as_item", "yes"}});
    EXPECT_EQ(wrongType["success"], false) << wrongType.dump();
    EXPECT_EQ(wrongType["error_code"], -990) << wrongType.dump();
    EXPECT_TRUE(h.notices().take().empty());

    EXPECT_NE(h.core().teamManager().getVault(kWork, "local"), nullptr);
    EXPECT_NE(h.core().teamManager().getVault("primary", "local"), nullptr);
    EXPECT_FALSE(storedItem());
    EXPECT_FALSE(storedItem(unknown));
    EXPECT_FALSE(storedItem("primary"));
}

TEST_F(SaveMasterPasswordItemTest, CreatingWithTheFlagKeepsThePasswordAndTheKeyFileName) {
    const std::string keyFile = h.writeKeyFile("work.key");
    const nlohmann::json created = createWork(true, keyFile);
    ASSERT_EQ(created["success"], true) << created.dump();
    const auto item = storedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Ovelin Vault-Work");
    EXPECT_EQ(item->password, kWorkPassword);
    ASSERT_EQ(item->attachments.size(), 1u);
    EXPECT_EQ(item->attachments[0].first, "work.key");
    EXPECT_EQ(item->attachments[0].second, fileText(keyFile));
    EXPECT_TRUE(reportedAsSaved());
}

TEST_F(SaveMasterPasswordItemTest, APasswordChangeUpdatesAKeptItemAndMakesNoneOtherwise) {
    // No item kept: the change succeeds and makes none.
    ASSERT_EQ(createWork(false)["success"], true);
    nlohmann::json changed =
        h.master("change_password", {{"vault_uuid", kWork}, {"team_id", "local"}}, "second work password");
    EXPECT_EQ(changed, (nlohmann::json{{"success", true}}));
    EXPECT_FALSE(storedItem());
    ASSERT_EQ(erase(false)["success"], true);

    // A kept item follows the new password; the old one goes to its history,
    // and the key file, dropped by the change, leaves the item too.
    const std::string keyFile = h.writeKeyFile("work.key");
    ASSERT_EQ(createWork(true, keyFile)["success"], true);
    ASSERT_TRUE(storedItem());
    ASSERT_EQ(storedItem()->attachments.size(), 1u);
    changed =
        h.master("change_password", {{"vault_uuid", kWork}, {"team_id", "local"}}, "third work password");
    EXPECT_EQ(changed, (nlohmann::json{{"success", true}}));
    auto item = storedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->password, "third work password");
    EXPECT_EQ(item->history, std::vector<std::string>{kWorkPassword});
    EXPECT_TRUE(item->attachments.empty());

    // Erasing with the flag afterwards updates the same item, never a second.
    ASSERT_EQ(erase(true)["success"], true);
    item = storedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->password, "third work password");
    EXPECT_EQ(primary()->itemManager()->getItemCount(), 1);
}

TEST_F(SaveMasterPasswordItemTest, AddingAVaultWithTheFlagKeepsItsPassword) {
    ASSERT_EQ(createWork(false)["success"], true);
    const std::string folder = h.core().teamManager().getVault(kWork, "local")->getFolder();
    h.send("master", "lock_closed");
    const std::string restoreFolder = (h.base() / "restore").string() + "/";
    fs::copy(folder, restoreFolder, fs::copy_options::recursive);
    ASSERT_EQ(h.master("open", {{"team_id", "local"}}, kPrimaryPassword)["success"], true);
    ASSERT_EQ(erase(false)["success"], true);

    const auto add = [&](const char* password) {
        return h.secureMaster("validate_restore_vault",
                              {{"team_id", "local"},
                               {"restore_path", restoreFolder},
                               {"save_mp_as_item", true},
                               {"vault_meta_json", {{"vault_uuid", kWork}, {"vault_name", "Work"}}}},
                              password);
    };
    // A wrong password keeps nothing.
    EXPECT_EQ(add("wrong password")["success"], false);
    EXPECT_FALSE(storedItem());

    const nlohmann::json added = add(kWorkPassword);
    ASSERT_EQ(added["success"], true) << added.dump();
    const auto item = storedItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Ovelin Vault-Work");
    EXPECT_EQ(item->password, kWorkPassword);
    EXPECT_TRUE(item->attachments.empty());
}

} // namespace
} // namespace Ovelin
