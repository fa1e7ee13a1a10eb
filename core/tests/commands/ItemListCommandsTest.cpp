#include "ItemCommandFixture.h"

#include "items/ItemJsonServices.h"
#include "security/ByteArray.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/FolderManager.h"
#include "vault/SqlStatement.h"
#include "vault/VaultSettings.h"

#include <algorithm>

namespace Ovelin::Testing {
namespace {

class ItemListCommandsTest : public ItemCommandFixture {
protected:
    // The desktop's list entry of the real dispatcher.
    NativeItemList list(const nlohmann::json& data, const std::string& vault = "all",
                        const std::string& team = "local", const std::string& action = "list_native") {
        return CommandProcessor::processItemNativeCommand(action, data.dump(), vault, team);
    }

    static std::vector<std::string> sortedCopy(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    // The passkey table belongs to the passkey store; its rows are all the
    // item commands read.
    static void addPasskeyRow(const std::shared_ptr<Vault>& vault, const std::string& itemUuid) {
        vault->executeWrite([&](sqlite3* db) {
            SqlStatement(db, "create table if not exists passkeys(uuid TEXT PRIMARY KEY, item_uuid TEXT, "
                             "trashed INTEGER DEFAULT 0, deleted INTEGER DEFAULT 0)")
                .run();
            SqlStatement insert(db, "insert into passkeys(uuid, item_uuid, credential_id, relying_party_id, "
                                    "user_handle, private_key, key_algorithm, created_platform, "
                                    "created_device) values(?, ?, '', '', '', '', -7, '', '')");
            insert.bind(1, generateUuid()).bind(2, itemUuid);
            insert.run();
        });
    }

    static void addAttachment(const std::shared_ptr<Vault>& vault, const std::string& itemUuid) {
        const auto now = static_cast<std::int64_t>(currentTimeSeconds());
        auto record = std::make_unique<Attachment>(generateUuid(), itemUuid, "key.txt", 3, "text/plain", now,
                                                   now, 0, 1, 1);
        auto bytes = std::make_unique<SecureMemory::ByteArray>("abc", 3);
        ASSERT_TRUE(vault->attachmentManager()->addAttachment(record, bytes));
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
        EXPECT_EQ(reply, (nlohmann::json{{"error", c.error}, {"error_code", 0}, {"success", false}}))
            << c.action;
    }
    EXPECT_EQ(run("check_phishing", {{"anything", 1}}),
              (nlohmann::json{{"is_phishing", false}, {"success", true}}));
}

TEST_F(ItemListCommandsTest, ListGroupsEveryActiveItemByVaultInUuidOrder) {
    auto inPrimary = fillEveryCategory(primary);
    const auto trashed = login(primary, "Old", "x", "y", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    const auto other = login(second, "Bank", "bob", "pw-bank", "https://bank.example.com");

    const auto result = list(nlohmann::json::object());
    ASSERT_FALSE(result.error) << result.errorText;
    ASSERT_EQ(result.items.size(), inPrimary.size() + 1);

    // Each vault's items are adjacent and sorted by uuid; the trashed one is not listed.
    std::map<std::string, std::vector<std::string>> byVault;
    std::string previousVault;
    for (const auto& item : result.items) {
        if (item.vaultUuid != previousVault) {
            ASSERT_TRUE(byVault[item.vaultUuid].empty()) << "vault listed in two runs";
        }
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

    // The entry refuses an empty vault selector and answers the failure in the record.
    const auto refused = list(nlohmann::json::object(), "");
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(refused.errorText, "Empty vault UUID sent.");
}

// Every view name of the list, with real rows for what the item store keeps
// and the audit services' answers for the audit views.
TEST_F(ItemListCommandsTest, EveryViewFilterSelectsItsItems) {
    auto u = fillEveryCategory(primary);
    const auto totpItem =
        store(primary, "Code", "login", {{10, "username", "c"}, {15, "totp", "JBSWY3DPEHPK3PXP"}});
    const auto shop = login(primary, "Shop", "s", "pw-shop", "https://www.shop.example.org/cart");
    const auto loose = store(primary, "Loose", "uncategorized", {});
    const auto custom = store(primary, "Custom", "c0ffee00-1111-2222-3333-444455556666", {});
    const auto archived = login(primary, "Archived", "a", "b", "https://archive.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({archived}, "archived", 1));
    const auto trashed = login(primary, "Trashed", "t", "u", "https://trash.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({u["password"]}, "favorite", 1));
    ASSERT_TRUE(primary->itemManager()->setItemWearable(u["note"], 1, {}));
    ASSERT_TRUE(primary->itemManager()->increaseUsageCountOfItemUUID(u["travel"]));
    addAttachment(primary, u["license"]);
    addPasskeyRow(primary, u["computer"]);
    auto& folders = *primary->folderManager();
    const auto work = folders.getOrCreateTagPath(std::vector<std::string>{"Work"});
    const auto home = folders.getOrCreateTagPath(std::vector<std::string>{"Home"});
    ASSERT_TRUE(folders.addItemToFolder(u["login"], work));
    ASSERT_TRUE(folders.addItemToFolder(u["login"], home));
    ASSERT_TRUE(folders.addItemToFolder(u["misc"], home));

    const std::map<std::string, std::vector<std::string>> audit = {
        {"pwned", {u["login"]}},
        {"expired_passwords", {u["computer"]}},
        {"expired_cards", {u["creditcard"], u["computer"]}},
        {"excluded", {u["finance"]}},
        {"old-3y", {u["password"]}},
        {"expire-week", {u["computer"]}},
        {"breached", {u["login"]}},
        {"twoFA", {u["login"]}},
        {"passkey_supported", {shop}},
        {"non_compliant", {u["password"]}},
        {"excellent", {u["computer"]}},
    };
    ItemCommandHooks hooks;
    hooks.auditItemUuids = [&](Vault& vault, const std::string& view) -> std::vector<std::string> {
        auto it = audit.find(view);
        return &vault == primary.get() && it != audit.end() ? it->second : std::vector<std::string>();
    };
    hooks.weakPasswordStrengths = [&](Vault&) {
        return std::unordered_map<std::string, std::int32_t>{{u["finance"], 1}};
    };
    hooks.identicalEntries = [&](Vault&, const std::vector<std::string>&) {
        std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>> groups;
        groups[primary->getUuid()] = {
            {u["login"], "p", "h1"}, {u["computer"], "p", "h1"}, {u["password"], "r", "h2"}};
        return groups;
    };
    hooks.domainsForPackage = [](const std::string& name, const std::string&) {
        return name == "org.example.shop" ? std::optional<std::vector<std::string>>({"example.org"})
                                          : std::optional<std::vector<std::string>>();
    };
    ItemCommandServices::install(hooks);

    std::vector<std::string> active;
    for (const auto& [category, uuid] : u)
        active.push_back(uuid);
    for (const auto& uuid : {totpItem, shop, loose, custom})
        active.push_back(uuid);
    auto activeExcept = [&](const std::vector<std::string>& left) {
        std::vector<std::string> kept;
        for (const auto& uuid : active)
            if (std::find(left.begin(), left.end(), uuid) == left.end())
                kept.push_back(uuid);
        return kept;
    };
    auto everything = active;
    everything.push_back(archived);
    everything.push_back(trashed);
    const std::string vault = primary->getUuid();

    const struct {
        nlohmann::json data;
        std::vector<std::string> expected;
    } cases[] = {
        {nlohmann::json::object(), active},
        {{{"filter", ""}}, {}},
        {{{"filter", "Favorites"}}, {}},
        {{{"filter", "favorites"}}, {u["password"]}},
        {{{"filter", "non_favorites"}}, activeExcept({u["password"]})},
        {{{"filter", "category"}, {"uuid", "creditcard"}, {"vault_uuid", "elsewhere"}}, {u["creditcard"]}},
        {{{"filter", "category"},
          {"uuid", "c0ffee00-1111-2222-3333-444455556666"},
          {"vault_uuid", vault},
          {"team_id", "local"}},
         {custom}},
        {{{"filter", "category"},
          {"uuid", "uncategorized,c0ffee00-1111-2222-3333-444455556666"},
          {"vault_uuid", "x,x"},
          {"team_id", "local,local"}},
         {loose}},
        {{{"filter", "template"}, {"uuid", "identity.default"}}, {u["identity"]}},
        // An item in two of the folders is listed twice.
        {{{"filter", "folder"}, {"uuid", work + "," + home}, {"vault_uuid", "all"}},
         {u["login"], u["login"], u["misc"]}},
        {{{"filter", "folder"}, {"uuid", work}, {"vault_uuid", "elsewhere"}}, {}},
        {{{"filter", "not_in_folder"}, {"uuid", home}, {"vault_uuid", vault}},
         activeExcept({u["login"], u["misc"]})},
        {{{"filter", "match_url"}, {"match_url", "example.com"}}, {u["login"]}},
        {{{"filter", "match_url"},
          {"match_url", "example.com"},
          {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", true}},
         {}},
        {{{"filter", "match_url"},
          {"match_url", "mail.example.com"},
          {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", true}},
         {u["login"]}},
        {{{"filter", "match_url"},
          {"match_url", "www.shop.example.org"},
          {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", true}},
         {shop}},
        {{{"filter", "match_url"},
          {"match_url", "trash.example.com"},
          {"SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", true}},
         {}},
        {{{"filter", "match_field_value"}, {"type", "username"}, {"value", "ann"}}, {u["login"]}},
        {{{"filter", "match_field_value"},
          {"type", "username"},
          {"value", "ann"},
          {"android_package_name", "org.example.shop"},
          {"android_package_key", "AB:CD"}},
         {u["login"], shop}},
        {{{"filter", "search_value_in_fields"},
          {"searching_fields", {"password", "email"}},
          {"value", "EXAMPLE"}},
         {u["identity"]}},
        {{{"filter", "search_value_in_fields"}, {"searching_fields", {"password"}}, {"value", "pw-"}}, {}},
        {{{"filter", "search_value_in_fields"},
          {"searching_fields", nlohmann::json::array()},
          {"value", "Loo"},
          {"title", true}},
         {loose}},
        {{{"filter", "wearable"}}, {u["note"]}},
        {{{"filter", "wearable"}, {"timestamp", 0}}, {u["note"]}},
        {{{"filter", "trash"}}, {trashed}},
        {{{"filter", "archived"}}, {archived}},
        {{{"filter", "totp"}}, {totpItem}},
        {{{"filter", "recent"}}, {u["travel"]}},
        {{{"filter", "attachment"}}, {u["license"]}},
        {{{"filter", "passkey"}}, {u["computer"]}},
        {{{"filter", "weak"}}, {u["finance"]}},
        {{{"filter", "pwned"}}, {u["login"]}},
        // A card and a password that both expired are one expired item.
        {{{"filter", "expired"}}, {u["creditcard"], u["computer"]}},
        {{{"filter", "excluded"}}, {u["finance"]}},
        {{{"filter", "olderthan"}, {"olderuuid", "old-3y"}}, {u["password"]}},
        {{{"filter", "expiring"}, {"expiryuuid", "expire-week"}}, {u["computer"]}},
        {{{"filter", "duplicate"}}, {u["login"], u["computer"]}},
        {{{"filter", "updated_after"}, {"timestamp", 0}}, active},
        {{{"filter", "updated_after"}, {"timestamp", 0}, {"include_trashed_archived", true}}, everything},
        {{{"filter", "items_for_autofill"}}, {u["login"], shop}},
        {{{"filter", "breached"}}, {u["login"]}},
        {{{"filter", "twoFA"}}, {u["login"]}},
        {{{"filter", "passkey_supported"}}, {shop}},
        {{{"filter", "non_compliant"}}, {u["password"]}},
        {{{"filter", "excellent"}}, {u["computer"]}},
    };
    for (const auto& c : cases) {
        const auto result = list(c.data, vault);
        EXPECT_FALSE(result.error) << c.data.dump() << " " << result.errorText;
        EXPECT_EQ(sortedCopy(uuidsOf(result)), sortedCopy(c.expected)) << c.data.dump();
    }

    // The extra columns of the views that carry them.
    for (const auto& item : list({{"filter", "weak"}}, vault).items)
        EXPECT_EQ(item.strength, 1);
    for (const auto& item : list({{"filter", "duplicate"}}, vault).items) {
        EXPECT_EQ(item.hash, "h1");
        EXPECT_EQ(item.initial, "p");
    }
    const auto withCount = list({{"filter", "attachment"}, {"attachment", true}}, vault);
    ASSERT_EQ(withCount.items.size(), 1u);
    EXPECT_EQ(withCount.items[0].attachmentCount, 1);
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
        {{{"filter", "match_field_value"}, {"type", "username"}},
         "value not found or is not a string in data."},
        {{{"filter", "search_value_in_fields"}, {"value", "x"}},
         "searching_fields not found or is not a array in data."},
        {{{"filter", "expiring"}}, "-expiryuuid- not found in data."},
        {{{"filter", "olderthan"}}, "-olderuuid- not found in data."},
    };
    login(primary, "A", "u", "p", "https://a.example.com");
    for (const auto& c : cases) {
        const auto result = list(c.data, primary->getUuid());
        EXPECT_TRUE(result.error) << c.data.dump();
        EXPECT_EQ(result.errorText, c.message) << c.data.dump();
        EXPECT_TRUE(result.items.empty());
    }
    // Data that is no JSON object, or a filter that is no text, fails as well.
    for (const char* text : {"[1]", "{\"filter\":3}", "not json"}) {
        const auto result =
            CommandProcessor::processItemNativeCommand("list_native", text, primary->getUuid(), "local");
        EXPECT_TRUE(result.error) << text;
        EXPECT_TRUE(result.items.empty()) << text;
    }
}

// The sidebar's numbers: for every view the "count" command, the "all_count"
// member, the native list's counts and the length of the list agree.
TEST_F(ItemListCommandsTest, CountsOfEveryViewAgreeWithTheList) {
    auto u = fillEveryCategory(primary);
    const auto totpItem =
        store(primary, "Code", "login", {{10, "username", "c"}, {15, "totp", "JBSWY3DPEHPK3PXP"}});
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({u["password"], u["note"]}, "favorite", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({u["note"]}, "trashed", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({u["identity"]}, "archived", 1));
    ASSERT_TRUE(primary->itemManager()->setItemWearable(u["travel"], 1, {}));
    addAttachment(primary, u["license"]);
    addPasskeyRow(primary, u["computer"]);
    const auto work = primary->folderManager()->getOrCreateTagPath(std::vector<std::string>{"Work"});
    ASSERT_TRUE(primary->folderManager()->addItemToFolder(u["login"], work));
    ASSERT_TRUE(primary->folderManager()->addItemToFolder(u["misc"], work));
    login(second, "Other", "o", "p", "https://other.example.com");

    const std::map<std::string, std::vector<std::string>> audit = {
        {"pwned", {u["login"]}},
        {"expired_passwords", {u["computer"]}},
        {"expired_cards", {u["creditcard"], u["computer"]}},
        {"excluded", {u["finance"]}},
        {"breached", {u["login"]}},
        {"twoFA", {u["login"], u["computer"]}},
        {"passkey_supported", {totpItem}},
        {"non_compliant", {u["password"]}},
        {"old-1y-3y", {u["password"], u["finance"]}},
        {"expiring-soon", {u["computer"]}},
    };
    ItemCommandHooks hooks;
    hooks.auditItemUuids = [&](Vault& vault, const std::string& view) -> std::vector<std::string> {
        auto it = audit.find(view);
        return &vault == primary.get() && it != audit.end() ? it->second : std::vector<std::string>();
    };
    hooks.weakPasswordStrengths = [&](Vault& vault) {
        return &vault == primary.get() ? std::unordered_map<std::string, std::int32_t>{{u["finance"], 0}}
                                       : std::unordered_map<std::string, std::int32_t>{};
    };
    hooks.identicalEntries = [&](Vault&, const std::vector<std::string>& vaults) {
        std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>> groups;
        if (std::find(vaults.begin(), vaults.end(), primary->getUuid()) != vaults.end())
            groups[primary->getUuid()] = {{u["login"], "p", "h1"}, {u["computer"], "p", "h1"}};
        return groups;
    };
    ItemCommandServices::install(hooks);

    const std::string vault = primary->getUuid();
    const auto all =
        run("all_count", {{"team_id", "local"},
                          {"vault_uuid", vault},
                          {"categories", {"login", "creditcard", "login,creditcard"}},
                          {"folders", {work}},
                          {"audit", {{"olderthan", {"old-1y-3y", 7}}, {"expiring", {"expiring-soon"}}}}});
    ASSERT_TRUE(all.at("success").get<bool>()) << all.dump();
    const auto native = list({{"SHOULD_COUNT", true}}, vault);
    ASSERT_FALSE(native.error) << native.errorText;
    const auto& counts = native.counts;

    const struct {
        nlohmann::json view;      // the filter and its parameters, for "count" and the list
        nlohmann::json allCount;  // the "all_count" member, as a JSON pointer
        std::int32_t nativeCount; // the native list's counter
    } views[] = {
        {{{"filter", "favorites"}}, "/favorites", counts.favorites},
        {{{"filter", "trash"}}, "/trash", counts.trash},
        {{{"filter", "archived"}}, "/archived", counts.archived},
        {{{"filter", "totp"}}, "/totp", counts.totp},
        {{{"filter", "passkey"}}, "/passkey", counts.passkey},
        {{{"filter", "attachment"}}, "/attachment_items", counts.attachment},
        {{{"filter", "wearable"}}, "/wearable", counts.wearable},
        {{{"filter", "weak"}}, "/audit/weak", counts.weak},
        {{{"filter", "pwned"}}, "/audit/pwned", counts.pwned},
        {{{"filter", "expired"}}, "/audit/expired", counts.expired},
        {{{"filter", "excluded"}}, "/audit/excluded", counts.excluded},
        {{{"filter", "breached"}}, "/audit/breached", counts.breached},
        {{{"filter", "twoFA"}}, "/audit/twoFA", counts.twoFA},
        {{{"filter", "passkey_supported"}}, "/audit/passkey_supported", counts.passkeySupported},
        {{{"filter", "duplicate"}}, "/audit/identical", counts.identical},
        {{{"filter", "non_compliant"}}, nullptr, counts.nonCompliant},
        {{{"filter", "category"}, {"uuid", "creditcard"}},
         "/categories/creditcard",
         counts.categories.at("creditcard")},
        {{{"filter", "folder"}, {"uuid", work}, {"vault_uuid", vault}}, nullptr, counts.folders.at(work)},
        {{{"filter", "olderthan"}, {"olderuuid", "old-1y-3y"}},
         "/audit/olderthan/old-1y-3y",
         counts.olderThan.at("old-1y-3y")},
        {{{"filter", "expiring"}, {"expiryuuid", "expiring-soon"}},
         "/audit/expiring/expiring-soon",
         counts.expiring.at("expiring-soon")},
    };
    for (const auto& view : views) {
        const auto listed = list(view.view, vault);
        ASSERT_FALSE(listed.error) << view.view.dump() << " " << listed.errorText;
        auto countData = view.view;
        countData["team_id"] = "local";
        countData["vault_uuid"] = vault;
        const auto counted = run("count", countData);
        EXPECT_EQ(counted.at("count").get<std::size_t>(), listed.items.size()) << view.view.dump();
        if (!view.allCount.is_null()) {
            EXPECT_EQ(
                all.at(nlohmann::json::json_pointer(view.allCount.get<std::string>())).get<std::size_t>(),
                listed.items.size())
                << view.view.dump();
        }
        EXPECT_EQ(static_cast<std::size_t>(view.nativeCount), listed.items.size()) << view.view.dump();
    }
    EXPECT_EQ(all.at("allitems").get<std::size_t>(), list(nlohmann::json::object(), vault).items.size());
    EXPECT_EQ(all.at("uncategorize_count"), 0);
    EXPECT_EQ(all.at("categories").at("login"), 2);
    EXPECT_EQ(all.at("categories").at("login,creditcard"), 3); // an entry may join categories
    EXPECT_EQ(native.counts.categories.at("misc"), 1);
    EXPECT_EQ(native.counts.categories.count("note"), 1u); // a category no listed item uses counts 0
    EXPECT_EQ(native.counts.categories.at("note"), 0);
    EXPECT_EQ(all.at("folders").at(work), 2);
    EXPECT_EQ(all.at("audit").at("olderthan"), (nlohmann::json{{"old-1y-3y", 2}})); // the number is skipped
    EXPECT_EQ(all.at("total"), 11); // trashed and archived included, the other vault not
    EXPECT_EQ(run("count", {{"team_id", "local"}, {"vault_uuid", "all"}}).at("count"), 10);
    EXPECT_EQ(
        run("count", {{"team_id", "local"}, {"vault_uuid", "all"}, {"filter", "no-such-view"}}).at("count"),
        0);
    EXPECT_EQ(run("count", {{"team_id", "nobody"}, {"vault_uuid", "all"}}),
              (nlohmann::json{{"error", "No vault found for given vaultUUID/teamID"},
                              {"error_code", 0},
                              {"success", false}}));
    const auto noAudit = run("all_count", {{"team_id", "local"}, {"vault_uuid", vault}});
    EXPECT_FALSE(noAudit.contains("audit"));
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
    EXPECT_EQ(run("count", {{"team_id", "local"}, {"vault_uuid", second->getUuid()}, {"filter", "duplicate"}})
                  .at("count"),
              0);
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
    const auto trashed = login(primary, "Drive (old)", "w", "r", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "trashed", 1));
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashed}, "favorite", 1));
    login(second, "Unrelated", "w", "r", "https://x.example.com");
    second->setReadOnly(true);

    auto found = list({{"search_text", "drive"}, {"SHOULD_COUNT", true}}, "all", "local", "search_native");
    ASSERT_FALSE(found.error) << found.errorText;
    EXPECT_EQ(sortedCopy(uuidsOf(found)), sortedCopy({a, b}));
    for (const auto& item : found.items)
        EXPECT_EQ(item.isReadOnly, item.vaultUuid == second->getUuid());
    // A found trashed favourite counts as a favourite and in the trash, not in the total.
    EXPECT_EQ(found.counts.total, 2);
    EXPECT_EQ(found.counts.trash, 1);
    EXPECT_EQ(found.counts.favorites, 1);
    EXPECT_EQ(found.healthScore, 0.0f);

    found = list({{"search_text", "drive"}, {"exclude_read_only", true}}, "all", "local", "search_native");
    EXPECT_EQ(uuidsOf(found), std::vector<std::string>{a});
    // Typing narrows the search; each step is one search of the list.
    for (const char* text : {"d", "dr", "dri", "driv"})
        EXPECT_EQ(list({{"search_text", text}}, primary->getUuid(), "local", "search_native").items.size(),
                  1u)
            << text;
}

TEST_F(ItemListCommandsTest, CountOnlyAndOptionalColumns) {
    const auto item =
        store(primary, "Code", "login", {{12, "url", "https://code.example.com"}, {15, "totp", "SECRET"}});
    auto result = list({{"COUNT_ONLY", true}, {"SHOULD_COUNT", true}}, primary->getUuid());
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.counts.total, 1);
    EXPECT_EQ(result.counts.totp, 1);
    // Counts are made for the unfiltered list only.
    result = list({{"filter", "totp"}, {"SHOULD_COUNT", true}}, primary->getUuid());
    EXPECT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.counts.totp, 0);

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
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.vaultPasswordStrengthScore, 4);
    EXPECT_EQ(result.healthScore, 80.0f);
}

// The list's icon column is the icon record's JSON text, whatever its texts hold.
TEST_F(ItemListCommandsTest, IconColumnIsTheIconRecordText) {
    const struct {
        int type;
        const char* file;
        const char* uuid;
        const char* fav;
    } icons[] = {
        {1, "misc/login", "", ""},
        {2, "", "5e1f0c3e-4a5d-4e6f-8a9b-0c1d2e3f4a5b", "example.com"},
        {1, "misc/login", "", "example.com"},
        {1, "say \"hi\"\\", "",
         "b\xc3\xbc"
         "cher.example"},
        {1, "tab\there", "", "\x01"},
    };
    std::map<std::string, IconData> expected;
    for (const auto& icon : icons) {
        const auto uuid = login(primary, "Icon", "u", "p", "https://icon.example.com");
        auto item = primary->itemManager()->getItemForUuid(uuid);
        IconData data;
        data.type = icon.type;
        data.file = icon.file;
        data.uuid = icon.uuid;
        data.fav = icon.fav;
        item->setIcon(data);
        ASSERT_TRUE(primary->itemManager()->updateItem(item));
        expected[uuid] = primary->itemManager()->getItemMetaForUuid(uuid)->icon;
    }
    // The stored favicon address of each website is asked once per list.
    std::map<std::string, int> asked;
    ItemJsonHooks favicons;
    favicons.storedFavUrlForDomain = [&](const std::string& domain) {
        ++asked[domain];
        return domain == "example.com" ? std::string("https://icons.example.net/example.com.png")
                                       : std::string();
    };
    ItemJsonServices::install(favicons);
    const auto result = list(nlohmann::json::object(), primary->getUuid());
    ItemJsonServices::reset();
    ASSERT_EQ(result.items.size(), expected.size());
    for (const auto& item : result.items) {
        EXPECT_EQ(item.icon, IconData::toJsonText(expected.at(item.uuid)));
        EXPECT_EQ(IconData::fromJsonText(item.icon), expected.at(item.uuid));
        EXPECT_EQ(item.favUrl, expected.at(item.uuid).fav == "example.com"
                                   ? "https://icons.example.net/example.com.png"
                                   : "");
    }
    EXPECT_EQ(asked, (std::map<std::string, int>{{"example.com", 1},
                                                 {"b\xc3\xbc"
                                                  "cher.example",
                                                  1},
                                                 {"\x01", 1}}));
}

// The count of the user's own items leaves the sample items out, and is made
// for every list that asks for it, counted or not.
TEST_F(ItemListCommandsTest, UserItemsLeaveSampleItemsOut) {
    const auto sample = login(primary, "Sample", "u", "p", "https://sample.example.com");
    const auto trashedSample = login(primary, "Old sample", "u", "p", "https://old.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({trashedSample}, "trashed", 1));
    login(primary, "Own", "u", "p", "https://own.example.com");
    login(second, "Other", "u", "p", "https://other.example.com");
    const auto samples = nlohmann::json::array({sample, trashedSample}).dump();
    ASSERT_TRUE(primary->vaultSettings()->setStringForKey(
        "sample_items_uuids", SecureMemory::makeSecureString(samples.c_str()), "primary"));

    EXPECT_EQ(list({{"count_for", {"total_items"}}}, primary->getUuid()).counts.userItems, 2);
    EXPECT_EQ(list(nlohmann::json::object(), primary->getUuid()).counts.userItems, 2);
    EXPECT_EQ(list({{"count_for", {"favorites"}}}, primary->getUuid()).counts.userItems, 0);
}

} // namespace
} // namespace Ovelin::Testing
