#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/splashid/";

std::vector<std::string> folderTitles(const json& doc) {
    std::vector<std::string> titles;
    for (const auto& f : doc["folders"]) {
        titles.push_back(f["title"]);
        EXPECT_EQ(f["parent_uuid"], "");
    }
    return titles;
}

TEST(SplashIdTest, OldLayoutExport) {
    auto r = runImporter({"splashid", kFixtures + "old_format.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "old_format.expected.json"));
    EXPECT_EQ(folderTitles(doc), (std::vector<std::string>{"Personal", "Finance", "Short"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Personal"}));
    EXPECT_EQ(doc["items"][3]["folders"], json::array()); // empty last cell
    // The header line is not counted; a record of two cells fails alone.
    const auto& meta = doc["importLogs"]["itemMetaList"];
    EXPECT_EQ(meta[0], json::parse(R"({"itemNumber":1,"success":true,"title":"Mail"})"));
    EXPECT_EQ(meta[5], json::parse(R"({"fields":"","itemNumber":6,"success":false,"title":"Short"})"));
}

TEST(SplashIdTest, NewLayoutExport) {
    auto r = runImporter({"splashid", kFixtures + "new_format.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    // Among others: a template field without a kind cell is kept and is not sensitive.
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "new_format.expected.json"));
    EXPECT_EQ(folderTitles(doc), (std::vector<std::string>{"Personal", "Work", "Finance", "Nowhere"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Personal", "Work"}));
    // The log title is the record type; a label without a field and a record of three cells fail.
    const auto& meta = doc["importLogs"]["itemMetaList"];
    ASSERT_EQ(meta.size(), 6u);
    EXPECT_EQ(meta[0], json::parse(R"({"itemNumber":1,"success":true,"title":"Web Logins"})"));
    EXPECT_EQ(meta[3], json::parse(R"({"fields":"","itemNumber":4,"success":false,"title":"Web Logins"})"));
    EXPECT_EQ(meta[4]["success"], false);
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 2);
}

TEST(SplashIdTest, LayoutDetectionFromTheFirstRecord) {
    TempDir dir;
    const std::string second = "Web Logins,Mail,alice,x,note,Home\n";
    struct Case {
        std::string name;
        std::string first;
        bool newLayout;
    } cases[] = {
        {"new layout", "1,Web Logins,Mail,True,FALSE,alice,|,Username,|,Text:false,|,|,|\n", true},
        {"five cells", "1,Web Logins,Mail,true,false\n", false},
        {"fourth cell no boolean", "1,Web Logins,Mail,yes,false,alice,|,Username,|,Text:false,|,|,|\n",
         false},
        {"four separators", "1,Web Logins,Mail,true,false,alice,|,Username,|,Text:false,|,|\n", false},
        {"six separators", "1,Web Logins,Mail,true,false,alice,|,Username,|,Text:false,|,|,|,|\n", false},
        {"uneven sections", "1,Web Logins,Mail,true,false,alice,|,Username,User ID,|,Text:false,|,|,|\n",
         false},
    };
    for (const auto& c : cases) {
        auto doc = documentOf(runImporter({"splashid", dir.writeFile("s.csv", c.first + second)}));
        ASSERT_EQ(doc["error"], false) << c.name;
        const auto& meta = doc["importLogs"]["itemMetaList"];
        if (c.newLayout) {
            // Both records are items; the second, read in the new layout, is too short.
            ASSERT_EQ(meta.size(), 2u) << c.name;
            EXPECT_EQ(doc["items"][0]["fields"],
                      json::parse(R"([{"sensitive":false,"uid":"10","value":"alice"}])"));
            EXPECT_EQ(doc["items"][0]["favorite"], true);
        } else {
            // The first record is a header line and dropped.
            ASSERT_EQ(meta.size(), 1u) << c.name;
            EXPECT_EQ(meta[0]["title"], "Mail") << c.name;
            EXPECT_EQ(doc["items"][0]["fields"][0]["label"], "Field(1)") << c.name;
        }
    }
}

TEST(SplashIdTest, EmptyAndBrokenFiles) {
    TempDir dir;
    for (const std::string& content : {std::string(), std::string("Type,Field 1,Notes,Category\n")}) {
        auto doc = documentOf(runImporter({"splashid", dir.writeFile("e.csv", content)}));
        EXPECT_EQ(doc["error"], false);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
        EXPECT_EQ(doc["importLogs"]["failedItemCount"], 0);
    }
    // A record of one cell, and a quote in an unquoted cell, end the import.
    for (const std::string& content : {std::string("Header\nWeb Logins,Mail,a,x,n,Home\nlonely\n"),
                                       std::string("Header\nWeb Logins,Ma\"il,a,x,n,Home\n")}) {
        auto r = runImporter({"splashid", dir.writeFile("b.csv", content)});
        EXPECT_EQ(r.status, 0);
        auto doc = documentOf(r);
        EXPECT_EQ(doc["error"], true) << content;
    }
}

} // namespace
