#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/passwordboss/";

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

// Custom fields, merged names and phone numbers, tags shared between items and listed twice,
// values of every kind, and records that fail alone.
TEST(PasswordBossTest, ExportWithCustomFieldsAndTags) {
    auto r = runImporter({"passwordboss", kFixtures + "export.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJson(kFixtures + "export.expected.json"));
}

TEST(PasswordBossTest, EmptyItemListGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"passwordboss", dir.writeFile("export.json", R"({"items": []})")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        R"({"error":false,"folders":[],"importLogs":{"failedItemCount":0,"itemMetaList":null},"items":[]})"
        "\n");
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
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
} // namespace Ovelin::test
