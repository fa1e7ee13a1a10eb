#include "items/ItemParser.h"
#include "items/ItemJsonServices.h"
#include "items/WebsiteSecurityJson.h"
#include "security/MemoryCipher.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>

using namespace Ovelin;
using json = nlohmann::json;

namespace {

std::string protect(const char* plain) {
    return MemoryCipher::instance().encrypt(secure_string(plain));
}

json loginDocument() {
    return json{{"title", "Mail"},
                {"uuid", "6f1c8a52-1e5b-4b7e-9a53-2f0d4c9e7a10"},
                {"vault_uuid", "primary"},
                {"template", "login.default"},
                {"category", "login"},
                {"team_id", "local"},
                {"note", protect("my note")},
                {"fields", json::array({json{{"item_field_uid", 11},
                                             {"label", "User"},
                                             {"orde", 1},
                                             {"type", "username"},
                                             {"value", protect("ann")}},
                                        json{{"item_field_uid", 12},
                                             {"label", "Pass"},
                                             {"orde", 2},
                                             {"type", "password"},
                                             {"value", protect("pw-1")},
                                             {"sensitive", true}},
                                        json{{"item_field_uid", 13},
                                             {"label", "Site"},
                                             {"orde", 3},
                                             {"type", "url"},
                                             {"value", protect("https://mail.example.com")}}})}};
}

class ItemParserTest : public ::testing::Test {
protected:
    void TearDown() override { ItemJsonServices::reset(); }
};

struct DocumentCase {
    const char* name;
    json document;
    const char* error;  // exact error text, "" for none
    std::size_t fields; // fields of the returned item
    bool returnsItem;
};

TEST_F(ItemParserTest, NewItemDocuments) {
    auto without = [](json document, const char* key) {
        document.erase(key);
        return document;
    };
    auto with = [](json document, const char* key, json value) {
        document[key] = std::move(value);
        return document;
    };
    auto withField = [](json document, json field) {
        document["fields"].push_back(std::move(field));
        return document;
    };
    const json good = loginDocument();
    const DocumentCase cases[] = {
        {"complete", good, "", 3, true},
        {"no title", without(good, "title"), "Title or UUId or Template type or category json is null", 0,
         false},
        {"null uuid", with(good, "uuid", nullptr), "Title or UUId or Template type or category json is null",
         0, false},
        {"no vault", without(good, "vault_uuid"), "Title or UUId or Template type or category json is null",
         0, false},
        {"numeric category", with(good, "category", 5),
         "Title or UUId or Template type or category json is not a string", 0, false},
        {"template object", with(good, "template", json::object()),
         "Title or UUId or Template type or category json is not a string", 0, false},
        {"no fields key", without(good, "fields"), "", 0, true},
        {"bad field type",
         withField(good, {{"item_field_uid", 14}, {"label", "x"}, {"orde", 4}, {"type", "Password"}}),
         "Field type:Passwordis not valid.", 3, true},
        {"hidden type",
         withField(good, {{"item_field_uid", 14}, {"label", "x"}, {"orde", 4}, {"type", ".twoFA"}}), "", 4,
         true},
        {"custom type",
         withField(good, {{"item_field_uid", 14}, {"label", "x"}, {"orde", 4}, {"type", "pet#"}}), "", 4,
         true},
        {"field without label", withField(good, {{"item_field_uid", 14}, {"orde", 4}}),
         "Uid or label or order is null", 3, true},
        {"uid as text", withField(good, {{"item_field_uid", "14"}, {"label", "x"}, {"orde", 4}}),
         "Uid is not a number or label is not a string or order is not a number", 3, true},
        {"order as boolean", withField(good, {{"item_field_uid", 14}, {"label", "x"}, {"orde", true}}),
         "Uid is not a number or label is not a string or order is not a number", 3, true},
    };
    for (const auto& c : cases) {
        std::string error;
        auto item = ItemParser::parseItemJSON(c.document, error);
        EXPECT_EQ(error, c.error) << c.name;
        ASSERT_EQ(static_cast<bool>(item), c.returnsItem) << c.name;
        if (item) {
            EXPECT_EQ(item->fields.size(), c.fields) << c.name;
        }
    }
    // Kinds the library itself refuses.
    std::string error;
    EXPECT_THROW(ItemParser::parseItemJSON(with(good, "created_at", "yesterday"), error), json::type_error);
    EXPECT_THROW(ItemParser::parseItemJSON(with(good, "team_id", 7), error), json::type_error);
}

TEST_F(ItemParserTest, NewItemValues) {
    json document = loginDocument();
    document["title"] = "\tA\nB";
    document["favorite"] = true;
    document["fields"][0]["is_vault_password"] = true;
    document["fields"][1]["expiry"] = 86400.7;
    document["created_at"] = 4102444800ULL;
    std::string error;
    auto item = ItemParser::parseItemJSON(document, error);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "AB");
    EXPECT_EQ(item->favorite, 0) << "a boolean favourite is ignored";
    EXPECT_EQ(item->auto_submit, 1);
    EXPECT_EQ(item->created_at, 4102444800LL);
    EXPECT_STREQ(item->note->c_str(), "my note");
    EXPECT_STREQ(item->findFieldByUid(12)->value->c_str(), "pw-1");
    EXPECT_EQ(item->findFieldByUid(12)->sensitive, 1);
    EXPECT_EQ(item->findFieldByUid(12)->expiry, 86400);
    EXPECT_TRUE(item->findFieldByUid(11)->isVaultPassword);
    EXPECT_EQ(item->subtitle, "ann");
    EXPECT_EQ(item->icon, IconData());

