#include "ItemCommandFixture.h"

#include <algorithm>

namespace Ovelin::Testing {
namespace {

class ItemListCommandsTest : public ItemCommandFixture {
protected:
    NativeItemList list(const nlohmann::json& data, const std::string& vault = "all",
                        const std::string& team = "local", const std::string& action = "list_native") {
        return ItemProcessor::processItemNativeCommand(action, data.dump(), vault, team);
    }

    static std::vector<std::string> sortedCopy(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(ItemListCommandsTest, RouterAnswersDeprecatedAndUnknownActions) {
    const struct {
        const char* action;
        const char* error;
    } cases[] = {
        {"list", "Action Deprecated. Use Native List instead."},
        {"search", "Action Deprecated. Use Native List instead."},
        {"search_count", "Action Deprecated. Use Native List instead."},
        {"Get_item", "Unknown action for type 'item'."},
        {"get_item ", "Unknown action for type 'item'."},
        {"", "Unknown action for type 'item'."},
    };
    for (const auto& c : cases) {
        const auto reply = run(c.action, nlohmann::json::object());
        EXPECT_EQ(reply, (nlohmann::json{{"error", c.error}, {"error_code", 0}, {"success", false}})) << c.action;
    }
    EXPECT_EQ(run("check_phishing", {{"anything", 1}}), (nlohmann::json{{"is_phishing", false}, {"success", true}}));
}

TEST_F(ItemListCommandsTest, ListGroupsEveryActiveItemByVaultInUuidOrder) {
    auto inPrimary = fillEveryCategory(primary);
    const auto trashed = login(primary, "Old", "x", "y", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    const auto other = login(second, "Bank", "bob", "pw-bank", "https://bank.example.com");

    const auto result = list(nlohmann::json::object());
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.items.size(), inPrimary.size() + 1);

    // Each vault's items are adjacent and sorted by uuid; the trashed one is not listed.
    std::map<std::string, std::vector<std::string>> byVault;
    std::string previousVault;
    for (const auto& item : result.items) {
        if (item.vaultUuid != previousVault)
            ASSERT_TRUE(byVault[item.vaultUuid].empty()) << "vault listed in two runs";
        byVault[item.vaultUuid].push_back(item.uuid);
        previousVault = item.vaultUuid;
    }
    for (const auto& [vault, uuids] : byVault)
        EXPECT_TRUE(std::is_sorted(uuids.begin(), uuids.end())) << vault;
    std::vector<std::string> expected;
    for (const auto& [category, uuid] : inPrimary)
        expected.push_back(uuid);
    EXPECT_EQ(sortedCopy(byVault[primary->getUuid()]), sortedCopy(expected));
    EXPECT_EQ(byVault[second->getUuid()], std::vector<std::string>{other});
}

TEST_F(ItemListCommandsTest, ViewFiltersSelectTheirItems) {
    auto uuids = fillEveryCategory(primary);
    const auto totpItem = store(primary, "Code", "login", {{10, "username", "c"}, {15, "totp", "JBSWY3DPEHPK3PXP"}});
    const auto favourite = uuids["wifi"];
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({favourite}, "favorite", 1));
    const auto archived = login(primary, "Archived", "a", "b", "https://archive.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({archived}, "archived", 1));
    const auto trashed = login(primary, "Trashed", "t", "u", "https://trash.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));

    const struct {
        nlohmann::json data;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"filter", "favorites"}}, {favourite}},
        {{{"filter", "Favorites"}}, {}},
        {{{"filter", ""}}, {}},
        {{{"filter", "trash"}}, {trashed}},
        {{{"filter", "archived"}}, {archived}},
        {{{"filter", "totp"}}, {totpItem}},
        {{{"filter", "category"}, {"uuid", "credit_card"}}, {uuids["credit_card"]}},
        {{{"filter", "template"}, {"uuid", "identity.default"}}, {uuids["identity"]}},
        {{{"filter", "match_url"}, {"match_url", "example.com"}}, {uuids["login"]}},
        {{{"filter", "match_url"}, {"match_url", "mail.example.com"}, {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", true}},
         {uuids["login"]}},
        {{{"filter", "match_field_value"}, {"type", "username"}, {"value", "ann"}}, {uuids["login"]}},
        {{{"filter", "search_value_in_fields"}, {"searching_fields", {"password", "email"}}, {"value", "EXAMPLE"}},
         {uuids["identity"]}},
        {{{"filter", "search_value_in_fields"}, {"searching_fields", {"password"}}, {"value", "pw-"}}, {}},
        {{{"filter", "updated_after"}, {"timestamp", 0}, {"include_trashed_archived", true}},
         {uuids["login"], uuids["credit_card"], uuids["identity"], uuids["note"], uuids["wifi"], totpItem, archived,
          trashed}},
    };
    for (const auto& c : cases) {
        const auto result = list(c.data, primary->getUuid());
        EXPECT_FALSE(result.error) << c.data.dump();
        EXPECT_EQ(sortedCopy(uuidsOf(result)), sortedCopy(c.expected)) << c.data.dump();
    }
}

TEST_F(ItemListCommandsTest, MalformedFiltersFailWithTheirMessages) {
    const struct {
        nlohmann::json data;
        const char* message;
    } cases[] = {
        {{{"filter", "category"}}, "Category UUID not found in data."},
        {{{"filter", "category"}, {"uuid", 5}}, "Unknown error or data malformed."},
        {{{"filter", "category"}, {"uuid", "a,b"}, {"vault_uuid", "x"}, {"team_id", "local"}},
         "Unknown error or data malformed."},
        {{{"filter", "not_in_folder"}}, "Folder UUID not found in data."},
        {{{"filter", "match_field_value"}, {"value", "x"}}, "type not found or is not a string in data."},
        {{{"filter", "match_field_value"}, {"type", "username"}}, "value not found or is not a string in data."},
        {{{"filter", "search_value_in_fields"}, {"value", "x"}},
         "searching_fields not found or is not a array in data."},
        {{{"filter", "expiring"}}, "-expiryuuid- not found in data."},
        {{{"filter", "olderthan"}}, "-olderuuid- not found in data."},
    };
    for (const auto& c : cases) {
        try {
            list(c.data, primary->getUuid());
            ADD_FAILURE() << "no failure for " << c.data.dump();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.data.dump();
        }
    }
}

TEST_F(ItemListCommandsTest, CountsOfEveryViewAgreeWithTheList) {
    auto uuids = fillEveryCategory(primary);
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({uuids["wifi"]}, "favorite", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({uuids["note"]}, "trashed", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({uuids["identity"]}, "archived", 1));
    login(second, "Other", "o", "p", "https://other.example.com");

    const auto all = run("all_count", {{"team_id", "local"},
                                       {"vault_uuid", primary->getUuid()},
                                       {"categories", {"login", "login,credit_card"}}});
    ASSERT_TRUE(all.at("success").get<bool>()) << all.dump();
    const nlohmann::json data = {{"SHOULD_COUNT", true}};
    const auto native = list(data, primary->getUuid());

    const struct {
        const char* filter;
        const char* allCountKey;
        std::int32_t nativeCount;
    } views[] = {
        {"favorites", "favorites", native.counts.favorites},
        {"trash", "trash", native.counts.trash},
        {"archived", "archived", native.counts.archived},
    };
    for (const auto& view : views) {
        const auto listed = list({{"filter", view.filter}}, primary->getUuid()).items.size();
        const auto counted = run("count", {{"team_id", "local"}, {"vault_uuid", primary->getUuid()}, {"filter", view.filter}});
        EXPECT_EQ(counted.at("count").get<std::size_t>(), listed) << view.filter;
        EXPECT_EQ(all.at(view.allCountKey).get<std::size_t>(), listed) << view.filter;
        EXPECT_EQ(static_cast<std::size_t>(view.nativeCount), listed) << view.filter;
    }
    EXPECT_EQ(all.at("allitems").get<std::size_t>(), list(nlohmann::json::object(), primary->getUuid()).items.size());
    EXPECT_EQ(all.at("categories").at("login"), 1);
    EXPECT_EQ(all.at("categories").at("login,credit_card"), 2);
    EXPECT_EQ(native.counts.categories.at("credit_card"), 1);
    EXPECT_EQ(all.at("total"), 5); // trashed and archived included, the other vault not
    EXPECT_FALSE(all.contains("audit"));
    EXPECT_EQ(run("count", {{"team_id", "local"}, {"vault_uuid", "all"}}).at("count"), 4);
    EXPECT_EQ(run("count", {{"team_id", "local"}, {"vault_uuid", "all"}, {"filter", "no-such-view"}}).at("count"), 0);
    EXPECT_EQ(run("count", {{"team_id", "nobody"}, {"vault_uuid", "all"}}),
              (nlohmann::json{{"error", "No vault found for given vaultUUID/teamID"}, {"error_code", 0},
                              {"success", false}}));
}

// Identical passwords are counted across every selected vault of a team, and
// an item whose password and card have both expired is one expired item.
TEST_F(ItemListCommandsTest, IdenticalAndExpiredCountsAcrossVaults) {
    const auto a = login(primary, "A", "u", "same", "https://a.example.com");
    const auto b = login(second, "B", "u", "same", "https://b.example.com");
    const auto c = login(second, "C", "u", "other", "https://c.example.com");
    ItemCommandHooks hooks;
    hooks.identicalEntries = [&](Vault&, const std::vector<std::string>& vaults) {
        std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>> groups;
        for (const auto& vault : vaults) {
            if (vault == primary->getUuid())
                groups[vault] = {{a, "sa", "h1"}};
            else if (vault == second->getUuid())
                groups[vault] = {{b, "sa", "h1"}, {c, "ot", "h2"}};
        }
        return groups;
    };
    hooks.auditItemUuids = [&](Vault& vault, const std::string& view) -> std::vector<std::string> {
        if (&vault == second.get() && (view == "expired_passwords" || view == "expired_cards"))
            return {c};
        return {};
    };
    ItemCommandServices::install(hooks);

    const nlohmann::json allVaults = {{"team_id", "local"}, {"vault_uuid", "all"}};
    auto withFilter = [&](const char* filter) {
        auto data = allVaults;
        data["filter"] = filter;
        return data;
    };
    EXPECT_EQ(run("count", withFilter("duplicate")).at("count"), 2);
    EXPECT_EQ(run("count", {{"team_id", "local"}, {"vault_uuid", second->getUuid()}, {"filter", "duplicate"}}).at("count"), 0);
    auto allCount = allVaults;
    allCount["audit"] = true;
    const auto all = run("all_count", allCount);
    EXPECT_EQ(all.at("audit").at("identical"), 2);
    EXPECT_EQ(all.at("audit").at("expired"), 1);
    EXPECT_EQ(all.at("audit").at("olderthan"), nlohmann::json::object());
    EXPECT_EQ(run("count", withFilter("expired")).at("count"), 1);

    const auto native = list({{"SHOULD_COUNT", true}});
    EXPECT_EQ(native.counts.expired, 1);
    EXPECT_EQ(native.counts.identical, 2);
    const auto duplicates = list({{"filter", "duplicate"}});
    EXPECT_EQ(sortedCopy(uuidsOf(duplicates)), sortedCopy({a, b}));
    for (const auto& item : duplicates.items)
        EXPECT_EQ(item.hash, "h1");
    EXPECT_EQ(list({{"filter", "expired"}}).items.size(), 1u);
}

TEST_F(ItemListCommandsTest, SearchFindsAcrossVaultsAndSkipsReadOnlyOnRequest) {
    const auto a = login(primary, "Shared drive", "u", "p", "https://drive.example.com");
    const auto b = login(second, "Drive backup", "v", "q", "https://backup.example.com");
    login(second, "Unrelated", "w", "r", "https://x.example.com");
    second->setReadOnly(true);

    auto found = list({{"search_text", "drive"}}, "all", "local", "search_native");
    EXPECT_EQ(sortedCopy(uuidsOf(found)), sortedCopy({a, b}));
    for (const auto& item : found.items)
        EXPECT_EQ(item.isReadOnly, item.vaultUuid == second->getUuid());
    found = list({{"search_text", "drive"}, {"exclude_read_only", true}}, "all", "local", "search_native");
    EXPECT_EQ(uuidsOf(found), std::vector<std::string>{a});
}

TEST_F(ItemListCommandsTest, CountOnlyAndOptionalColumns) {
    const auto item = store(primary, "Code", "login", {{12, "url", "https://code.example.com"}, {15, "totp", "SECRET"}});
    auto result = list({{"COUNT_ONLY", true}, {"SHOULD_COUNT", true}}, primary->getUuid());
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.counts.total, 1);
    EXPECT_EQ(result.counts.totp, 1);

    result = list(nlohmann::json::object(), primary->getUuid());
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].url, "");
    EXPECT_EQ(result.items[0].totp, "");
    result = list({{"url", true}, {"totp", true}}, primary->getUuid());
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].uuid, item);
    EXPECT_EQ(result.items[0].url, "https://code.example.com");
    EXPECT_EQ(result.items[0].totp, "SECRET");
    // A selection without vaults: no items, strength 4, the score of no counts at strength 0.
    result = list(nlohmann::json::object(), "all", "nobody");
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.vaultPasswordStrengthScore, 4);
    EXPECT_EQ(result.healthScore, 80.0f);
}

} // namespace
} // namespace Ovelin::Testing
