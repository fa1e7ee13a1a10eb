#include "ItemCommandFixture.h"

#include "commands/items/ItemCountOptions.h"
#include "commands/items/ItemListOptions.h"
#include "items/ItemJsonServices.h"
#include "security/ByteArray.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/SqlStatement.h"

#include <algorithm>

namespace Ovelin::Testing {
namespace {

// The list and the one-word search make their entries straight from the item
// rows. They must be the entries the item summaries give, byte for byte, and
// the counts over them those of the summaries.
class ItemListEntriesTest : public ItemCommandFixture {
protected:
    static std::vector<std::vector<std::string>> entries(const NativeItemList& list) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& item : list.items) {
            rows.push_back({item.uuid, item.teamId, item.vaultUuid, item.title, item.category, item.subtitle,
                            item.favUrl, item.icon, item.url, item.totp, item.initial, item.hash});
            for (const std::int64_t number :
                 {std::int64_t{item.totpSensitive}, std::int64_t{item.strength},
                  std::int64_t{item.attachmentCount}, std::int64_t{item.favorite},
                  std::int64_t{item.metaUpdatedAt}, std::int64_t{item.fieldUpdatedAt},
                  std::int64_t{item.createdAt}, item.lastUsed, std::int64_t{item.usageCount},
                  std::int64_t{item.wearable}, std::int64_t{item.trashed}, std::int64_t{item.archived},
                  std::int64_t{item.expiringIn}, std::int64_t{item.isReadOnly}})
                rows.back().push_back(std::to_string(number));
        }
        return rows;
    }

    static std::vector<std::string> sortedUuids(const NativeItemList& list) {
        std::vector<std::string> uuids;
        for (const auto& item : list.items)
            uuids.push_back(item.uuid);
        std::sort(uuids.begin(), uuids.end());
        return uuids;
    }

    static void sql(const std::shared_ptr<Vault>& vault, const std::string& statement,
                    const std::string& uuid) {
        vault->executeWrite([&](sqlite3* db) {
            SqlStatement update(db, statement);
            update.bind(1, uuid);
            ASSERT_TRUE(update.ok() && update.run()) << statement;
        });
    }

    void setIcon(const std::string& uuid, const std::string& file, const std::string& fav) {
        auto item = primary->itemManager()->getItemForUuid(uuid);
        IconData icon;
        icon.file = file;
        icon.fav = fav;
        item->setIcon(icon);
        ASSERT_TRUE(primary->itemManager()->updateItem(item));
    }
};