    document["title"] = "";
    document["fields"][0]["value"] = "not cipher text";
    item = ItemParser::parseItemJSON(document, error);
    EXPECT_EQ(item->title, "No Title");
    EXPECT_STREQ(item->findFieldByUid(11)->value->c_str(), "");

    ItemJsonServices::install({{}, [](const std::string& templateId, std::int32_t uid) {
                                   return templateId == "login.default" && uid == 11 ? std::string("User")
                                                                                     : "";
                               }});
    item = ItemParser::parseItemJSON(loginDocument(), error);
    EXPECT_EQ(item->findFieldByUid(11)->label, "") << "the template's own label is not stored";
    ItemJsonOptions options;
    EXPECT_EQ(ItemParser::writeField(item->findFieldByUid(11), "login.default", "", options)["label"],
              "User");
}

TEST_F(ItemParserTest, UpdateWithoutFieldsKeepsTheFields) {
    std::string error;
    auto item = ItemParser::parseItemJSON(loginDocument(), error);
    bool changed = false;
    json update = {{"title", "Renamed"}};
    item = ItemParser::parseItemJSONForUpdate(std::move(item), update, error, changed, false);
    ASSERT_TRUE(item);
    EXPECT_TRUE(changed);
    EXPECT_EQ(item->title, "Renamed");
    ASSERT_EQ(item->fields.size(), 3u);
    for (const auto& field : item->fields) {
        EXPECT_EQ(field->deleted, 0);
        EXPECT_FALSE(field->modified);
    }

    // An explicit empty list does remove every field.
    changed = false;
    item = ItemParser::parseItemJSONForUpdate(std::move(item), {{"fields", json::array()}}, error, changed,
                                              false);
    EXPECT_TRUE(changed);
    for (const auto& field : item->fields)
        EXPECT_EQ(field->deleted, 1);
    EXPECT_EQ(item->changedUrlValues, std::vector<std::string>{"https://mail.example.com"});
}

TEST_F(ItemParserTest, UpdateAppliesFieldChanges) {
    std::string error;
    auto item = ItemParser::parseItemJSON(loginDocument(), error);
    const auto oldValueTime = item->findFieldByUid(12)->value_updated_at;
    json update = loginDocument();
    update["fields"][1]["value"] = protect("pw-2");
    update["fields"][0]["value"] = protect("an\tn\ne");
    update["fields"][2]["value"] = protect("https://new.example.com");
    update["fields"].erase(update["fields"].begin() + 0); // username no longer listed
    update["fields"].push_back({{"item_field_uid", 5001},
                                {"label", "PIN"},
                                {"orde", 4},
                                {"type", "pin"},
                                {"value", protect("1234")}});
    bool changed = false;
    item = ItemParser::parseItemJSONForUpdate(std::move(item), update, error, changed, false);
    ASSERT_TRUE(item);
    EXPECT_TRUE(changed);
    auto& password = item->findFieldByUid(12);
    EXPECT_STREQ(password->value->c_str(), "pw-2");
    ASSERT_EQ(password->history.size(), 1u);
    EXPECT_STREQ(password->history[0]->value->c_str(), "pw-1");
    EXPECT_EQ(password->history[0]->updated_at, oldValueTime);
    EXPECT_TRUE(password->modified && password->valueChanged);
    EXPECT_EQ(item->findFieldByUid(11)->deleted, 1);
    EXPECT_TRUE(item->findFieldByUid(5001)->isValid());
    EXPECT_TRUE(item->findFieldByUid(5001)->modified);
    EXPECT_EQ(item->changedUrlValues, std::vector<std::string>{"https://mail.example.com"});

    // Line breaks leave single-line values; a bad new field ends the update.
    update = loginDocument();
    update["fields"][0]["value"] = protect("a\tb\nc");
    update["fields"].push_back({{"item_field_uid", 5002}, {"orde", 5}});
    item = ItemParser::parseItemJSONForUpdate(std::move(item), update, error, changed, false);
    EXPECT_FALSE(item);
    EXPECT_EQ(error, "Uid or label or order is null");
}

