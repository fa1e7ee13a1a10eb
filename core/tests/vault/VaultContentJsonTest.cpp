#include "support/VaultFixture.h"

#include "commands/TeamManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/Base64.h"
#include "vault/AttachmentManager.h"
#include "vault/Folder.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/StandardTemplates.h"
#include "vault/VaultContentJson.h"
#include "vault/VaultManager.h"

#include <cstdio>
#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

const char* const kTemplatesFile = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1001},"items":[
    {"uid":"login.default","name":"Login","icon":{"id":3},"fields":[
      {"uid":"11","label":"Username","type":"username"},
      {"uid":"12","label":"Password","type":"password","sensitive":true}]}]}
])";

// Item uuids take part in the sealing of their values, so they must be real.
std::string uid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "3c9a0d7e-21b4-4c55-9e60-%012d", n);
    return text;
}

const std::string kIcon = "b6a1f0e2-9d3c-4e7a-8f10-2a3b4c5d6e7f";
const std::string kMissingIcon = "c7b2a1f3-0e4d-4f8b-9a21-3b4c5d6e7f80";

std::unique_ptr<Item> makeItem(const std::string& uuid, const std::string& category = "login",
                               int trashed = 0, int archived = 0, const std::string& iconUuid = "") {
    const std::int64_t now = 1700000000;
    IconData icon;
    if (!iconUuid.empty()) {
        icon.type = 2;
        icon.uuid = iconUuid;
    }
    auto item = std::make_unique<Item>(uuid, "primary", "local", now, now + 1, now + 2, "Title " + uuid,
                                       "sub", SecureMemory::makeSecureString("a note"), icon, 0, trashed,
                                       archived, 0, 1, category, "login.default", 0, 0, 0);
    // An empty label takes the template's; a current (not historical) field.
    item->fields.push_back(std::make_unique<ItemField>(
        uuid, 11, "", "username", SecureMemory::makeSecureString("me"), 0, 0, 0, now, now, 1, 0, 0, 0));
    item->fields.push_back(std::make_unique<ItemField>(uuid, 12, "Secret", "password",
                                                       SecureMemory::makeSecureString("pw1"), 0, 1, 1, now,
                                                       now, 2, 0, now + 99, 0));
    return item;
}

} // namespace

class VaultContentJsonTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        std::ofstream(root() + "templates.json") << kTemplatesFile;
        ASSERT_TRUE(StandardTemplates::instance().load(root() + "templates.json"));
        vault = createVault("primary");
    }

    void add(std::unique_ptr<Item> item) { ASSERT_TRUE(vault->itemManager()->addItem(item)); }

    static const nlohmann::json* findItem(const nlohmann::json& items, const std::string& uuid) {
        for (const auto& item : items)
            if (item["uuid"] == uuid)
                return &item;
        return nullptr;
    }

    std::shared_ptr<Vault> vault;
};

TEST_F(VaultContentJsonTest, EmptyAndClosedVaults) {
    EXPECT_EQ(VaultContentJson::getVaultExportJSON(vault, nlohmann::json::object()),
              nlohmann::json::object());
    vault->close();
    EXPECT_TRUE(VaultContentJson::getVaultExportJSON(vault, nlohmann::json::object()).is_null());
}

