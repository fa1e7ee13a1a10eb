#include "support/ItemTestVault.h"

#include "items/ItemManager.h"
#include "security/Crypto.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Ovelin;
using namespace Ovelin::Testing;

namespace {

// A small vault of realistic items, searched through the real schema and the
// vault's regexp function.
class ItemSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bank =
            makeLogin("Northwind Bank", "ann.lee", "Blue-Horse-42", "https://bank.northwind.example/login");
        bank->fields.push_back(makeField(bank->uuid, 20, "text", "Branch Oslo", 4));
        bank->fields.back()->label = "Branch";
        bank->fields.push_back(makeField(bank->uuid, 21, "text", "sortcode 1234", 5));
        bank->fields.back()->sensitive = 1;
        bank->fields.back()->label = "Secret code";
        bank->fields.push_back(makeField(bank->uuid, 22, ".twoFA", "hiddenmethod", 6));
        bank->fields.push_back(makeField(bank->uuid, 4100, "text", "formvalue", 7));
        bank->fields.push_back(makeField(bank->uuid, 23, "password", "Second-Horse", 8));
        auto mail = makeLogin("Mail at work", "bob@corp.example", "green-apple", "https://mail.corp.example");
        mail->setNote(SecureMemory::makeSecureString("Ask IT for the Northwind VPN"));
        auto shop = makeLogin("100% cotton shop", "carol", "hunter_2", "https://shop.example/a_b?x=50%");
        auto archived = makeLogin("Old Northwind archive", "dan", "pw-dan", "https://archive.example");
        archived->archived = 1;
        auto note = makeLogin("Recipes", "", "", "https://recipes.example");
        uuids = {bank->uuid, mail->uuid, shop->uuid, archived->uuid, note->uuid};
        std::vector<std::unique_ptr<Item>> all;
        all.push_back(std::move(bank));
        all.push_back(std::move(mail));
        all.push_back(std::move(shop));
        all.push_back(std::move(archived));
        all.push_back(std::move(note));
        ASSERT_TRUE(vault.items().addItems(all));
        vault.exec("insert into attachment(uuid,item_uuid,name,deleted) values('a1','" + uuids[4] +
                   "','Grandma Soup.pdf',0),('a2','" + uuids[1] + "','deleted scan.pdf',1)");
        vault.exec(
            "CREATE TABLE IF NOT EXISTS passkeys(uuid TEXT,item_uuid TEXT,label TEXT,credential_id TEXT,"
            "relying_party_id TEXT,relying_party_name TEXT,user_handle TEXT,user_display_name "
            "TEXT,private_key "
            "TEXT,deleted INTEGER DEFAULT 0,trashed INTEGER DEFAULT 0)");
        vault.exec(
            "insert into passkeys(uuid,item_uuid,label,credential_id,relying_party_id,relying_party_name,"
            "user_handle,user_display_name,private_key,key_algorithm,created_platform,created_device) "
            "values('p1','" +
            uuids[2] + "','Passkey','cred','shop.example','Shop','h','Carol Keyholder','SECRET-KEY',-7,'','')");
    }

    std::vector<std::string> search(const std::string& text, int mode, bool skipSensitive = false,
                                    std::vector<std::string> within = {}, bool searchAll = true) {
        return vault.items().searchItems(text, mode, skipSensitive, std::move(within), true, 0, 0, searchAll);
    }

    std::vector<std::string> sorted(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    ItemTestVault vault;
    std::vector<std::string> uuids; // bank, mail, shop, archived, note
};

