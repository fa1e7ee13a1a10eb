#include "ItemCommandFixture.h"

#include <algorithm>

namespace Ovelin::Testing {
namespace {

class ItemLookupCommandsTest : public ItemCommandFixture {};

TEST_F(ItemLookupCommandsTest, ItemChecksLeaveDeletedAndTrashedItemsOut) {
    const auto card = store(primary, "Visa", "creditcard", {{20, "card_number", "4111"}});
    const auto deleted = store(primary, "Old card", "creditcard", {{20, "card_number", "4222"}});
    ASSERT_TRUE(primary->itemManager()->deleteItemsWithUUID({deleted}));
    const auto vaultItem = store(primary, "Vault password", "login", {}, second->getUuid());

    const nlohmann::json vault = {{"vault_uuid", "primary"}, {"team_id", "local"}};
    auto with = [&](nlohmann::json extra) {
        auto data = vault;
        data.update(extra);
        return data;
    };
    const struct {
        const char* action;
        nlohmann::json data;
        nlohmann::json reply;
    } cases[] = {
        {"check_card_available_lite",
         with({{"uuid", card}}),
         {{"is_card_available", true}, {"success", true}}},
        {"check_card_available_lite",
         with({{"uuid", deleted}}),
         {{"is_card_available", false}, {"success", true}}},
        {"check_card_available_lite",
         {{"vault_uuid", "primary"}, {"uuid", card}},
         {{"error", "Data needs to contain single vault and single item's uuid"},
          {"error_code", 0},
          {"success", false}}},
        {"check_if_vp_as_item",
         {{"vault_uuid", second->getUuid()}, {"team_id", "local"}},
         {{"isExists", true}, {"success", true}}},
        {"check_if_vp_as_item",
         {{"vault_uuid", second->getUuid()}, {"team_id", "t"}},
         {{"error", "Primary vault not found for givrn team"}, {"error_code", 0}, {"success", false}}},
        {"get_item_meta_with_uiud",
         with({{"uuid", deleted}}),
         {{"error", "item not found for the given uuid."}, {"error_code", 0}, {"success", false}}},
        {"get_all_item_uuids",
         {{"vault_uuid", "nope"}, {"team_id", "local"}},
         {{"error", "Vault not found with give UUID"}, {"error_code", 0}, {"success", false}}},
        {"get_last_item_change",
         {{"team_id", "local"}},
         {{"error", "vault_uuid not found or is not a string."}, {"error_code", 0}, {"success", false}}},
        {"get_item_meta_list",
         {{"team_id", "local"}, {"uuids", nlohmann::json::object()}},
         {{"error", "uuids is not an array in data."}, {"error_code", 0}, {"success", false}}},
        {"get_domain_by_pkg_and_sha",
         {{"android_package_name", "com.example"}},
         {{"domains", nlohmann::json::array()}, {"success", true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.action, c.data), c.reply) << c.action << " " << c.data.dump();

    ASSERT_TRUE(primary->itemManager()->setItemAttribute({vaultItem}, "trashed", 1));
    EXPECT_EQ(
        run("check_if_vp_as_item", {{"vault_uuid", second->getUuid()}, {"team_id", "local"}}).at("isExists"),
        false);
    const auto meta = run("get_item_meta_with_uiud", with({{"uuid", vaultItem}}));
    EXPECT_EQ(meta.at("item").at("trashed"), 1);
    auto uuids = run("get_all_item_uuids", vault).at("uuids").get<std::vector<std::string>>();
    EXPECT_EQ(uuids, std::vector<std::string>{card});
    const auto list = run("get_item_meta_list", {{"team_id", "local"},
                                                 {"uuids",
                                                  {{{"uuid", card}, {"vault_uuid", "primary"}},
                                                   {{"uuid", deleted}, {"vault_uuid", "primary"}},
                                                   {{"uuid", vaultItem}, {"vault_uuid", "primary"}}}}});
    EXPECT_EQ(list.at("items").size(), 2u);
}

TEST_F(ItemLookupCommandsTest, IdentityValuesAndMostUsedValuesAreEnciphered) {
    store(primary, "Me", "identity", {{30, "email", "me@example.com"}});
    store(second, "Me too", "identity", {{30, "email", "me@example.com"}});
    store(primary, "Work", "identity", {{30, "email", "work@example.com"}});
    const auto archived = store(primary, "Old", "identity", {{30, "email", "old@example.com"}});
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({archived}, "archived", 1));
    for (int i = 0; i < 3; ++i)
        login(primary, "L" + std::to_string(i), "ann", "p", "https://x.example.com");
    for (int i = 0; i < 2; ++i)
        login(primary, "M" + std::to_string(i), "bob", "p", "https://y.example.com");
    login(primary, "N", "carl", "p", "https://z.example.com");

    auto reply = run("get_field_value_from_identity",
                     {{"team_id", "local"}, {"vault_uuid", "all"}, {"field_type", "email"}});
    std::vector<std::string> emails;
    for (const auto& value : reply.at("email"))
        emails.push_back(dec(value.get<std::string>()));
    std::sort(emails.begin(), emails.end());
    EXPECT_EQ(emails, (std::vector<std::string>{"me@example.com", "work@example.com"}));
    reply = run("get_field_value_from_identity", {{"team_id", "local"},
                                                  {"vault_uuid", "all"},
                                                  {"field_type", "email"},
                                                  {"prefix", "work@example.com"}});
    EXPECT_EQ(reply.at("email").size(), 1u);

    reply = run("get_most_used_field",
                {{"team_id", "local"}, {"vault_uuid", "primary"}, {"field_type", "username"}});
    std::vector<std::string> users;
    for (const auto& value : reply.at("username"))
        users.push_back(dec(value.get<std::string>()));
    EXPECT_EQ(users, (std::vector<std::string>{"ann", "bob"}));
    reply = run("get_most_used_field",
                {{"team_id", "local"}, {"vault_uuid", "primary"}, {"field_type", "username"}, {"limit", 0}});
    EXPECT_TRUE(reply.at("username").empty());
}

TEST_F(ItemLookupCommandsTest, ClearRecentResetsEveryWritableVaultAndAnnouncesEach) {
    const auto a = login(primary, "A", "u", "p", "https://a.example.com");
    const auto b = login(second, "B", "u", "p", "https://b.example.com");
    ASSERT_TRUE(primary->itemManager()->increaseUsageCountOfItemUUID(a));
    ASSERT_TRUE(second->itemManager()->increaseUsageCountOfItemUUID(b));
    EXPECT_EQ(run("clear_recent_all", {{"team_id", "local"}, {"vault_uuid", "all"}}),
              (nlohmann::json{{"success", true}}));
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(a)->usage_count, 0);
    EXPECT_EQ(second->itemManager()->getItemMetaForUuid(b)->usage_count, 0);
    EXPECT_EQ(notices.named("reload").size(), 2u);
}

TEST_F(ItemLookupCommandsTest, AndroidMatchingUsesTheCachesAndToleratesAMissingChecker) {
    const auto a = login(primary, "App", "ann", "p", "https://app.example.com");
    const auto trashed = login(primary, "Old app", "ann", "p", "https://app.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    ItemCommandHooks hooks;
    std::vector<std::string> hostsAsked;
    hooks.packageCacheMatch = [&](Vault&, const std::string& app, const secure_string& user,
                                  const secure_string&) -> std::optional<ItemCommandHooks::CacheMatch> {
        if (app == "com.example.app" && user == "ann")
            return ItemCommandHooks::CacheMatch{1, {a, trashed}};
        return ItemCommandHooks::CacheMatch{};
    };
    hooks.loginCacheMatch = [&](Vault&, const std::string& host, const secure_string&,
                                const secure_string& password) {
        hostsAsked.push_back(host);
        return password == "p" ? ItemCommandHooks::CacheMatch{2, {a}} : ItemCommandHooks::CacheMatch{1, {a}};
    };
    ItemCommandServices::install(hooks);
    const nlohmann::json request = {{"autofill_info", "com.example.app"},
                                    {"android_package_name", "com.example.app"},
                                    {"android_package_key", "AB:CD"},
                                    {"android_user_name", enc("ann")},
                                    {"android_user_password", enc("p")}};
    // No association checker: only the package cache is asked.
    auto reply = run("match_item_pkg_sha", request);
    EXPECT_EQ(reply.at("username_found"), true);
    EXPECT_EQ(reply.at("found"), false);
    ASSERT_EQ(reply.at("matched_items").size(), 1u);
    EXPECT_EQ(reply.at("matched_items")[0].at("uuid"), a);
    EXPECT_TRUE(hostsAsked.empty());
    EXPECT_EQ(run("match_item_pkg_sha_username_password", request), reply);

    hooks.domainsForPackage = [](const std::string&, const std::string&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"https://app.example.com"});
    };
    ItemCommandServices::install(hooks);
    reply = run("match_item_pkg_sha", request);
    EXPECT_EQ(reply.at("found"), true);
    EXPECT_EQ(hostsAsked, std::vector<std::string>{"app.example.com"});
    EXPECT_EQ(run("get_domain_by_pkg_and_sha", request).at("domains"),
              nlohmann::json({"https://app.example.com"}));
}

} // namespace
} // namespace Ovelin::Testing
