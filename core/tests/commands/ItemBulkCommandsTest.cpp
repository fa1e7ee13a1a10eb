#include "ItemCommandFixture.h"

#include "vault/Category.h"
#include "vault/FolderManager.h"
#include "vault/TemplatesManager.h"

#include <algorithm>

namespace Ovelin::Testing {
namespace {

class ItemBulkCommandsTest : public ItemCommandFixture {
protected:
    void SetUp() override {
        ItemCommandFixture::SetUp();
        ItemCommandHooks hooks;
        hooks.logItemEvent = [this](const std::string& event, const std::string&, const nlohmann::json& data,
                                    const nlohmann::json&) {
            events.push_back({event, data});
        };
        hooks.updateCache = [this](Vault& vault, const std::vector<std::string>& uuids) {
            cacheUpdates.push_back({vault.getUuid(), uuids});
        };
        hooks.removeFromCache = [this](Vault& vault, const std::vector<std::string>& uuids) {
            cacheRemovals.push_back({vault.getUuid(), uuids});
        };
        ItemCommandServices::install(hooks);
        a1 = login(primary, "A1", "u", "p", "https://a1.example.com");
        a2 = login(primary, "A2", "u", "p", "https://a2.example.com");
        b1 = login(second, "B1", "u", "p", "https://b1.example.com");
    }

    static nlohmann::json entry(const std::string& uuid, const std::shared_ptr<Vault>& vault) {
        return {{"uuid", uuid}, {"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}};
    }

    nlohmann::json selection() {
        return nlohmann::json::array({entry(a1, primary), entry(a2, primary), entry(b1, second)});
    }

    int flag(const std::shared_ptr<Vault>& vault, const std::string& uuid, int ItemMeta::*member) {
        auto row = vault->itemManager()->getItemMetaForUuid(uuid);
        return row ? (*row).*member : -1;
    }

    std::string a1, a2, b1;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<std::pair<std::string, std::vector<std::string>>> cacheUpdates, cacheRemovals;
};

TEST_F(ItemBulkCommandsTest, FlagActionsChangeEveryGroupAndAnnounceEachVault) {
    const struct {
        const char* action;
        nlohmann::json extra;
        int ItemMeta::*member;
        int expected;
        const char* notification;
        const char* event;
    } cases[] = {
        {"update_fav", {{"favorite", true}}, &ItemMeta::favorite, 1, "fav_added", "favorite_added"},
        {"update_fav", {{"favorite", 0}}, &ItemMeta::favorite, 0, "fav_removed", "favorite_removed"},
        {"move_archived", {}, &ItemMeta::archived, 1, "archived", "archived"},
        {"restore_from_archived", {}, &ItemMeta::archived, 0, "restore_archived", "restored_archived"},
        {"move_trash", {}, &ItemMeta::trashed, 1, "trashed", "trashed"},
        {"restore_from_trash", {}, &ItemMeta::trashed, 0, "restore_trash", "restored_trash"},
        {"update_autosubmit", {{"autosubmit", 0}}, &ItemMeta::auto_submit, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        notices.notices.clear();
        events.clear();
        nlohmann::json data = c.extra.is_null() ? nlohmann::json::object() : c.extra;
        data["item_meta_list"] = selection();
        const auto reply = run(c.action, data);
        ASSERT_TRUE(reply.at("success").get<bool>()) << c.action << " " << reply.dump();
        EXPECT_EQ(reply.at("groups").size(), 2u);
        for (const auto& [vault, uuid] : {std::pair{primary, a1}, {primary, a2}, {second, b1}})
            EXPECT_EQ(flag(vault, uuid, c.member), c.expected) << c.action;
        if (c.notification) {
            const auto sent = notices.named(c.notification);
            ASSERT_EQ(sent.size(), 2u) << c.action;
            std::vector<std::string> vaults = {sent[0].vaultUuid, sent[1].vaultUuid};
            std::sort(vaults.begin(), vaults.end());
            std::vector<std::string> expectedVaults = {primary->getUuid(), second->getUuid()};
            std::sort(expectedVaults.begin(), expectedVaults.end());
            EXPECT_EQ(vaults, expectedVaults);
            EXPECT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].first, c.event);
        }
    }
    // Restores refresh the lookup cache of the vault the items live in.
    bool sawSecond = false;
    for (const auto& [vault, uuids] : cacheUpdates)
        if (vault == second->getUuid()) {
            sawSecond = true;
            EXPECT_EQ(uuids, std::vector<std::string>{b1});
        }
    EXPECT_TRUE(sawSecond);
}

TEST_F(ItemBulkCommandsTest, DeleteFromTrashDeletesOnlyTrashedItems) {
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({a1}, "trashed", 1));
    nlohmann::json data = {{"item_meta_list", {entry(a1, primary), entry(a2, primary)}}};
    const auto reply = run("delete_from_trash", data);
    EXPECT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("skipped_items"), 1);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a1)->deleted, 1);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a2)->deleted, 0);
    const auto deleted = notices.named("item_deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].data.at("item_meta_list").size(), 1u);
    EXPECT_EQ(deleted[0].data.at("item_meta_list")[0].at("uuid"), a1);

    // Nothing of the selection in the trash: the group fails and nothing is deleted.
    data = {{"item_meta_list", {entry(a2, primary)}}};
    EXPECT_FALSE(run("delete_from_trash", data).at("success").get<bool>());
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a2)->deleted, 0);
}