TEST_F(ItemSearchTest, TitleSearchIntersectsWords) {
    EXPECT_EQ(search("northwind BANK", 0), std::vector<std::string>{uuids[0]});
    EXPECT_EQ(search("northwind", 0), sorted({uuids[0], uuids[3]})) << "search-all includes archived items";
    EXPECT_TRUE(search("northwind zebra bank", 0).empty());
    EXPECT_TRUE(search("zebra northwind", 0).empty());
    EXPECT_TRUE(search("bank archive northwind", 0).empty()) << "disjoint words";
    EXPECT_EQ(search("100%", 0), std::vector<std::string>{uuids[2]})
        << "a per-cent sign is matched as itself";
    EXPECT_TRUE(search("10%", 0).empty());
    EXPECT_EQ(vault.items().searchItems("northwind", 0, false, {uuids[0], uuids[3]}, true, 0, 0, false),
              std::vector<std::string>{uuids[0]})
        << "the default filter keeps archived items out";
    EXPECT_EQ(vault.items().searchItems("northwind", 0, false, {}, true, 0, 1, true),
              std::vector<std::string>{uuids[3]});
    EXPECT_TRUE(vault.items().searchItems("northwind", 0, false, {}, true, 0, 0, false).empty());
    EXPECT_TRUE(search("", 0).empty());
    EXPECT_TRUE(search("northwind", 3).empty());
    EXPECT_TRUE(search("northwind", -1).empty());
}

TEST_F(ItemSearchTest, AllFieldsSearchFindsEveryReadableText) {
    struct Case {
        const char* text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"oslo", {0}},            // field value
        {"branch", {0}},          // field label
        {"vpn", {1}},             // note
        {"grandma soup", {4}},    // attachment name, whole text
        {"keyholder", {2}},       // passkey display name
        {"blue-horse", {}},       // password values are never searched
        {"hiddenmethod", {}},     // hidden field types
        {"formvalue", {0}},       // web-form fields count with the field scope set
        {"deleted scan", {}},     // deleted attachment
        {"northwind", {0, 1, 3}}, // titles, notes and urls together
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (int index : c.expected)
            expected.push_back(uuids[static_cast<std::size_t>(index)]);
        EXPECT_EQ(search(c.text, 1), sorted(expected)) << c.text;
    }
    EXPECT_EQ(search(uuids[1], 1), std::vector<std::string>{uuids[1]}) << "an exact uuid";
    EXPECT_TRUE(search("sortcode", 1, true).empty()) << "sensitive values are skipped on request";
    EXPECT_TRUE(search("secret code", 1, true).empty()) << "and so are their labels";
    EXPECT_EQ(search("sortcode", 1, false), std::vector<std::string>{uuids[0]});
    EXPECT_EQ(search("northwind bank", 1, true), std::vector<std::string>{uuids[0]});
    EXPECT_TRUE(vault.items().searchItems("formvalue", 1, false, {}, false, 0, 0, true).empty())
        << "without the field scope, web-form fields are left out";
    EXPECT_EQ(vault.items().searchItems("grandma", 1, false, {uuids[0]}, true, 0, 0, false),
              std::vector<std::string>{})
        << "attachment hits are limited to the listed items";
}

