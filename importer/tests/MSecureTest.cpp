#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/msecure/";

std::vector<json> metaList(const json& doc) {
    return doc["importLogs"]["itemMetaList"].get<std::vector<json>>();
}

TEST(MSecureTest, VersionSixExport) {
    auto r = runImporter({"msecure", kFixtures + "new_format.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "new_format.expected.json"));

    // Tags are folders, trimmed, empty ones left out; the banner is no item, so numbering starts at 2.
    EXPECT_EQ(titlesOfFolders(doc), (std::vector<std::string>{"Home", "Work", "Finance"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_FALSE(doc["items"][2].contains("folders")); // empty tags

    auto meta = metaList(doc);
    ASSERT_EQ(meta.size(), 11u);
    EXPECT_EQ(meta[0], json::parse(R"({"itemNumber":2,"success":true,"title":"Mail"})"));
    // A record of two cells, and one whose note has a quoting fault, fail alone.
    EXPECT_EQ(meta[6], json::parse(R"({"fields":"","itemNumber":8,"success":false,"title":"Two fields"})"));
    EXPECT_EQ(meta[10], json::parse(R"({"fields":"","itemNumber":12,"success":false,"title":"Broken"})"));
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 2);
}

TEST(MSecureTest, OldExport) {
    auto r = runImporter({"msecure", kFixtures + "old_format.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "old_format.expected.json"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Personal"}));
    EXPECT_FALSE(doc["items"][3].contains("folders")); // empty group
    EXPECT_EQ(doc["folders"].size(), 3u);

    auto meta = metaList(doc);
    ASSERT_EQ(meta.size(), 8u);
    EXPECT_EQ(meta[0], json::parse(R"({"itemNumber":1,"success":true,"title":"Mail"})"));
    // Records with a quoting fault are failed items, not items made of the cells before the fault.
    EXPECT_EQ(meta[5], json::parse(R"({"fields":"","itemNumber":6,"success":false,"title":"Half"})"));
    EXPECT_EQ(meta[6], json::parse(R"({"fields":"","itemNumber":7,"success":false,"title":""})"));
    EXPECT_EQ(meta[7]["title"], "Forum");
}

TEST(MSecureTest, FormatAndBannerDetection) {
    TempDir dir;
    const std::string row = "T|1,Login,,,Username|0|u\n";
    struct Case {
        std::string name;
        std::string file;
        std::size_t items;
        std::int64_t firstNumber; // -1: no log entry
        bool newFormat;           // new-format items carry uid fields
    } cases[] = {
        {"empty file", "", 0, -1, true},
        {"banner only", "mSecure Export File\n", 0, -1, false},
        {"old without banner", "Personal,Login,Mail,,alice\n", 1, 0, false},
        {"four new rows and a plain fifth", row + row + row + row + "Plain,Login,Mail,,alice\n", 5, 0, false},
        {"plain sixth row", row + row + row + row + row + "Plain,Login,Mail,,alice\n", 6, 1, true},
    };
    for (const auto& c : cases) {
        auto doc = documentOf(runImporter({"msecure", dir.writeFile("m.csv", c.file)}));
        ASSERT_EQ(doc["error"], false) << c.name;
        EXPECT_EQ(doc["items"].size(), c.items) << c.name;
        if (c.firstNumber < 0) {
            EXPECT_TRUE(doc["importLogs"]["itemMetaList"].is_null()) << c.name;
            continue;
        }
        EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["itemNumber"], c.firstNumber) << c.name;
        if (c.newFormat) {
            EXPECT_EQ(doc["items"][0]["fields"][0]["uid"], "10") << c.name;
        } else {
            EXPECT_EQ(doc["items"][0]["fields"][0]["label"], "Field(1)") << c.name;
        }
    }

    // Behind a UTF-8 mark the banner is an ordinary record; a banner of one cell then fails the import.
    auto bom = runImporter({"msecure", dir.writeFile("b.csv", kUtf8Bom + "mSecure6 Export\n" + row)});
    EXPECT_EQ(bom.status, 0);
    EXPECT_EQ(documentOf(bom)["error"], true);
    auto missing = documentOf(runImporter({"msecure", (dir.path() / "none.csv").string()}));
    EXPECT_EQ(missing["error"], true);
    EXPECT_EQ(missing["details"]["Op"], "open");
}

} // namespace