TEST_F(ItemParserTest, KeepLayoutAndEnforcedExpiry) {
    std::string error;
    auto item = ItemParser::parseItemJSON(loginDocument(), error);
    item->findFieldByUid(12)->expiry = 7776000;
    json update = loginDocument();
    update["fields"][1]["orde"] = 9;
    bool changed = false;
    item = ItemParser::parseItemJSONForUpdate(std::move(item), update, error, changed, true);
    EXPECT_EQ(item->findFieldByUid(12)->orde, 2);
    EXPECT_FALSE(item->findFieldByUid(12)->modified);
    update["fields"][1]["label"] = "New label";
    update["fields"][1]["expiry"] = 1;
    update["fields"][1]["expiry_enforced"] = true;
    item = ItemParser::parseItemJSONForUpdate(std::move(item), update, error, changed, true);
    EXPECT_EQ(item->findFieldByUid(12)->label, "Pass");
    EXPECT_TRUE(item->findFieldByUid(12)->modified);
    EXPECT_EQ(item->findFieldByUid(12)->expiry, 7776000);
}

TEST_F(ItemParserTest, WebFormValueUpdates) {
    std::string error;
    auto item = ItemParser::parseItemJSON(loginDocument(), error);
    for (std::int32_t uid : {3999, 4100, 5000}) {
        item->fields.push_back(std::make_unique<ItemField>(
            item->uuid, uid, "", "text", SecureMemory::makeSecureString("v"), 0, 0, 1, 1, 1, 9, 0, 0, 0));
    }
    json update = {{"fields", json::array({json{{"item_field_uid", 12},
                                                {"value", protect("pw-web")},
                                                {"updated_at", 4000000000ULL},
                                                {"value_updated_at", 4000000001ULL}}})}};
    bool changed = false;
    item = ItemParser::parseFieldValuesForUpdate(std::move(item), update, error, changed, true);
    ASSERT_TRUE(item);
    EXPECT_STREQ(item->findFieldByUid(12)->value->c_str(), "pw-web");
    EXPECT_EQ(item->findFieldByUid(12)->updated_at, 4000000000LL);
    EXPECT_EQ(item->findFieldByUid(4100)->deleted, 1);
    EXPECT_EQ(item->findFieldByUid(3999)->deleted, 0);
    EXPECT_EQ(item->findFieldByUid(5000)->deleted, 0);
    EXPECT_EQ(item->findFieldByUid(11)->deleted, 0);
}

TEST_F(ItemParserTest, WrittenItemJson) {
    std::string error;
    auto item = ItemParser::parseItemJSON(loginDocument(), error);
    item->findFieldByUid(12)->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("old"), 5));
    item->findFieldByUid(12)->strength = -1;
    ItemJsonOptions options;
    json written = ItemParser::writeItem(item, options);
    EXPECT_EQ(MemoryCipher::instance().decryptToSecureString(written["note"].get<std::string>())->c_str(),
              std::string("my note"));
    ASSERT_EQ(written["fields"].size(), 3u);
    const json& password = written["fields"][1];
    EXPECT_EQ(password["item_field_uid"], 12);
    EXPECT_FALSE(password.contains("strength"));
    EXPECT_EQ(password["expiry"], 0);
    EXPECT_FALSE(password.contains("expiry_enforced"));
    EXPECT_TRUE(password["history"][0]["encrypted"].get<bool>());
    EXPECT_FALSE(written["fields"][0].contains("expiry"));
    for (const char* key : {"pwned", "weak", "identical", "expired", "expiring-soon", "excluded", "olderthan",
                            "non_compliant", "excellent", "breached", "twoFA", "passkey_supported"})
        EXPECT_TRUE(written["audit"][key].is_array()) << key;

    options.plainValues = true;
    options.skipHistory = true;
    options.expiryDays = 90;
    written = ItemParser::writeItem(item, options);
    EXPECT_EQ(written["note"], "my note");
    EXPECT_EQ(written["fields"][1]["value"], "pw-1");
    EXPECT_FALSE(written["fields"][1].contains("history"));
    EXPECT_EQ(written["fields"][1]["expiry"], 7776000);
    EXPECT_TRUE(written["fields"][1]["expiry_enforced"].get<bool>());
    item->setNote(SecureMemory::makeSecureString(""));
    EXPECT_EQ(ItemParser::writeItem(item, ItemJsonOptions{})["note"], "");
}