// The list's search reads the rows with the search query itself; it must find
// exactly the rows that the search by uuid and a lookup of those uuids give.
TEST_F(ItemSearchTest, OnePassSearchReadsTheSameRowsAsTheLookup) {
    const std::string texts[] = {"northwind",    "NORTH",     "horse",   "Branch",    "1234",
                                 "hiddenmethod", "formvalue", "Grandma", "Keyholder", "VPN",
                                 "100%",         "zebra",     "ann.lee", "o",         uuids[1]};
    for (const auto& text : texts)
        for (int mode : {0, 1})
            for (bool skipSensitive : {false, true}) {
                std::vector<std::unique_ptr<ItemMeta>> rows;
                ASSERT_TRUE(vault.items().searchItemMetasInOnePass(text, mode, skipSensitive, rows)) << text;
                const auto expected = vault.items().getActiveItemMetasForUuids(
                    vault.items().searchItems(text, mode, skipSensitive, {}, false, 0, 0, true), false);
                ASSERT_EQ(rows.size(), expected.size()) << text << " mode " << mode;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    EXPECT_EQ(rows[i]->uuid, expected[i]->uuid) << text;
                    EXPECT_EQ(rows[i]->title, expected[i]->title) << text;
                    EXPECT_EQ(rows[i]->icon, expected[i]->icon) << text;
                    EXPECT_EQ(rows[i]->archived, expected[i]->archived) << text;
                }
            }
    std::vector<std::unique_ptr<ItemMeta>> rows;
    EXPECT_FALSE(vault.items().searchItemMetasInOnePass("northwind bank", 0, false, rows))
        << "several words are searched by uuid";
    EXPECT_FALSE(vault.items().searchItemMetasInOnePass("Horse", 2, false, rows)) << "passwords too";
    EXPECT_FALSE(vault.items().searchItemMetasInOnePass("", 1, false, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(ItemSearchTest, PasswordSearchDecryptsAndIsCaseSensitive) {
    EXPECT_EQ(search("Horse", 2), std::vector<std::string>{uuids[0]}) << "two matching fields, one hit";
    EXPECT_TRUE(search("horse", 2).empty());
    EXPECT_EQ(search("_2", 2), std::vector<std::string>{uuids[2]});
    EXPECT_TRUE(vault.items().searchItems("pw-dan", 2, false, {}, true, 0, 0, false).empty());
    EXPECT_EQ(vault.items().searchItems("pw-dan", 2, false, {}, true, 0, 0, true),
              std::vector<std::string>{uuids[3]});
    vault.exec("update itemfield set sensitive=1 where item_uuid='" + uuids[1] + "' and type='password'");
    EXPECT_TRUE(search("apple", 2, true).empty());
    EXPECT_EQ(search("apple", 2, false), std::vector<std::string>{uuids[1]});
}

TEST_F(ItemSearchTest, UrlQueriesTreatWildcardsAsText) {
    auto hits = vault.items().getItemUUIDForUrl("a_b?x=50%", "", false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(std::get<0>(hits[0]), uuids[2]);
    EXPECT_TRUE(vault.items().getItemUUIDForUrl("a%b", "", false).empty());
    EXPECT_TRUE(vault.items().getItemUUIDForUrl("_ank", "", false).empty());
    // The second address is held to the same url-and-live conditions.
    vault.exec("update itemfield set deleted=1 where item_uuid='" + uuids[1] + "' and type='url'");
    EXPECT_TRUE(vault.items().getItemUUIDForUrl("zzz", "mail.corp", false).empty());
    EXPECT_EQ(vault.items().getItemUUIDForUrl("zzz", "northwind", false).size(), 1u);
    EXPECT_TRUE(vault.items().getItemUUIDForUrl("zzz", "ann.lee", false).empty()) << "not a url field";
    vault.exec("insert into itemfield(item_uuid,item_field_uid,type,value,deleted,orde) values('" + uuids[0] +
               "',30,'totp','JBSWY3DP',0,9)");
    EXPECT_EQ(vault.items().getItemUUIDForUrl("example", "", true).size(), 1u);

    const auto domains = vault.items().getItemUUIDsForDomains({"shop.example", "5_%"});
    ASSERT_EQ(domains.size(), 1u);
    EXPECT_EQ(std::get<0>(*domains.begin()), uuids[2]);
    EXPECT_TRUE(vault.items().getItemUUIDsForDomains({"shop%example"}).empty());

    EXPECT_EQ(vault.items().getItemUUIDsByUrlAndCredentials("northwind", "ann.lee", ""),
              std::vector<std::string>{uuids[0]});
    auto hash = Crypto::sha1("green-apple", 11, false);
    EXPECT_EQ(
        vault.items().getItemUUIDsByUrlAndCredentials("", "", SecureMemory::ByteArray::toHex(hash.get())),
        std::vector<std::string>{uuids[1]});
    EXPECT_TRUE(vault.items().getItemUUIDsByUrlAndCredentials("northwind", "bob@corp.example", "").empty());
    EXPECT_TRUE(vault.items().getItemUUIDsByUrlAndCredentials("", "", "").empty());

    std::vector<std::unique_ptr<ItemMeta>> metas = vault.items().getAllActiveItemMetas();
    const auto first = vault.items().getFirstURLForItems(metas);
    EXPECT_EQ(first.at(uuids[0]), "https://bank.northwind.example/login");
    EXPECT_EQ(vault.items().getUUIDsAndFirstFieldValueOfAllItems("username").size(), 4u);

    auto matching =
        vault.items().getItemsForMatchingFieldValues({"username", "password"}, "corp", false, false);
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_EQ(matching[0]->uuid, uuids[1]);
    EXPECT_TRUE(vault.items().getItemsForMatchingFieldValues({"password"}, "apple", false, false).empty());
    EXPECT_EQ(vault.items().getItemsForMatchingFieldValues({}, "VPN", false, true).size(), 1u);
    EXPECT_EQ(vault.items().getItemsForMatchingFieldValues({}, "100\\%", true, false).size(), 1u);
    EXPECT_EQ(vault.items().getItemsForMatchingFieldValue("username", "carol").size(), 1u);
}

TEST_F(ItemSearchTest, FrequentValuesForSuggestions) {
    for (const char* user : {"ann.lee", "ann.lee", "an_x"}) {
        auto extra = makeLogin("More", user, "pw-more-123", "https://more.example");
        ASSERT_TRUE(vault.items().addItem(extra));
    }
    auto values = vault.items().getMostUsedFieldValueForType("username", "AN");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::get<0>(values[0]), "ann.lee");
    EXPECT_EQ(std::get<1>(values[0]), 3);
    EXPECT_TRUE(vault.items().getMostUsedFieldValueForType("username", "an_").empty())
        << "an underscore typed by the user is a character, not a wildcard";
}

TEST_F(ItemSearchTest, ListsAndCounts) {
    EXPECT_EQ(vault.items().getItemCount(), 5);
    EXPECT_EQ(vault.items().getActiveItemCount(), 4);
    EXPECT_EQ(vault.items().getArchivedItemCount(), 1);
    EXPECT_EQ(vault.items().getArchivedItemUUIDs(), std::vector<std::string>{uuids[3]});
    EXPECT_EQ(sorted(vault.items().getItemUUIDsWithLoginFields()), sorted({uuids[0], uuids[1], uuids[2]}));
    EXPECT_EQ(vault.items().getItemUUIDsWithPassword().size(), 3u);
    EXPECT_EQ(vault.items().getPasswordFieldCount(), 4) << "web-form and excluded fields are left out";
    EXPECT_EQ(vault.items().getHashesForNonPwnedItems(-1, 0).size(), 4u);
    EXPECT_EQ(vault.items().getHashesForNonPwnedItems(1, 0).size(), 1u);
    EXPECT_EQ(vault.items().getItemCountExcluding({uuids[0], uuids[1]}), 3);
    EXPECT_EQ(vault.items().getActiveItemUUIDsExcluding({uuids[0]}).size(), 3u);
    EXPECT_EQ(vault.items().getCategoryItemCount("login"), 4);
    EXPECT_EQ(vault.items().countPasskeyItems(true), 1);
    EXPECT_EQ(vault.items().countTotpItems(true), 0);

    vault.exec("insert into folder_items(folder_uuid,item_uuid,deleted) values('f1','" + uuids[0] +
               "',0),('f1','" + uuids[3] + "',0),('f1','" + uuids[1] + "',1)");
    auto inFolder = vault.items().getItemMetasInFolder("f1");
    ASSERT_EQ(inFolder.size(), 1u);
    EXPECT_EQ(inFolder[0]->uuid, uuids[0]);
    // Outside the folder: the active items without a live link (the mail
    // item's link is deleted; the archived one is not active).
    EXPECT_EQ(sorted(vault.items().getItemUUIDsNotInFolder("f1")), sorted({uuids[1], uuids[2], uuids[4]}));
    EXPECT_EQ(vault.items().getItemUUIDsNotInFolder("f1' or '1'='1").size(), 4u) << "the uuid is bound";
    // Only the note item has a live attachment.
    EXPECT_EQ(vault.items().getItemsUUIDHavingAttachments(), std::vector<std::string>{uuids[4]});

    vault.exec("update item set wearable=1 where uuid in ('" + uuids[0] + "','" + uuids[3] + "')");
    auto wearable = vault.items().getWearableItemMetas();
    ASSERT_EQ(wearable.size(), 1u) << "the archived wearable item is left out";
    EXPECT_EQ(wearable[0]->uuid, uuids[0]);
    EXPECT_EQ(vault.items().getWearableItemCount(), 1);

    vault.exec("update item set usage_count=2, last_used=10 where uuid='" + uuids[1] + "'");
    vault.exec("update item set usage_count=2, last_used=20 where uuid='" + uuids[2] + "'");
    auto used = vault.items().getMostUsedItemMetas();
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0]->uuid, uuids[2]);

    vault.exec("update item set meta_updated_at=100, field_updated_at=100, updated_at=100");
    vault.exec("update item set updated_at=101 where uuid='" + uuids[4] + "'");
    EXPECT_EQ(vault.items().getItemUUIDsChangedSince(100), std::vector<std::string>{uuids[4]});
    EXPECT_EQ(vault.items().getLastChangeInItemTable(), 101u);
    EXPECT_GT(vault.items().getLastChangeInItemFieldTable("url"), 0u);
    EXPECT_EQ(vault.items().getLastChangeInItemFieldTable("no-such-type"), 0u);
}