// A group whose vault is missing, or that fails, fails the command even when
// other groups succeed, and each group reports its own outcome.
TEST_F(ItemBulkCommandsTest, EveryGroupReportsAndAnyFailureFailsTheCommand) {
    nlohmann::json data = {
        {"favorite", 1},
        {"item_meta_list",
         {entry(a1, primary), {{"uuid", "x"}, {"vault_uuid", "gone"}, {"team_id", "local"}}}}};
    auto reply = run("update_fav", data);
    EXPECT_FALSE(reply.at("success").get<bool>()) << reply.dump();
    ASSERT_EQ(reply.at("groups").size(), 2u);
    EXPECT_EQ(reply.at("groups")[0].at("vault_uuid"), "gone");
    EXPECT_FALSE(reply.at("groups")[0].at("success").get<bool>());
    EXPECT_TRUE(reply.at("groups")[1].at("success").get<bool>());
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a1)->favorite, 1);

    // A custom category missing from one vault: that group fails, the other changes.
    data = {{"uuid", "custom-cat"},
            {"vault_uuid", primary->getUuid()},
            {"team_id", "local"},
            {"item_meta_list", selection()}};
    reply = run("change_item_category", data);
    EXPECT_FALSE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("total_items"), 3);
    EXPECT_EQ(reply.at("updated_items"), 2) << reply.dump();
    EXPECT_EQ(reply.at("skipped_items"), 1);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a1)->category, "custom-cat");
    EXPECT_EQ(second->itemManager()->getItemMetaForUuid(b1)->category, "login");

    EXPECT_EQ(run("move_trash", {{"item_meta_list", nlohmann::json::array()}}).at("success"), true);
    EXPECT_EQ(run("move_trash", nlohmann::json::object()),
              (nlohmann::json{
                  {"error", "Item UUID list not found in data."}, {"error_code", 0}, {"success", false}}));
    EXPECT_EQ(run("update_fav", {{"item_meta_list", selection()}}).at("error"),
              "Favorite value not found in data.");
    EXPECT_EQ(
        run("change_item_category",
            {{"uuid", "a,b"}, {"vault_uuid", "x"}, {"team_id", "local"}, {"item_meta_list", selection()}})
            .at("error"),
        "Data is not correct for processing change_item_category");
}