TEST_F(ItemParserTest, AuditFindings) {
    const std::uint64_t now = currentTimeSeconds();
    auto item = std::make_unique<Item>("item-1", "vault-1", "local", 1, 1, 1, "T", "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, "login",
                                       "login.default", 0, 0, 0);
    auto add = [&](std::int32_t uid, const char* type, const char* value, std::int32_t strength,
                   std::int64_t valueTime) -> ItemField& {
        item->fields.push_back(std::make_unique<ItemField>("item-1", uid, "", type,
                                                           SecureMemory::makeSecureString(value), 0, 0, 1, 1,
                                                           valueTime, uid, 0, 0, 0));
        item->fields.back()->strength = strength;
        return *item->fields.back();
    };
    add(1, "password", "pwned", -2, static_cast<std::int64_t>(now));
    add(2, "password", "weak", 1, static_cast<std::int64_t>(now - 31536001));
    add(3, "password", "great", 4, static_cast<std::int64_t>(now - 31536000));
    add(4500, "password", "webform", 0, static_cast<std::int64_t>(now - 94608001));
    add(5, "totp", "", -1, 0);
    auto& same = add(6, "password", "shared", 3, static_cast<std::int64_t>(now));
    same.hash = SecureMemory::makeSecureString("hash-6");
    add(7, "ccExpiry", "01/2001", -1, 0);
    ItemJsonServices::install({{}, {}, [](const std::string&, const std::string&) {
                                   std::unordered_map<std::string, std::vector<IdenticalPasswordRow>> rows;
                                   rows["vault-1"] = {{"other-item", "hash-6"}, {"item-1", "hash-1"}};
                                   return rows;
                               }});
    json audit = ItemParser::writeItemAuditInfo(item, ItemJsonOptions{});
    EXPECT_EQ(audit["pwned"], json::parse(R"([{"field_uid":1,"strength":-2}])"));
    EXPECT_EQ(audit["weak"], json::parse(R"([{"field_uid":2,"strength":1}])"));
    EXPECT_EQ(audit["excellent"], json::parse(R"([{"field_uid":3,"strength":4}])"));
    EXPECT_EQ(audit["identical"], json::parse(R"([{"field_uid":6,"strength":3}])"));
    EXPECT_EQ(
        audit["olderthan"],
        json::parse(R"([{"item_field_uid":2,"old-1y-3y":true},{"item_field_uid":4500,"old-3y":true}])"));
    EXPECT_EQ(audit["excluded"].size(), 5u);
    EXPECT_EQ(audit["expired"], json::parse(R"([{"expired_type":"creditcard","field_uid":7}])"));
    EXPECT_FALSE(audit["isTwoFAExists"].get<bool>());
    EXPECT_FALSE(audit["canAddPasskey"].get<bool>());

    EXPECT_EQ(ItemParser::passwordAgeBucket(now - 31536000), "");
    EXPECT_EQ(ItemParser::passwordAgeBucket(now - 31536001), "old-1y-3y");
    EXPECT_EQ(ItemParser::passwordAgeBucket(now - 7776001), "old-3m-6m");
    EXPECT_EQ(ItemParser::passwordAgeBucket(now), "");
}

TEST_F(ItemParserTest, WebsiteSecurityListsSkipUnreadableRows) {
    auto item = std::make_unique<Item>("item-1", "vault-1", "local", 1, 1, 1, "T", "",
                                       SecureMemory::makeSecureString(""), IconData(), 0, 0, 0, 0, 1, "login",
                                       "login.default", 0, 0, 0);
    item->fields.push_back(std::make_unique<ItemField>(
        "item-1", 13, "", "url", SecureMemory::makeSecureString("https://Login.Example.com/a"), 0, 0, 1, 1, 1,
        1, 0, 0, 0));
    std::vector<std::string> asked;
    ItemJsonServices::install({{},
                               {},
                               {},
                               {},
                               {},
                               [&](const std::vector<std::string>& domains, std::vector<TwoFASiteInfo>& out) {
                                   asked = domains;
                                   out = {{"login.example.com", "help-host", "not json at all"},
                                          {"example.com", "help", "[\"totp\"]"}};
                                   return true;
                               },
                               [](const std::vector<std::string>&, std::vector<PasskeySiteInfo>& out) {
                                   out = {{"example.com", "h", "s", "n", "{broken"}};
                                   return true;
                               }});
    json twoFA = getTwoFAInfoForItem(item);
    ASSERT_EQ(twoFA.size(), 1u);
    EXPECT_EQ(twoFA[0]["name"], json::parse(R"(["totp"])"));
    EXPECT_EQ(asked.size(), 2u) << "the domain and the host of the one url field";
    EXPECT_TRUE(getPasskeyInfoForItem(item).empty());
    EXPECT_TRUE(getBreachInfoForItem(item).empty()) << "no breach checker installed";
    ItemJsonOptions options;
    EXPECT_NO_THROW(ItemParser::writeItem(item, options));
}

} // namespace