TEST_F(VaultContentJsonTest, ExportCarriesItemsFoldersIconsAndAttachments) {
    const unsigned char image[] = {0x89, 0x50, 0x0a};
    ASSERT_TRUE(vault->iconManager()->addOrUpdateCustomIconData(
        kIcon, std::make_unique<SecureMemory::ByteArray>(image, 3), CustomIconType::ItemIcon, 5));
    add(makeItem(uid(1), "login", 0, 0, kIcon));
    add(makeItem(uid(2), "no-such-category", 0, 0, kIcon));
    add(makeItem(uid(3), "login", 0, 0, kMissingIcon));
    ASSERT_TRUE(vault->folderManager()->addFolder(Folder("f1", "Work", "", "folder", 7, false)));
    ASSERT_TRUE(vault->folderManager()->addItemToFolder(uid(1), "f1", 8));
    ASSERT_TRUE(vault->attachmentManager()->addAttachment(
        std::make_unique<Attachment>("d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6", uid(1), "a.txt", 5, "text/plain",
                                     9, 9, 0, 3, 1),
        bytes("hello")));

    const nlohmann::json doc = VaultContentJson::getVaultExportJSON(vault, nlohmann::json::object());
    ASSERT_EQ(doc["items"].size(), 3u);
    const nlohmann::json& first = *findItem(doc["items"], uid(1));
    EXPECT_EQ(first["category_name"], "Login");
    EXPECT_EQ(first["template_type"], "login.default");
    EXPECT_EQ(first["createdAt"], 1700000000u);
    EXPECT_EQ(first["updated_at"], 1700000001u);
    EXPECT_EQ(first["field_updated_at"], 1700000002u);
    EXPECT_EQ(first["archived"], 0);
    EXPECT_EQ(first["note"], "a note");
    EXPECT_EQ(first["folders"], nlohmann::json::array({"f1"}));
    ASSERT_EQ(first["attachments"].size(), 1u);
    EXPECT_EQ(first["attachments"][0]["data"], Base64::encode("hello", 5));
    EXPECT_EQ(first["attachments"][0]["kind"], "text/plain");
    EXPECT_EQ(first["attachments"][0]["order"], 3);

    const nlohmann::json& username = first["fields"][0];
    EXPECT_EQ(username["label"], "Username") << "an empty label takes the standard template's";
    EXPECT_EQ(username["historical"], 0);
    EXPECT_FALSE(username.contains("expiry"));
    EXPECT_FALSE(username.contains("history"));
    const nlohmann::json& password = first["fields"][1];
    EXPECT_EQ(password["label"], "Secret");
    EXPECT_EQ(password["value"], "pw1");
    EXPECT_EQ(password["expiry"], 1700000099u);
    EXPECT_FALSE(password.contains("historical"));

    EXPECT_EQ((*findItem(doc["items"], uid(2)))["category_name"], "Uncategorized");
    EXPECT_FALSE(findItem(doc["items"], uid(2))->contains("folders"));

    // One icon object per item that uses one: twice the same, and {} for the
    // icon that has no image.
    const nlohmann::json icon = {{"data", "89500a"}, {"uuid", kIcon}};
    EXPECT_EQ(std::count(doc["custom_icons"].begin(), doc["custom_icons"].end(), icon), 2);
    EXPECT_EQ(std::count(doc["custom_icons"].begin(), doc["custom_icons"].end(), nlohmann::json::object()),
              1);
    ASSERT_EQ(doc["folders"].size(), 1u);
    EXPECT_EQ(
        doc["folders"][0],
        nlohmann::json(
            {{"title", "Work"}, {"parent_uuid", ""}, {"icon", "folder"}, {"updated_at", 7}, {"uuid", "f1"}}));

    // Only items: the folders stay, the icons and per-item links go.
    const nlohmann::json bare =
        VaultContentJson::getVaultExportJSON(vault, {{"import_export_data_only_items", true}});
    EXPECT_TRUE(bare.contains("folders"));
    EXPECT_FALSE(bare.contains("custom_icons"));
    for (const auto& item : bare["items"]) {
        EXPECT_FALSE(item.contains("folders"));
        EXPECT_FALSE(item.contains("attachments"));
    }
}

TEST_F(VaultContentJsonTest, TrashedAndArchivedItemsOnlyWhenAsked) {
    add(makeItem(uid(1)));
    add(makeItem(uid(2), "login", 1, 0));
    add(makeItem(uid(3), "login", 0, 1));
    add(makeItem(uid(4), "login", 1, 1));
    // A single added item is stored unarchived; archive the two afterwards.
    ASSERT_TRUE(exec(*vault, "UPDATE item SET archived=1 WHERE uuid IN ('" + uid(3) + "','" + uid(4) + "')"));
    struct Case {
        bool trashed, archived;
        std::vector<std::pair<int, int>> expected; // item number, "archived"
    } cases[] = {
        {false, false, {{1, 0}}},
        {true, false, {{1, 0}, {2, 0}, {4, 0}}},
        {false, true, {{1, 0}, {3, 1}}},
        {true, true, {{1, 0}, {2, 0}, {4, 0}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.trashed) + "/" + std::to_string(c.archived));
        const nlohmann::json doc = VaultContentJson::getVaultExportJSON(
            vault, {{"import_export_data_include_trashed", c.trashed},
                    {"import_export_data_include_archived", c.archived}});
        ASSERT_EQ(doc["items"].size(), c.expected.size());
        for (const auto& [number, archived] : c.expected) {
            const nlohmann::json* item = findItem(doc["items"], uid(number));
            ASSERT_NE(item, nullptr) << number;
            EXPECT_EQ((*item)["archived"], archived);
        }
    }
}