TEST_F(ItemSearchTest, PerItemListsAndRuleCheckTimes) {
    EXPECT_EQ(vault.items().getAllURLforItem(uuids[0]),
              std::vector<std::string>{"https://bank.northwind.example/login"});
    EXPECT_EQ(vault.items().getAllPWHashforItem(uuids[0], true).size(), 2u);
    EXPECT_TRUE(vault.items().getAllPWHashforItem(uuids[3], false).empty()) << "archived";
    EXPECT_EQ(vault.items().getAllPWHashforItem(uuids[3], true).size(), 1u);
    EXPECT_EQ(vault.items().getFieldValuesForNonPasswordTypeInItem("username", uuids[1]),
              std::vector<std::string>{"bob@corp.example"});
    EXPECT_EQ(vault.items().getPasskeyItemCount({}), 1);
    EXPECT_EQ(vault.items().getPasskeyItemCount({uuids[2]}), 0);
    EXPECT_EQ(vault.items().getTotpItemCount({}), 0);
    EXPECT_EQ(vault.items().getEarliestItemUUIDs(0).size(), 5u) << "all five were made in the same second";

    vault.exec("update itemfield set non_compliant_check_time=50 where type='password' and item_uuid='" +
               uuids[0] + "'");
    vault.exec("update itemfield set non_compliant_check_time=70 where type='password' and item_uuid='" +
               uuids[1] + "'");
    const auto times = vault.items().getEarliestNonCompliantCheckMap(
        {"default_recipe", "corp.example"}, {"northwind", "corp.example", "no_such%"});
    EXPECT_EQ(times.at("corp.example"), 70u);
    EXPECT_EQ(times.at("northwind"), 50u);
    EXPECT_EQ(times.at("no_such%"), 0u);
    EXPECT_EQ(times.at("default_recipe"), 0u) << "the shop's password was never checked";
}

TEST_F(ItemSearchTest, ChangedItemDetailsNeverCarrySecrets) {
    vault.exec("update item set meta_updated_at=100, field_updated_at=100, updated_at=100");
    vault.exec("update item set updated_at=200 where uuid in ('" + uuids[2] + "','" + uuids[3] + "')");
    const auto details = vault.items().getLastChangedItemDetailsForIOSAutofillProvider(100);
    ASSERT_EQ(details.size(), 2u);
    const std::string text = details.dump();
    EXPECT_EQ(text.find("hunter_2"), std::string::npos);
    EXPECT_EQ(text.find("SECRET-KEY"), std::string::npos);
    for (const auto& entry : details) {
        if (entry["uuid"] == uuids[2]) {
            EXPECT_TRUE(entry["isPasswordExists"].get<bool>());
            EXPECT_EQ(entry["fields"].size(), 2u);
            EXPECT_EQ(entry["passkey_fields"][0]["user_display_name"], "Carol Keyholder");
        } else {
            EXPECT_EQ(entry["archived"], 1);
            EXPECT_FALSE(entry.contains("fields"));
        }
    }
}

} // namespace
