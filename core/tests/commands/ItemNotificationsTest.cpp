#include "ItemCommandFixture.h"

namespace Ovelin::Testing {
namespace {

class ItemNotificationsTest : public ItemCommandFixture {};

TEST_F(ItemNotificationsTest, EachFormSendsTheSummariesItPromises) {
    const auto plain =
        store(primary, "Plain", "login", {{12, "url", ""}, {13, "url", "https://second.example.com"}});
    const auto withTotp = store(primary, "Code", "login", {{15, "totp", "SECRET"}});
    const auto trashed = login(primary, "Trashed", "u", "p", "https://t.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    const auto deleted = login(primary, "Deleted", "u", "p", "https://d.example.com");
    ASSERT_TRUE(primary->itemManager()->deleteItemsWithUUID({deleted}));
    std::vector<std::string> counted;
    std::vector<int> syncDelays;
    ItemCommandHooks hooks;
    hooks.countItemAction = [&](const std::string& category, const std::string&) {
        counted.push_back(category);
    };
    hooks.scheduleSync = [&](const std::string&, const std::string&, int seconds) {
        syncDelays.push_back(seconds);
    };
    ItemCommandServices::install(hooks);

    // Single item: the first url field with a value.
    ItemProcessor::postItemActionNotification(primary->itemManager()->getItemForUuid(plain), primary,
                                              "itemchanged");
    ItemProcessor::postItemActionNotification(nullptr, primary, "itemchanged");
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].data.at("item_meta_list")[0].at("url"), "https://second.example.com");
    EXPECT_FALSE(notices.notices[0].data.at("item_meta_list")[0].contains("fav_url"));
    EXPECT_EQ(counted, std::vector<std::string>{"login"});

    // List form: trashed items included, deleted ones left out, no url.
    ItemProcessor::postItemsActionNotification({plain, trashed, deleted}, primary, "trashed");
    const auto& list = notices.notices.back().data.at("item_meta_list");
    ASSERT_EQ(list.size(), 2u);
    for (const auto& entry : list)
        EXPECT_FALSE(entry.contains("url"));
    ItemProcessor::postItemsActionNotification({}, primary, "trashed");
    EXPECT_EQ(notices.notices.back().data, (nlohmann::json{{"item_meta_list", nlohmann::json::array()}}));

    // Added form: an enciphered totp for every item, even one without a code.
    std::vector<std::unique_ptr<Item>> added;
    added.push_back(primary->itemManager()->getItemForUuid(plain));
    added.push_back(nullptr);
    added.push_back(primary->itemManager()->getItemForUuid(withTotp));
    ItemProcessor::postItemsAddedNotification(added, primary, "item_added");
    const auto& addedList = notices.notices.back().data.at("item_meta_list");
    ASSERT_EQ(addedList.size(), 2u);
    EXPECT_FALSE(addedList[0].at("totp").get<std::string>().empty());
    EXPECT_EQ(dec(addedList[0].at("totp").get<std::string>()), "");
    EXPECT_EQ(dec(addedList[1].at("totp").get<std::string>()), "SECRET");

    // Folder form: its own type, the folder list, no sync.
    const auto before = syncDelays.size();
    ItemProcessor::postItemFolderChangedNotification(plain, primary, {});
    EXPECT_EQ(notices.notices.back().name, "item_folder_changed");
    EXPECT_EQ(notices.notices.back().type, "folder");
    EXPECT_EQ(notices.notices.back().data.at("folderUUIDs"), nlohmann::json::array());
    EXPECT_EQ(syncDelays.size(), before);
    ItemProcessor::postItemFolderChangedNotification("unknown", primary, {"x"});
    EXPECT_EQ(notices.notices.back().name, "item_folder_changed");
    EXPECT_EQ(notices.notices.size(), 5u);
    for (int delay : syncDelays)
        EXPECT_EQ(delay, 5);
}

} // namespace
} // namespace Ovelin::Testing
