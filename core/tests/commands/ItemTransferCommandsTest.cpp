#include "ItemCommandFixture.h"

#include "security/ByteArray.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/Category.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/TemplatesManager.h"

namespace Ovelin::Testing {
namespace {

class ItemTransferCommandsTest : public ItemCommandFixture {
protected:
    static nlohmann::json entry(const std::string& uuid, const std::shared_ptr<Vault>& vault) {
        return {{"uuid", uuid},
                {"vault_uuid", vault->getUuid()},
                {"team_id", vault->getTeamId()},
                {"category", "login"}};
    }
    nlohmann::json request(const std::shared_ptr<Vault>& target, nlohmann::json list) {
        return {{"vault_uuid", target->getUuid()},
                {"team_id", target->getTeamId()},
                {"active_vault", "all"},
                {"active_team", "local"},
                {"item_meta_list", std::move(list)}};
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

    const auto reply =
        run("copy_items_to_vault", request(second, {entry(source, primary), entry(trashed, primary),
                                                    entry(gone, primary), entry("x", second)}));
    EXPECT_EQ(
        reply,
        (nlohmann::json{
            {"success", true}, {"total_items", 4}, {"copied_or_moved_items", 2}, {"skipped_items", 2}}));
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
    EXPECT_EQ(reply,
              (nlohmann::json{
                  {"error", "The specified vault is not open."}, {"error_code", 0}, {"success", false}}));
    reply = run("move_items_to_vault", request(second, {entry(a, primary)}));
    EXPECT_FALSE(reply.at("success").get<bool>());
    EXPECT_EQ(second->itemManager()->getItemCount(), before);
    EXPECT_EQ(run("copy_items_to_vault", {{"vault_uuid", "nope"}, {"team_id", "local"}}).at("error"),
              "Couldn't access target vault");
}

// What an item brings along besides its fields: attachments under new uuids,
// its custom category (the target's own of the same title when it has one),
// its custom icon and its passkeys, stored once the copies are in.
TEST_F(ItemTransferCommandsTest, CopyBringsAttachmentsCategoryIconAndPasskeys) {
    const std::string categoryUuid = "c0ffee00-1111-2222-3333-444455556666";
    ASSERT_TRUE(primary->templatesManager()->addOrUpdateCategory(
        std::make_unique<Category>(categoryUuid, "Games", "7", 0), false));
    auto third = makeVault("7c9e6679-7425-40de-944b-e07fc1f90ae7", "local");
    ASSERT_TRUE(third->templatesManager()->addOrUpdateCategory(
        std::make_unique<Category>("d00dfeed-1111-2222-3333-444455556666", "Games", "7", 0), false));

    const auto source = store(primary, "Chess", categoryUuid, {{10, "username", "ann"}});
    const std::string iconUuid = "5e1f0c3e-4a5d-4e6f-8a9b-0c1d2e3f4a5b";
    {
        auto item = primary->itemManager()->getItemForUuid(source);
        IconData icon;
        icon.type = 2;
        icon.uuid = iconUuid;
        item->setIcon(icon);
        ASSERT_TRUE(primary->itemManager()->updateItem(item));
    }
    ASSERT_TRUE(primary->iconManager()->addOrUpdateCustomIconData(
        iconUuid, std::make_unique<SecureMemory::ByteArray>("png", 3), CustomIconType::ItemIcon, 100));
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    const std::string attachmentUuid = generateUuid();
    ASSERT_TRUE(primary->attachmentManager()->addAttachment(
        std::make_unique<Attachment>(attachmentUuid, source, "board.txt", 3, "text/plain", now, now, 0, 1, 1),
        std::make_unique<SecureMemory::ByteArray>("abc", 3)));

    std::vector<std::pair<std::string, std::string>> copiedPasskeys; // passkey, new item
    ItemCommandHooks hooks;
    hooks.passkeysOfItem = [&](Vault& vault, const std::string& item) {
        return &vault == primary.get() && item == source
                   ? nlohmann::json::array({{{"uuid", "pk1"}, {"label", "Key"}}})
                   : nlohmann::json::array();
    };
    hooks.copyPasskey = [&](Vault& from, const std::string& passkey, Vault& to, const std::string& newItem) {
        EXPECT_EQ(&from, primary.get());
        EXPECT_NE(&to, primary.get());
        copiedPasskeys.emplace_back(passkey, newItem);
        return true;
    };
    ItemCommandServices::install(hooks);

    auto categoryEntry = entry(source, primary);
    categoryEntry["category"] = categoryUuid;
    for (const auto& target : {second, third}) {
        copiedPasskeys.clear();
        const auto reply = run("copy_items_to_vault", request(target, {categoryEntry}));
        ASSERT_EQ(reply.at("copied_or_moved_items"), 1) << reply.dump();
        const auto copies = target->itemManager()->getAllItemMetas();
        ASSERT_EQ(copies.size(), 1u);
        const auto& copy = copies[0];

        // The target without such a category gets it under its own uuid; the
        // one with a category of that title lends its own.
        if (target == second) {
            EXPECT_EQ(copy->category, categoryUuid);
            EXPECT_TRUE(second->templatesManager()->getCustomCategoryForUUID(categoryUuid));
        } else {
            EXPECT_EQ(copy->category, "d00dfeed-1111-2222-3333-444455556666");
        }
        EXPECT_EQ(copy->icon.uuid, iconUuid);
        const auto icon = target->iconManager()->getIconDataForUUID(iconUuid);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->toString(), "png");
        const auto attachments = target->attachmentManager()->getAttachmentsForItem(copy->uuid);
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_NE(attachments[0]->uuid, attachmentUuid);
        EXPECT_EQ(target->attachmentManager()->getDataForAttachment(attachments[0]->uuid)->toString(), "abc");
        EXPECT_EQ(copiedPasskeys, (std::vector<std::pair<std::string, std::string>>{{"pk1", copy->uuid}}));
        EXPECT_NE(target->getDirtyMask() & 0x100000, 0u);
    }
}

// A move copies the passkeys before the sources give theirs up, and an entry
// of the wrong shape stops the command before anything is written.
TEST_F(ItemTransferCommandsTest, MoveHandsPasskeysOverAndMalformedEntriesWriteNothing) {
    const auto a = login(primary, "A", "u", "p", "https://a.example.com");
    std::vector<std::string> steps;
    ItemCommandHooks hooks;
    hooks.passkeysOfItem = [&](Vault&, const std::string& item) {
        return item == a ? nlohmann::json::array({{{"uuid", "pk1"}}}) : nlohmann::json::array();
    };
    hooks.copyPasskey = [&](Vault&, const std::string& passkey, Vault&, const std::string&) {
        steps.push_back("copy " + passkey);
        return false; // the target already holds the credential
    };
    hooks.deletePasskeysOfItems = [&](Vault&, const std::vector<std::string>& items) {
        for (const auto& item : items)
            steps.push_back("delete " + item);
    };
    ItemCommandServices::install(hooks);

    const auto b = login(primary, "B", "u", "p", "https://b.example.com");
    auto malformed =
        request(second, {entry(b, primary), {{"uuid", 5}, {"vault_uuid", "primary"}, {"team_id", "local"}}});
    EXPECT_EQ(run("move_items_to_vault", malformed).at("success"), false);
    EXPECT_EQ(second->itemManager()->getItemCount(), 0);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(b)->deleted, 0);
    EXPECT_TRUE(steps.empty());

    const auto reply = run("move_items_to_vault", request(second, {entry(a, primary)}));
    EXPECT_EQ(reply.at("copied_or_moved_items"), 1) << reply.dump();
    EXPECT_EQ(steps, (std::vector<std::string>{"copy pk1", "delete " + a}));
}

} // namespace
} // namespace Ovelin::Testing