TEST_F(ItemBulkCommandsTest, ReadOnlyVaultRefusesTheWholeCommandUpFront) {
    second->setReadOnly(true);
    const auto reply = run("move_trash", {{"item_meta_list", selection()}});
    EXPECT_EQ(reply.at("error_code"), -968) << reply.dump();
    EXPECT_EQ(flag(primary, a1, &ItemMeta::trashed), 0);
    EXPECT_EQ(flag(second, b1, &ItemMeta::trashed), 0);
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(ItemBulkCommandsTest, TagsAndCategoriesAcrossVaults) {
    auto reply = run("add_tags_item_list",
                     {{"tags", nlohmann::json::array({nlohmann::json::array({"Work", "Projects"})})},
                      {"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(primary->folderManager()->getFolderUUidsOfItem(a2).size(), 1u);
    EXPECT_EQ(second->folderManager()->getFolderUUidsOfItem(b1).size(), 1u);
    EXPECT_EQ(notices.named("reload").size(), 2u);

    // A malformed path refuses the whole command before any vault is tagged.
    reply = run("add_tags_item_list", {{"tags", nlohmann::json::array({nlohmann::json::array({"Home"}), 7})},
                                       {"item_meta_list", selection()}});
    EXPECT_FALSE(reply.at("success").get<bool>());
    EXPECT_EQ(primary->folderManager()->getAllFolders().size(), 2u); // Work and Projects only
    EXPECT_EQ(second->folderManager()->getAllFolders().size(), 2u);

    reply = run("change_item_category", {{"uuid", "misc"}, {"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("updated_items"), 3);
    EXPECT_EQ(second->itemManager()->getItemMetaForUuid(b1)->category, "misc");
}

TEST_F(ItemBulkCommandsTest, AuditExclusionAndCategoriesAnnounceEachGroup) {
    auto excludedMark = [](const std::shared_ptr<Vault>& vault, const std::string& uuid) {
        auto item = vault->itemManager()->getItemForUuid(uuid);
        return item->findFieldByUid(11)->excluded;
    };
    std::vector<std::string> refilled;
    ItemCommandHooks hooks = ItemCommandServices::hooks();
    hooks.refillIdentical = [&](Vault&, Vault& vault, const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids)
            refilled.push_back(vault.getUuid() + "/" + uuid);
        return true;
    };
    ItemCommandServices::install(hooks);

    auto reply = run("exclude_item_audit", {{"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(excludedMark(primary, a1), 1);
    EXPECT_EQ(excludedMark(second, b1), 1);
    EXPECT_EQ(notices.named("items_exclude_audit").size(), 2u);
    EXPECT_EQ(refilled.size(), 3u);
    EXPECT_NE(primary->getDirtyMask() & 6, 0u);
    reply = run("include_item_audit", {{"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(excludedMark(primary, a2), 0);
    EXPECT_EQ(notices.named("items_include_audit").size(), 2u);

    // Automatic submission changes the items and announces nothing.
    notices.notices.clear();
    reply = run("update_autosubmit", {{"autosubmit", 0}, {"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_TRUE(notices.notices.empty());
    EXPECT_EQ(run("update_autosubmit", {{"autosubmit", "no"}, {"item_meta_list", selection()}}).at("error"),
              "Unknown error or data malformed.");

    // A custom category of the first vault comes along into the second under a new uuid.
    auto category = std::make_unique<Category>("c0ffee00-1111-2222-3333-444455556666", "Games", "7", 0);
    ASSERT_TRUE(primary->templatesManager()->addOrUpdateCategory(category, false));
    reply = run("change_item_category", {{"uuid", category->uuid},
                                         {"vault_uuid", primary->getUuid()},
                                         {"team_id", "local"},
                                         {"item_meta_list", selection()}});
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("updated_items"), 3);
    EXPECT_EQ(reply.at("skipped_items"), 0);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a1)->category, category->uuid);
    const auto copied = second->templatesManager()->getCustomCategoryForCategoryTitle("Games");
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->uuid, category->uuid);
    EXPECT_EQ(second->itemManager()->getItemMetaForUuid(b1)->category, copied->uuid);
    const auto added = notices.named("category_added");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].vaultUuid, second->getUuid());
    EXPECT_EQ(notices.named("item_category_changed").size(), 2u);
}

} // namespace
} // namespace Ovelin::Testing
