#include "items/Item.h"
#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "vault/Template.h"

#include <gtest/gtest.h>

#include <set>

using namespace Ovelin;

namespace {

std::unique_ptr<secure_string> text(const char* value) {
    return SecureMemory::makeSecureString(value);
}

std::unique_ptr<ItemField> field(std::int32_t uid, const std::string& type, const char* value,
                                 std::int32_t orde, std::int32_t sensitive = 0, std::int32_t deleted = 0) {
    return std::make_unique<ItemField>("item-1", uid, "", type, text(value), deleted, sensitive, 1, 100, 100,
                                       orde, 0, 0, 0);
}

std::unique_ptr<Item> item(const std::string& templateId, const std::string& category = "login") {
    return std::make_unique<Item>("item-1", "vault-1", "local", 1, 1, 1, "Title", "", text(""), IconData(), 0,
                                  0, 0, 0, 1, category, templateId, 0, 0, 0);
}

TEST(ItemFieldTest, SmallOperations) {
    EXPECT_TRUE(ItemField::isPasswordType("password"));
    EXPECT_TRUE(ItemField::isPasswordType("ccTxnpassword"));
    EXPECT_FALSE(ItemField::isPasswordType("pin"));
    EXPECT_FALSE(ItemField::isPasswordType("Password"));

    auto password = field(12, "password", "\xF0\x9F\x94\x91key", 1); // a key emoji, then text
    EXPECT_EQ(password->getInitial(), "\xF0\x9F\x94\x91") << "two UTF-16 units: one emoji";
    EXPECT_EQ(field(12, "password", "a", 1)->getInitial(), "a");
    EXPECT_EQ(field(12, "text", "abc", 1)->getInitial(), "");

    struct ExtraCase {
        const char* extra;
        bool before;
        bool after;
    };
    const ExtraCase cases[] = {{"0", true, false},       {"", true, false},
                               {"{}", true, false},      {"{\"is_vault_password\":true}", false, true},
                               {"not json", true, true}, {"{\"is_vault_password\":\"yes\"}", false, false}};
    for (const auto& c : cases) {
        auto f = field(1, "password", "x", 1);
        f->isVaultPassword = c.before;
        f->parseExtraJSON(c.extra);
        EXPECT_EQ(f->isVaultPassword, c.after) << c.extra;
    }
    auto flagged = field(1, "password", "x", 1);
    EXPECT_EQ(flagged->extraToJSON(), "");
    flagged->isVaultPassword = true;
    EXPECT_EQ(flagged->extraToJSON(), "{\"is_vault_password\":true}");

    ItemField empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.item_field_uid, 0);
    EXPECT_EQ(empty.historical, 1);
    EXPECT_TRUE(field(4001, "text", "", 1)->isWebFormField());
    EXPECT_FALSE(field(4999, "text", "", 1)->isWebFormField());
}

TEST(ItemFieldTest, CopyForAnotherItemIsDeepWithFreshTimes) {
    auto source = field(12, "password", "secret", 3, 1);
    source->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("old"), 50));
    source->strength = 4;
    source->form_id = "pw";
    ItemField copy(*source, "item-2");
    EXPECT_EQ(copy.item_uuid, "item-2");
    EXPECT_EQ(copy.item_field_uid, 12);
    EXPECT_EQ(copy.orde, 3);
    EXPECT_EQ(copy.sensitive, 1);
    EXPECT_EQ(copy.form_id, "pw");
    EXPECT_EQ(copy.strength, 0);
    EXPECT_GT(copy.updated_at, 100);
    EXPECT_STREQ(copy.value->c_str(), "secret");
    EXPECT_NE(copy.value->data(), source->value->data());
    ASSERT_EQ(copy.history.size(), 1u);
    EXPECT_NE(copy.history[0]->value->data(), source->history[0]->value->data());
}