TEST_F(ItemListEntriesTest, EntriesAndCountsReadFromRowsEqualThoseOfTheSummaries) {
    auto u = fillEveryCategory(primary);
    const auto shop = login(primary, "Shop", "ann", "pw-shop", "https://shop.example.org");
    const auto bank = login(second, "Bank", "bob", "pw-bank", "https://bank.example.com");
    login(second, "Mail backup", "ann", "pw", "https://mail.example.com");
    // States the list leaves out and the search may keep.
    const auto trashed = login(primary, "Old mail", "ann", "x", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "favorite", 1));
    const auto archived = login(primary, "Archived mail", "ann", "y", "https://archive.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({archived}, "archived", 1));
    // A deleted item whose fields still match is never listed.
    const auto deleted = login(primary, "Gone", "ann", "z", "https://gone.example.com");
    sql(primary, "update item set deleted=1 where uuid=?", deleted);
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({u["password"]}, "favorite", 1));
    ASSERT_TRUE(primary->itemManager()->setItemWearable(u["note"], 1, {}));
    sql(primary, "update item set usage_count=3, last_used=1700000000123 where uuid=?", u["login"]);
    // A row without a title is listed but is no user item.
    sql(primary, "update item set title=NULL where uuid=?", u["misc"]);
    // Icons: one stored in another key order, one the compact reader refuses,
    // two items of one website.
    sql(primary,
        "update item set icon='{\"uuid\":\"\",\"type\":2, "
        "\"image\":{\"file\":\"misc/bank\"},\"fav\":\"x.example\"}' "
        "where uuid=?",
        u["finance"]);
    setIcon(u["license"], "say \"hi\"", "shop.example.org");
    setIcon(shop, "misc/login", "shop.example.org");
    setIcon(u["travel"], "misc/login",
            "b\xc3\xbc"
            "cher.example");
    // Found only through an attachment name.
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    auto record = std::make_unique<Attachment>(generateUuid(), u["note"], "zebra.txt", 3, "text/plain", now,
                                               now, 0, 1, 1);
    auto bytes = std::make_unique<SecureMemory::ByteArray>("abc", 3);
    ASSERT_TRUE(primary->attachmentManager()->addAttachment(record, bytes));

    ItemJsonHooks favicons;
    favicons.storedFavUrlForDomain = [](const std::string& domain) {
        return domain == "x.example" ? std::string() : "https://icons.example.net/" + domain + ".png";
    };
    ItemJsonServices::install(favicons);

    const struct {
        const char* action;
        nlohmann::json data;
    } cases[] = {
        {"list_native", nlohmann::json::object()},
        {"list_native", {{"url", true}, {"totp", true}, {"attachment", true}}},
        {"list_native", {{"count_for", {"favorites"}}}},
        {"search_native", {{"search_text", "a"}}},
        {"search_native", {{"search_text", "ann"}}},
        {"search_native", {{"search_text", "ZEBRA"}}},
        {"search_native", {{"search_text", "mail"}, {"include_trashed_archived", true}}},
        {"search_native", {{"search_text", "m"}, {"options", 0}}},
        {"search_native", {{"search_text", bank}}},
        {"search_native", {{"search_text", "nothing-like-this"}}},
    };
    for (const auto& c : cases) {
        const bool search = std::string(c.action) == "search_native";
        for (const std::string selector : {std::string("all"), primary->getUuid()}) {
            const auto vaults = TeamManager::instance().getVaults(selector, "local");
            const ItemListOptions options(c.data, vaults.size() != 1);
            // The entries the item summaries give, vault by vault.
            NativeItemList expected;
            for (const auto& vault : vaults) {
                auto rows = search ? ItemProcessor::searchVault(vault, options)
                                   : ItemProcessor::fillItemsListForVault(vault, c.data);
                ItemProcessor::appendNativeItems(vault, rows, options, expected.items);
            }
            auto counted = c.data;
            counted["SHOULD_COUNT"] = true;
            for (const auto& data : {c.data, counted}) {
                const auto result =
                    CommandProcessor::processItemNativeCommand(c.action, data.dump(), selector, "local");
                ASSERT_FALSE(result.error) << result.errorText;
                EXPECT_EQ(entries(result), entries(expected))
                    << c.action << " " << data.dump() << " " << selector;
            }
            // The counts made over the listed rows are those of the summaries.
            if (vaults.size() != 1)
                continue;
            const auto result =
                CommandProcessor::processItemNativeCommand(c.action, counted.dump(), selector, "local");
            const ItemCountOptions countOptions(counted, false);
            auto rows = search ? ItemProcessor::searchVault(primary, options)
                               : ItemProcessor::fillItemsListForVault(primary, c.data);
            const auto reference = ItemProcessor::countListedItems(primary, rows, search, countOptions);
            EXPECT_EQ(result.counts.total, reference.total) << c.data.dump();
            EXPECT_EQ(result.counts.favorites, reference.favorites) << c.data.dump();
            EXPECT_EQ(result.counts.wearable, reference.wearable) << c.data.dump();
            EXPECT_EQ(result.counts.trash, reference.trash) << c.data.dump();
            EXPECT_EQ(result.counts.archived, reference.archived) << c.data.dump();
            EXPECT_EQ(result.counts.uncategorized, reference.uncategorized) << c.data.dump();
            EXPECT_EQ(result.counts.categories, reference.categories) << c.data.dump();
        }
    }
    ItemJsonServices::reset();

    // The cases find what they are meant to find.
    const auto found = [&](const nlohmann::json& data) {
        return sortedUuids(
            CommandProcessor::processItemNativeCommand("search_native", data.dump(), "all", "local"));
    };
    EXPECT_EQ(found({{"search_text", "zebra"}}), std::vector<std::string>{u["note"]});
    EXPECT_EQ(found({{"search_text", bank}}), std::vector<std::string>{bank});
    const auto ann = found({{"search_text", "ann"}});
    EXPECT_TRUE(std::binary_search(ann.begin(), ann.end(), shop));
    EXPECT_FALSE(std::binary_search(ann.begin(), ann.end(), deleted));
    EXPECT_FALSE(std::binary_search(ann.begin(), ann.end(), trashed));
    const auto all = found({{"search_text", "mail"}, {"include_trashed_archived", true}});
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), trashed));
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), archived));
    // Ten active items of the primary vault, one of them without a title, and two of the other.
    const auto listed = CommandProcessor::processItemNativeCommand("list_native", "{}", "all", "local");
    EXPECT_EQ(listed.items.size(), 13u);
    EXPECT_EQ(listed.counts.userItems, 12);
    // Counted in the same pass that tallies the trash and the archive.
    const auto counted =
        CommandProcessor::processItemNativeCommand("list_native", R"({"SHOULD_COUNT":true})", "all", "local");
    EXPECT_EQ(counted.counts.userItems, 12);
    EXPECT_EQ(counted.counts.trash, 1);
    EXPECT_EQ(counted.counts.archived, 1);
    EXPECT_EQ(listed.counts.userItems,
              primary->itemManager()->getActiveItemCount() + second->itemManager()->getActiveItemCount());
}

} // namespace
} // namespace Ovelin::Testing
