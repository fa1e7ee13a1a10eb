#include <gtest/gtest.h>

#include <set>

#include "framework/DefaultImporter.h"
#include "framework/ImporterTables.h"

using namespace Ovelin;

namespace {

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TemplateTable t;
        t["login"] = TemplateRecord{"login.default", {{"username", "10"}, {"Url", "13"}}, {}};
        t["note"] = TemplateRecord{"note.default", {}, {}};
        importer.Init("de", t);
    }
    struct Plain : DefaultImporter {
        std::string Parse(const std::string&, const std::string&) override { return {}; }
    } importer;
};

TEST_F(TablesTest, FieldTypeTriesExactNamesThenSubstringsInTableOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Expiry date", "ccExpiry"},
        {"Security Question", "url"},
        {"accountNo", "numeric"},
        {"telephonePin", "pin"},
        {"zip", "text"},
        {"PASSWORD", "password"},
        {"Web Site", "url"},
        {"Notes", "note"},
        {"My TOTP", "totp"},
        {"login_totp", "totp"},
        {"Card Type", "ccType"},
        {"", "text"},
        {"\xC3\x89-MAIL", "text"},
        {"E-MAIL", "email"},
        {"Username", "username"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(importer.FieldType(name), type) << name;
    // Asked twice (cached) the answer is the same.
    EXPECT_EQ(importer.FieldType("Expiry date"), "ccExpiry");
}

TEST_F(TablesTest, SensitiveTypesAndUidLookup) {
    for (const char* t : {"password", "PIN", "ccCvc", "ccPin"})
        EXPECT_TRUE(importer.IsSensitive(t)) << t;
    for (const char* t : {"ccNumber", "totp", "text", ""})
        EXPECT_FALSE(importer.IsSensitive(t)) << t;
    EXPECT_EQ(importer.FieldUid("login", "username"), (std::pair<bool, std::string>{true, "10"}));
    EXPECT_EQ(importer.FieldUid("login", "url"), (std::pair<bool, std::string>{false, ""}));
    EXPECT_EQ(importer.FieldUid("note", "username"), (std::pair<bool, std::string>{false, ""}));
    EXPECT_EQ(importer.FieldUid("", "username"), (std::pair<bool, std::string>{false, ""}));
    EXPECT_EQ(importer.Language, "de");
    EXPECT_EQ(importer.FieldTypeMap.at("web site"), "url");
}

TEST_F(TablesTest, FoldersAreKnownByNameFileWide) {
    auto t = importer.GenerateFoldersMap({{"A", "B"}, {"A", "C"}, {"B"}});
    ASSERT_EQ(t.size(), 3u);
    const auto& e = t.entries();
    EXPECT_EQ(e[0].name, "A");
    EXPECT_EQ(e[0].puid, "");
    EXPECT_EQ(e[1].name, "B");
    EXPECT_EQ(e[1].puid, e[0].uuid);
    EXPECT_EQ(e[2].name, "C");
    EXPECT_EQ(e[2].puid, e[0].uuid);

    auto u = importer.GenerateFoldersMap({{"X", "Y"}, {"Z", "Y"}, {""}});
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(u.find("Y")->puid, u.find("X")->uuid);
    EXPECT_EQ(u.find("Z")->puid, "");
    EXPECT_EQ(u.find("")->puid, "");
    std::set<std::string> uuids;
    for (const auto& entry : u.entries()) {
        EXPECT_EQ(entry.uuid.size(), 36u);
        EXPECT_EQ(entry.uuid[14], '4');
        EXPECT_EQ(entry.uuid.find_first_of("ABCDEF"), std::string::npos);
        uuids.insert(entry.uuid);
    }
    EXPECT_EQ(uuids.size(), 4u);
    EXPECT_TRUE(importer.GenerateFoldersMap({}).empty());
}

TEST(ImporterTablesTest, KeyTableHoldsTheThirtyFiveImporters) {
    const auto& keys = ImporterTables::importerKeys();
    EXPECT_EQ(keys.size(), 35u);
    EXPECT_EQ(keys.begin()->first, "1password-csv");
    EXPECT_EQ(keys.rbegin()->first, "zoho-csv");
    EXPECT_EQ(ImporterTables::classNameForKey("dropbox"), "Dropbox");
    EXPECT_EQ(ImporterTables::classNameForKey("Keeper"), "");
    EXPECT_EQ(ImporterTables::classNameForKey("roboform-csv"), "RoboformCSV");
    std::size_t synonyms = 0;
    for (const auto& row : ImporterTables::fieldTypeSynonyms())
        synonyms += row.names.size();
    EXPECT_EQ(ImporterTables::fieldTypeSynonyms().size(), 20u);
    EXPECT_EQ(synonyms, 116u);
}

TEST(ImporterTablesTest, DetectTemplateCountsKeywordsInJoinedNames) {
    using P = std::pair<std::string, std::string>;
    const std::pair<std::vector<std::string>, P> cases[] = {
        {{}, {"note.default", "note"}},
        {{"Title"}, {"misc.other", "misc"}},
        {{"Username", "Password", "URL"}, {"login.default", "login"}},
        {{"Number", "CVV", "Expiry date", "PIN"}, {"creditcard.default", "creditcard"}},
        {{"bank", "account", "swift"}, {"misc.other", "misc"}},
        {{"Bank", "Account", "SWIFT", "IBAN"}, {"finance.bankaccount", "finance"}},
        {{"Stop", "In", "CVV", "Number", "Expires"},
         {"creditcard.default", "creditcard"}}, // "pin" across names
        {{"Email", "Key", "Website"}, {"license.software", "license"}},
    };
    for (const auto& [labels, expected] : cases)
        EXPECT_EQ(utils::DetectTemplate(labels), expected) << (labels.empty() ? "" : labels[0]);
}

TEST(ImporterTablesTest, FieldTypeFromValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"-42", "numeric"},     {"+7", "numeric"},       {"12345678901234567890", "text"},
        {"", "text"},           {"a@b.c", "email"},      {"a@b", "text"},
        {"xxwwwyy", "url"},     {"http", "url"},         {"2024-01-31", "date"},
        {"01/31/2024", "date"}, {"555-1234", "date"},    {"01/31-2024", "text"},
        {"-", "text"},          {"plain words", "text"},
    };
    for (const auto& [value, type] : cases)
        EXPECT_EQ(utils::FieldTypeFromValue(value), type) << value;
}

} // namespace