TEST(FieldHistoryTest, StoredFormRoundTripsAndDamageIsContained) {
    auto key = Crypto::randomBytes(44);
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto source =
        std::make_unique<ItemField>(uuid, 12, "", "password", text("now"), 0, 0, 1, 1, 1, 1, 0, 0, 0);
    source->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("first"), 10));
    source->addHistoryEntry(std::make_unique<FieldHistoryEntry>(std::string("second"), 20));
    std::unique_ptr<secure_string> stored;
    source->historyToStorageJSON(stored, key);
    ASSERT_FALSE(stored->empty());
    EXPECT_EQ(stored->find("first"), secure_string::npos);

    auto copy = std::make_unique<ItemField>(uuid, 12, "", "password", text(""), 0, 0, 1, 1, 1, 1, 0, 0, 0);
    copy->readHistoryFromJSON(stored, key);
    ASSERT_EQ(copy->history.size(), 2u);
    EXPECT_STREQ(copy->history[0]->value->c_str(), "second");
    EXPECT_EQ(copy->history[1]->updated_at, 10);

    struct ReadCase {
        const char* stored;
        std::vector<std::string> values;
    };
    const ReadCase cases[] = {
        {"", {}},
        {"[]", {}},
        {"null", {}},
        {"[{\"value\":\"a\",\"updated_at\":1},{\"value\":\"b\"}]", {"a"}},
        {"[{\"value\":\"plain\",\"updated_at\":1,\"encrypted\":false}]", {"plain"}},
        {"[{\"value\":\"abcd\",\"updated_at\":1,\"encrypted\":true}]", {"abcd"}},
        {"[{\"value\":\"a\",\"updated_at\":1.9}]", {"a"}},
        {"not json", {}},
    };
    for (const auto& c : cases) {
        ItemField f(uuid, 12, "", "password", text(""), 0, 0, 1, 1, 1, 1, 0, 0, 0);
        f.readHistoryFromJSON(text(c.stored), key);
        std::vector<std::string> values;
        for (const auto& entry : f.history)
            values.emplace_back(entry->value->c_str());
        EXPECT_EQ(values, c.values) << c.stored;
    }

    ItemField none(uuid, 12, "", "password", text(""), 0, 0, 1, 1, 1, 1, 0, 0, 0);
    none.historyToStorageJSON(stored, key);
    EXPECT_TRUE(stored->empty());
    EXPECT_TRUE(none.historyToJSON(false).empty());
}

TEST(FieldHistoryTest, RestoreKeepsTheCurrentValueInTheHistory) {
    auto f = field(12, "password", "C", 1);
    f->value_updated_at = 30;
    f->history.push_back(std::make_unique<FieldHistoryEntry>(std::string("A"), 10));
    f->history.push_back(std::make_unique<FieldHistoryEntry>(std::string("B"), 20));
    EXPECT_FALSE(f->restoreHistoryEntry(2));
    EXPECT_FALSE(f->restoreHistoryEntry(-1));
    EXPECT_FALSE(f->modified);
    ASSERT_TRUE(f->restoreHistoryEntry(0));
    EXPECT_STREQ(f->value->c_str(), "B");
    ASSERT_EQ(f->history.size(), 3u);
    EXPECT_STREQ(f->history[0]->value->c_str(), "C");
    EXPECT_EQ(f->history[0]->updated_at, 30);
    EXPECT_STREQ(f->history[1]->value->c_str(), "B");
    EXPECT_TRUE(f->modified);
    EXPECT_TRUE(f->valueChanged);

    auto emptyNow = field(12, "password", "", 1);
    emptyNow->history.push_back(std::make_unique<FieldHistoryEntry>(std::string("A"), 10));
    ASSERT_TRUE(emptyNow->restoreHistoryEntry(0));
    EXPECT_EQ(emptyNow->history.size(), 1u);
}

TEST(ItemFieldOperationsTest, NewFieldNumbersAndOrder) {
    auto i = item("misc.default");
    EXPECT_EQ(i->maxFieldOrder(), 1);
    const auto uid = i->addFieldWithNewUid("text", "Label", text("v"), 5, false, false);
    EXPECT_GT(uid, 5000);
    EXPECT_LT(uid, 9999);
    EXPECT_EQ(i->fields.back()->orde, 2);
    EXPECT_TRUE(i->fields.back()->modified);
    i->fields.back()->orde = 7;
    i->addFieldWithNewUid("text", "", text(""), 5, false, true);
    EXPECT_EQ(i->fields.back()->orde, 8);
    EXPECT_TRUE(i->fields.back()->isWebFormField());

    // Every web-form number in use but one: the draw finds the last one.
    auto full = item("misc.default");
    for (std::int32_t n = 4001; n <= 4998; ++n)
        if (n != 4321)
            full->fields.push_back(field(n, "text", "", 1));
    EXPECT_EQ(full->generateFieldUid(true), 4321);
    full->fields.push_back(field(4321, "text", "", 1));
    // A full range fails cleanly instead of drawing for ever.
    EXPECT_EQ(full->generateFieldUid(true), -1);
    EXPECT_EQ(full->addFieldWithNewUid("text", "", text("x"), 1, false, true), -1);
    std::set<std::int32_t> seen;
    for (int n = 0; n < 200; ++n)
        seen.insert(full->generateFieldUid(false));
    EXPECT_EQ(*seen.begin() > 5000, true);
    EXPECT_EQ(*seen.rbegin() < 9999, true);
}

