#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/onepasswordpux/";
const std::string kExport = kFixtures + "export/export.data";

// Two accounts, three vaults; logins with password history, cards, identities with security
// questions, documents with files beside the export, an SSH key, and items that fail alone.
TEST(OnePasswordPuxTest, ExportWithAccountsVaultsSectionsAndFiles) {
    auto r = runImporter({"1password-pux", kExport});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJsonFile(kFixtures + "export.expected.json"));
}

// Numbers copied from the export keep their shortest form: no fraction for whole numbers.
TEST(OnePasswordPuxTest, CopiedNumbersAreWrittenInShortestForm) {
    auto r = runImporter({"1password-pux", kExport});
    ASSERT_EQ(r.status, 0);
    for (const char* text :
         {R"("createdAt":1700000000,"favorite":1,)", R"("value":0.1})", R"("value":1e+21})"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// A date-only value is a calendar day: the machine's zone must not move it to the day before.
TEST(OnePasswordPuxTest, DatesDoNotDependOnTheLocalZone) {
    auto inUtc = runImporter({"1password-pux", kExport});
    auto westward = runImporterInZone("XST8", {"1password-pux", kExport}); // eight hours west of Greenwich
    ASSERT_EQ(westward.status, 0);
    EXPECT_EQ(withFolderTitles(documentOf(westward)), withFolderTitles(documentOf(inUtc)));
    EXPECT_NE(westward.out.find(R"({"uid":"134","value":"1/1/1990"})"), std::string::npos);
}

// The details password fills the template's password field only while it is free; a login form's
// password there keeps its uid, and the second password stays, labelled.
TEST(OnePasswordPuxTest, DetailsPasswordNeverTakesAUidAlreadyGiven) {
    TempDir dir;
    const std::string data = R"({"accounts": [{"vaults": [{"items": [
        {"categoryUuid": "001", "overview": {"title": "Mail"},
         "details": {"loginFields": [{"designation": "password", "fieldType": "P", "value": "from-form"}],
                     "passwordHistory": [], "password": "from-details"}}]}]}]})";
    auto r = runImporter({"1password-pux", dir.writeFile("export.data", data)});
    ASSERT_EQ(r.status, 0) << r.out;
    json fields = documentOf(r)["items"][0]["fields"];
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]["uid"], "11");
    EXPECT_EQ(fields[0]["value"], "from-form");
    EXPECT_EQ(fields[1],
              json::parse(R"({"label":"Password","sensitive":1,"type":"password","value":"from-details"})"));
}

TEST(OnePasswordPuxTest, MissingFilesFolderGivesNoAttachments) {
    TempDir dir;
    std::ifstream in(kExport);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = runImporter({"1password-pux", dir.writeFile("export.data", data)});
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    for (const auto& item : doc["items"])
        EXPECT_EQ(item["attachments"], json::array()) << item["title"];
}

TEST(OnePasswordPuxTest, EmptyAccountListGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"1password-pux", dir.writeFile("export.data", R"({"accounts": []})")});
    EXPECT_EQ(r.out, kEmptyImportOutput);
}

// A failed run lists no items, not even those converted before the failure.
TEST(OnePasswordPuxTest, UnreadableExportsFailTheRunWithoutItems) {
    const std::string goodVault =
        R"({"items": [{"categoryUuid": "003", "details": {"notesPlain": "n"}, "overview": {"title": "t"}}]})";
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"list at the root", "[]"},
        {"no accounts", R"({"vaults": []})"},
        {"account without vaults", R"({"accounts": [{}]})"},
        {"vault whose items are an object", R"({"accounts": [{"vaults": [{"items": {}}]}]})"},
        {"null item after a good one",
         R"({"accounts": [{"vaults": [)" + goodVault + R"(, {"items": [null]}]}]})"},
        {"account that is no object after a good one",
         R"({"accounts": [{"vaults": [)" + goodVault + R"(]}, "second"]})"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto r = runImporter({"1password-pux", dir.writeFile("export.data", content)});
        json doc = failureDocumentOf(r);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
} // namespace Ovelin::test
