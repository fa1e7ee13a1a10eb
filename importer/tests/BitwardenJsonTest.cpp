#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/bitwardenjson/";

json readJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

// Folder uuids are random: every uuid is checked for its form and then replaced by the title of
// its folder, so that whole documents can be compared.
json withFolderTitles(json doc) {
    static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::map<std::string, std::string> titles;
    for (const auto& f : doc["folders"]) {
        EXPECT_TRUE(std::regex_match(f["uuid"].get<std::string>(), v4)) << f;
        titles[f["uuid"]] = f["title"];
    }
    for (auto& f : doc["folders"]) {
        f["uuid"] = f["title"];
        if (f["parent_uuid"] != "")
            f["parent_uuid"] = titles.at(f["parent_uuid"]);
    }
    for (auto& item : doc["items"])
        for (auto& id : item["folders"])
            id = titles.at(id);
    return doc;
}

TEST(BitwardenJsonTest, PersonalExportConvertsEveryItemType) {
    auto r = runImporter({"bitwarden-json", kFixtures + "personal.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line and a line break";
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJson(kFixtures + "personal.expected.json"));
}

TEST(BitwardenJsonTest, OrganizationExportFilesItemsByTheirFirstCollection) {
    auto r = runImporter({"bitwarden-json", kFixtures + "organization.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJson(kFixtures + "organization.expected.json"));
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
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true);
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