TEST(ItemFieldOperationsTest, ValueChangesFeedTheHistory) {
    auto i = item("misc.default");
    i->fields.push_back(field(1, "email", "", 1));
    i->fields.push_back(field(2, "email", "kept@example.com", 2));
    i->fields.push_back(field(3, "email", "", 3));
    EXPECT_EQ(i->updateFirstFieldOfType("email", text("new@example.com"), 500, false), 3);
    EXPECT_STREQ(i->fields[0]->value->c_str(), "new@example.com");
    EXPECT_STREQ(i->fields[1]->value->c_str(), "kept@example.com");
    EXPECT_EQ(i->field_updated_at, 500);
    EXPECT_TRUE(i->fields[1]->history.empty());
    EXPECT_EQ(i->updateFirstFieldOfType("email", text("over@example.com"), 600, true), 3);
    ASSERT_EQ(i->fields[1]->history.size(), 1u);
    EXPECT_STREQ(i->fields[1]->history[0]->value->c_str(), "kept@example.com");
    EXPECT_EQ(i->fields[1]->history[0]->updated_at, 100);

    // An equal value changes nothing; the only field of the type is not empty,
    // so a second field is added.
    auto single = item("misc.default");
    single->fields.push_back(field(1, "phone", "123", 1));
    const auto added = single->setFieldValueByType("phone", "123", "Phone", 700);
    EXPECT_NE(added, 1);
    EXPECT_EQ(single->fields.size(), 2u);
    EXPECT_FALSE(single->fields[0]->modified);
    EXPECT_EQ(single->fields[0]->updated_at, 100);

    auto byUid = item("misc.default");
    byUid->fields.push_back(field(9, "text", "", 1));
    byUid->fields.push_back(field(10, "text", "", 2));
    byUid->setFieldValueByUid("x", 9, 800);
    EXPECT_EQ(byUid->fields[0]->history.size(), 1u) << "an empty old value is recorded by uid";
    byUid->setFirstFieldValueByType("y", "text", 900);
    EXPECT_EQ(byUid->fields[0]->history.size(), 2u);
    byUid->fields.erase(byUid->fields.begin());
    byUid->setFirstFieldValueByType("z", "text", 900);
    EXPECT_TRUE(byUid->fields[0]->history.empty()) << "but not by type";

    auto dup = item("misc.default");
    dup->fields.push_back(field(5, "text", "first", 1));
    dup->fields.push_back(field(5, "text", "second", 2));
    EXPECT_TRUE(dup->removeFieldByUid(5));
    EXPECT_STREQ(dup->fields[0]->value->c_str(), "first");
    EXPECT_FALSE(dup->removeFieldByUid(77));
    EXPECT_FALSE(dup->findFieldByUid(77)->isValid());
    EXPECT_FALSE(dup->findLoginNameField()->isValid());
}

TEST(ItemFieldOperationsTest, FactoriesAndClones) {
    auto identity = std::make_unique<Template>("identity.default", "Identity", IconData(1, "misc/identity"),
                                               "identity", 0, false);
    identity->addField(std::make_unique<TemplateField>(130, "First name", "text", false, 1, "firstname"));
    identity->addField(std::make_unique<TemplateField>(132, "Last name", "text", false, 2, "lastname"));
    identity->addField(std::make_unique<TemplateField>(140, "E-mail", "email", false, 3, "email"));
    auto person = Item::createIdentityItem("Mary Ann Lee", "mary@example.com", "vault-1", "local", identity);
    EXPECT_EQ(person->title, "Mary Ann Lee");
    EXPECT_STREQ(person->findFieldByUid(130)->value->c_str(), "Mary");
    EXPECT_STREQ(person->findFieldByUid(132)->value->c_str(), "Ann Lee");
    EXPECT_STREQ(person->findFieldByUid(140)->value->c_str(), "mary@example.com");
    EXPECT_EQ(person->subtitle, "Mary Ann Lee");
    EXPECT_EQ(person->category, "identity");
    auto single = Item::createIdentityItem("Cher", "", "vault-1", "local", identity);
    EXPECT_STREQ(single->findFieldByUid(132)->value->c_str(), "");
    EXPECT_EQ(single->subtitle, "Cher");

    auto source = item("login.default");
    source->trashed = 1;
    source->favorite = 1;
    source->fields.push_back(field(12, "password", "pw", 1));
    auto clone = source->cloneWithUuid("item-9");
    EXPECT_EQ(clone->uuid, "item-9");
    EXPECT_EQ(clone->favorite, 1);
    EXPECT_EQ(clone->trashed, 0);
    EXPECT_EQ(clone->fields[0]->item_uuid, "item-9");
    EXPECT_GT(clone->created_at, 1);
}

