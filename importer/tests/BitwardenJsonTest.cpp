#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/bitwardenjson/";

TEST(BitwardenJsonTest, PersonalExportConvertsEveryItemType) {
    auto r = runImporter({"bitwarden-json", kFixtures + "personal.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line and a line break";
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJsonFile(kFixtures + "personal.expected.json"));
}

TEST(BitwardenJsonTest, OrganizationExportFilesItemsByTheirFirstCollection) {
    auto r = runImporter({"bitwarden-json", kFixtures + "organization.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJsonFile(kFixtures + "organization.expected.json"));
}

TEST(BitwardenJsonTest, OutputEscapesMarkupAndKeepsSortedCompactForm) {
    auto r = runImporter({"bitwarden-json", kFixtures + "personal.json"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(R"({"error":false,"folders":[)", 0), 0u) << r.out.substr(0, 80);
    EXPECT_NE(r.out.find(R"("title":"Mail \u0026 Calendar")"), std::string::npos);
    EXPECT_NE(r.out.find(R"("note":"Shared inbox \u003cteam\u003e")"), std::string::npos);
}

// Exports the run cannot read end with the failure document, an empty line and exit status 0.
TEST(BitwardenJsonTest, UnreadableExportsFailTheRun) {
    struct Case {
        const char* name;
        std::string content;
        std::size_t itemsSoFar;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"list at the root", "[]", 0},
        {"not JSON", "{\"items\": [", 0},
        {"no folder list at all", R"({"items": []})", 0},
        {"folder list is an object", R"({"folders": {}, "items": []})", 0},
        {"folder name is a number", R"({"folders": [{"id": "1", "name": 7}], "items": []})", 0},
        {"items missing", R"({"folders": []})", 0},
        {"items is a text", R"({"folders": [], "items": "none"})", 0},
        {"second item is null",
         R"({"folders": [], "items": [{"type": 2, "name": "n", "favorite": false}, null]})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto r = runImporter({"bitwarden-json", dir.writeFile("export.json", c.content)});
        json doc = failureDocumentOf(r);
        EXPECT_TRUE(doc["message"].is_string() && !doc["message"].get<std::string>().empty());
        EXPECT_EQ(doc["folders"], json::array());
        EXPECT_EQ(doc["items"].size(), c.itemsSoFar);
        EXPECT_FALSE(doc.contains("importLogs"));
    }
}

TEST(BitwardenJsonTest, MissingFileFailsTheRun) {
    TempDir dir;
    auto r = runImporter({"bitwarden-json", (dir.path() / "missing.json").string()});
    EXPECT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], true);
    EXPECT_EQ(doc["items"], json::array());
}

} // namespace
} // namespace Ovelin::test
