#include "ItemCommandFixture.h"

#include "vault/FolderManager.h"

namespace Ovelin::Testing {
namespace {

class ItemTransferCommandsTest : public ItemCommandFixture {
protected:
    static nlohmann::json entry(const std::string& uuid, const std::shared_ptr<Vault>& vault) {
        return {{"uuid", uuid}, {"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()},
                {"category", "login"}};
    }
    nlohmann::json request(const std::shared_ptr<Vault>& target, nlohmann::json list) {
        return {{"vault_uuid", target->getUuid()}, {"team_id", target->getTeamId()}, {"active_vault", "all"},
                {"active_team", "local"}, {"item_meta_list", std::move(list)}};
    }
};

TEST_F(ItemTransferCommandsTest, CopyCarriesFieldsHistoryAndTagsUnderNewUuids) {
    const auto source = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    auto item = primary->itemManager()->getItemForUuid(source);
    item->findFieldByUid(11)->changeValue("pw2", 100, false);
    ASSERT_TRUE(primary->itemManager()->updateItem(item));
    const auto tag = primary->folderManager()->getOrCreateTagPath(std::vector<std::string>{"Work", "Mail"});
    ASSERT_TRUE(primary->folderManager()->addItemToFolder(source, tag));
    const auto trashed = login(primary, "Old", "x", "y", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    const auto gone = login(primary, "Gone", "x", "y", "https://gone.example.com");
    ASSERT_TRUE(primary->itemManager()->deleteItemsWithUUID({gone}));

    const auto reply = run("copy_items_to_vault",
                           request(second, {entry(source, primary), entry(trashed, primary), entry(gone, primary),
                                            entry("x", second)}));
    EXPECT_EQ(reply, (nlohmann::json{{"success", true}, {"total_items", 4}, {"copied_or_moved_items", 2},
                                     {"skipped_items", 2}}));
    auto copies = second->itemManager()->getAllItemMetas();
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& row : copies) {
        EXPECT_NE(row->uuid, source);
        EXPECT_EQ(row->trashed, 0); // a trashed source comes over as not trashed
        EXPECT_EQ(row->vault_uuid, second->getUuid());
        if (row->title != "Mail")
            continue;
        auto copy = second->itemManager()->getItemForUuid(row->uuid);
        EXPECT_STREQ(copy->findFieldByUid(11)->getValue().c_str(), "pw2");
        EXPECT_EQ(copy->findFieldByUid(11)->history.size(), 1u);
        const auto paths = second->folderManager()->getTagPathsOfItem(row->uuid);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].size(), 2u);
    }
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(source)->deleted, 0);
    EXPECT_EQ(notices.named("item_added").size(), 1u);
    EXPECT_TRUE(notices.named("item_deleted").empty());
}

TEST_F(ItemTransferCommandsTest, MoveRemovesSourcesAndAnnouncesEachSource) {
    const auto a = login(primary, "A", "u", "p", "https://a.example.com");
    auto third = makeVault("7c9e6679-7425-40de-944b-e07fc1f90ae7", "local");
    const auto b = login(third, "B", "u", "p", "https://b.example.com");
    const auto reply = run("move_items_to_vault", request(second, {entry(a, primary), entry(b, third)}));
    EXPECT_EQ(reply.at("copied_or_moved_items"), 2) << reply.dump();
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a)->deleted, 1);
    EXPECT_EQ(third->itemManager()->getItemMetaForUuid(b)->deleted, 1);
    EXPECT_EQ(second->itemManager()->getActiveItemCount(), 2);
    const auto deleted = notices.named("item_deleted");
    ASSERT_EQ(deleted.size(), 2u);
    for (const auto& notice : deleted) {
        EXPECT_EQ(notice.data.at("vault_uuid"), notice.vaultUuid);
        ASSERT_EQ(notice.data.at("item_meta_list").size(), 1u);
        EXPECT_EQ(notice.data.at("item_meta_list")[0].at("vault_uuid"), notice.vaultUuid);
    }
}

// A move whose source cannot give its items up, or whose target is not open,
// is refused before anything is written.
TEST_F(ItemTransferCommandsTest, MoveRefusesReadOnlyOrClosedVaultsUpFront) {
    const auto a = login(primary, "A", "u", "p", "https://a.example.com");
    primary->setReadOnly(true);
    auto reply = run("move_items_to_vault", request(second, {entry(a, primary)}));
    EXPECT_EQ(reply.at("error_code"), -968) << reply.dump();
    EXPECT_EQ(second->itemManager()->getItemCount(), 0);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a)->deleted, 0);
    // Copying out of a read-only vault is fine.
    reply = run("copy_items_to_vault", request(second, {entry(a, primary)}));
    EXPECT_EQ(reply.at("copied_or_moved_items"), 1) << reply.dump();
    primary->setReadOnly(false);

    ASSERT_TRUE(primary->close());
    const auto b = login(second, "B", "u", "p", "https://b.example.com");
    const auto before = second->itemManager()->getItemCount();
    reply = run("copy_items_to_vault", request(primary, {entry(b, second)}));
    EXPECT_EQ(reply, (nlohmann::json{{"error", "The specified vault is not open."}, {"error_code", 0}, {"success", false}}));
    reply = run("move_items_to_vault", request(second, {entry(a, primary)}));
    EXPECT_FALSE(reply.at("success").get<bool>());
    EXPECT_EQ(second->itemManager()->getItemCount(), before);
    EXPECT_EQ(run("copy_items_to_vault", {{"vault_uuid", "nope"}, {"team_id", "local"}}).at("error"),
              "Couldn't access target vault");
}

} // namespace
} // namespace Ovelin::Testing