struct SubtitleCase {
    const char* name;
    const char* templateId;
    const char* category;
    std::vector<std::tuple<std::string, std::string, int, int, std::string>>
        fields; // type, value, sensitive, deleted, form id
    const char* note;
    const char* expected;
};

class SubtitleTest : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(SubtitleTest, RuleOfTheTemplate) {
    const auto& c = GetParam();
    auto i = item(c.templateId, c.category);
    int order = 1;
    for (const auto& [type, value, sensitive, deleted, formId] : c.fields) {
        auto f = field(order, type, value.c_str(), order, sensitive, deleted);
        f->form_id = formId;
        i->fields.push_back(std::move(f));
        ++order;
    }
    i->setNote(text(c.note));
    i->updateSubtitle();
    EXPECT_EQ(i->subtitle, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SubtitleTest,
    ::testing::Values(
        SubtitleCase{"LoginUrlFirst",
                     "login.default",
                     "login",
                     {{"url", "https://a.example", 0, 0, ""}, {"username", "ann", 0, 0, ""}},
                     "",
                     "https://a.example"},
        SubtitleCase{
            "LoginSkipsSensitiveAndDeleted",
            "login.default",
            "login",
            {{"username", "hidden", 1, 0, ""}, {"email", "gone@x", 0, 1, ""}, {"phone", "555", 0, 0, ""}},
            "",
            "555"},
        SubtitleCase{"CardLastFour",
                     "creditcard.default",
                     "creditcard",
                     {{"ccNumber", "4111111111111111", 0, 0, ""}},
                     "",
                     "***** 1111"},
        SubtitleCase{
            "CardShortNumber", "creditcard.default", "creditcard", {{"ccNumber", "1234", 0, 0, ""}}, "", ""},
        SubtitleCase{"CardEmptyNumberFallsBack",
                     "misc.default",
                     "creditcard",
                     {{"ccNumber", "", 0, 0, ""}, {"ccName", "A B", 0, 0, ""}},
                     "",
                     "A B"},
        SubtitleCase{"CardFirstNumberDecides",
                     "creditcard.default",
                     "creditcard",
                     {{"ccNumber", "", 0, 0, ""}, {"ccNumber", "4111111111111111", 0, 0, ""}},
                     "",
                     "4111111111111111"},
        SubtitleCase{"LoginWithCardCategory",
                     "login.default",
                     "creditcard",
                     {{"ccNumber", "4111111111111111", 0, 0, ""}, {"username", "ann", 0, 0, ""}},
                     "",
                     "ann"},
        SubtitleCase{
            "NoteFirstLine", "note.default", "note", {}, "\n\n  Shopping list\nmilk", "Shopping list"},
        SubtitleCase{"NoteCutAtForty",
                     "note.default",
                     "note",
                     {},
                     "123456789012345678901234567890123456789012345",
                     "1234567890123456789012345678901234567890"},
        SubtitleCase{"IdentityFirstOnly",
                     "identity.default",
                     "identity",
                     {{"text", "Ann", 0, 0, "firstname"}},
                     "",
                     "Ann"},
        SubtitleCase{"IdentityLastOnly",
                     "identity.default",
                     "identity",
                     {{"text", "Lee", 1, 0, "lastname"}},
                     "",
                     "Lee"},
        SubtitleCase{"IdentityNeither", "identity.default", "identity", {{"text", "x", 0, 0, ""}}, "", ""},
        SubtitleCase{"GeneralSkipsTotpAndOptions",
                     "misc.default",
                     "misc",
                     {{"totp", "SECRET", 0, 0, ""},
                      {"coloroptions", "red", 0, 0, ""},
                      {"multiline", "one\ntwo", 0, 0, ""}},
                     "",
                     "one"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
