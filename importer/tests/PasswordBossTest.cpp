#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/passwordboss/";

// Custom fields, merged names and phone numbers, tags shared between items and listed twice,
// values of every kind, and records that fail alone.
TEST(PasswordBossTest, ExportWithCustomFieldsAndTags) {
    auto r = runImporter({"passwordboss", kFixtures + "export.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJsonFile(kFixtures + "export.expected.json"));
}

TEST(PasswordBossTest, EmptyItemListGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"passwordboss", dir.writeFile("export.json", R"({"items": []})")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kEmptyImportOutput);
}

// A phone code without its number has nothing to be joined to: it stays a field of its own
// instead of being dropped.
TEST(PasswordBossTest, LonePhoneCodeIsKept) {
    TempDir dir;
    auto r = runImporter({"passwordboss", dir.writeFile("export.json", R"({"items": [
        {"name": "Code only", "type": "PhoneNumber", "identifiers": {"phone_code": "+353"}}]})")});
    ASSERT_EQ(r.status, 0) << r.out;
    json doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 1u);
    ASSERT_EQ(doc["items"][0]["fields"].size(), 1u);
    EXPECT_EQ(doc["items"][0]["fields"][0]["value"], "+353");
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 0);
}

TEST(PasswordBossTest, UnreadableExportsFailTheRun) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"list at the root", R"([])"},
        {"no items", R"({"folders": []})"},
        {"items null", R"({"items": null})"},
        {"item that is no object",
         R"({"items": [{"name": "a", "type": "GenericNote", "identifiers": {}}, 3]})"},
        {"tag that is no text",
         R"({"items": [{"name": "a", "type": "GenericNote", "identifiers": {}, "tags": [1]}]})"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto r = runImporter({"passwordboss", dir.writeFile("export.json", content)});
        json doc = failureDocumentOf(r);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
} // namespace Ovelin::test