TEST_F(VaultContentJsonTest, SelectedItemsComeFromTheirTeamsVaults) {
    TeamManager::instance().clear();
    auto team = TeamManager::instance().addTeam("local");
    ASSERT_TRUE(team);
    vault->close();
    std::filesystem::remove_all(vaultFolder("primary"));
    team->setRootFolder(root() + "Vaults", "primary");
    auto primary = team->createPrimaryVault(params("primary"), *pw("pw"), nullptr, kFastIterations);
    ASSERT_TRUE(primary);
    const unsigned char image[] = {0x01};
    ASSERT_TRUE(primary->iconManager()->addOrUpdateCustomIconData(
        kIcon, std::make_unique<SecureMemory::ByteArray>(image, 1), CustomIconType::ItemIcon, 5));
    auto item = makeItem(uid(1), "login", 0, 0, kIcon);
    ASSERT_TRUE(primary->itemManager()->addItem(item));
    auto other = makeItem(uid(2), "login", 0, 0, kMissingIcon);
    ASSERT_TRUE(primary->itemManager()->addItem(other));

    const nlohmann::json reply = VaultContentJson::getSelectedItemsExportJSON(
        {{"import_export_data_selected",
          {{{"uuid", uid(1)}, {"vault_uuid", "primary"}, {"team_id", "local"}},
           {{"uuid", uid(2)}, {"vault_uuid", "primary"}, {"team_id", "local"}},
           {{"uuid", uid(1)}, {"vault_uuid", "nowhere"}, {"team_id", "local"}},
           {{"uuid", uid(9)}, {"vault_uuid", "primary"}, {"team_id", "local"}}}}});
    EXPECT_EQ(reply["success"], true);
    ASSERT_EQ(reply["data"]["items"].size(), 2u);
    EXPECT_FALSE(reply["data"]["items"][0].contains("archived"));
    // The missing image adds nothing here.
    EXPECT_EQ(reply["data"]["custom_icons"], nlohmann::json::array({{{"data", "01"}, {"uuid", kIcon}}}));

    EXPECT_EQ(
        VaultContentJson::getSelectedItemsExportJSON(
            {{"import_export_data_selected", {{{"uuid", uid(9)}, {"vault_uuid", "x"}, {"team_id", "y"}}}}}),
        nlohmann::json({{"data", nlohmann::json::object()}, {"success", true}}));
    EXPECT_THROW(VaultContentJson::getSelectedItemsExportJSON({{"import_export_data_selected", {1, 2}}}),
                 nlohmann::json::type_error);
    primary->close();
    TeamManager::instance().clear();
}

TEST_F(VaultContentJsonTest, HistoryIsReadBackInReverseAndBadEntriesSkipped) {
    ItemField field(uid(1), 12, "Password", "password", SecureMemory::makeSecureString("now"), 0, 1, 1, 1, 1,
                    1, 0, 0, 0);
    VaultContentJson::addFieldHistoryFromJSON(
        nlohmann::json::array({{{"value", "old"}, {"updated_at", 10}},
                               {{"value", "text time"}, {"updated_at", "11"}},
                               {{"value", 5}, {"updated_at", 12}},
                               {{"value", "older"}, {"updated_at", 9.7}}}),
        field);
    ASSERT_EQ(field.history.size(), 2u);
    EXPECT_STREQ(field.history[0]->getValue().c_str(), "older");
    EXPECT_STREQ(field.history[1]->getValue().c_str(), "old");
    VaultContentJson::addFieldHistoryFromJSON(nullptr, field);
    EXPECT_EQ(field.history.size(), 2u);
}

TEST_F(VaultContentJsonTest, FolderChainsEndAndMatchWholePaths) {
    std::map<std::string, std::unique_ptr<Folder>> imported;
    imported["a"] = std::make_unique<Folder>("a", "A", "b", "", 1, false);
    imported["b"] = std::make_unique<Folder>("b", "B", "c", "", 1, false);
    imported["c"] = std::make_unique<Folder>("c", "C", "", "", 1, false);
    EXPECT_EQ(VaultContentJson::getFolderTitleChain("a", imported),
              (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(VaultContentJson::getFolderTitleChain("zz", imported).empty());
    // A damaged import whose parents loop still ends.
    imported["c"]->parent_uuid = "a";
    EXPECT_EQ(VaultContentJson::getFolderTitleChain("a", imported),
              (std::vector<std::string>{"A", "B", "C"}));

    FolderManager& folders = *vault->folderManager();
    ASSERT_TRUE(folders.addFolder(Folder("home", "Home", "", "", 1, false)));
    ASSERT_TRUE(folders.addFolder(Folder("work", "Work", "", "", 1, false)));
    ASSERT_TRUE(folders.addFolder(Folder("home-mail", "Mail", "home", "", 1, false)));
    ASSERT_TRUE(folders.addFolder(Folder("work-mail", "Mail", "work", "", 1, false)));
    auto found = VaultContentJson::findFolderWithTitleChain(*vault, "Mail", {"Mail", "Work"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid, "work-mail");
    EXPECT_FALSE(VaultContentJson::findFolderWithTitleChain(*vault, "Mail", {"Mail", "Play"}));
    EXPECT_FALSE(VaultContentJson::findFolderWithTitleChain(*vault, "Mail", {"Mail"}));
}
