#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/zohocsv/";
const std::string kHeader =
    "Password Name,Description,Password URL,SecretData,Notes,CustomData,Tags,Classification,Favorite,TOTP\n";

// Every secret type, Windows and old Mac line ends inside cells, and three faulty records.
TEST(ZohoCsvTest, ExportWithEverySecretType) {
    auto r = runImporter({"zoho-csv", kFixtures + "export.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "export.expected.json"));

    EXPECT_EQ(titlesOfFolders(doc), (std::vector<std::string>{"Work", "Home", "Finance"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Work", "Home", "Work"}));
    EXPECT_EQ(doc["items"][2]["folders"], json::array());

    const auto& meta = doc["importLogs"]["itemMetaList"];
    ASSERT_EQ(meta.size(), 15u);
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 3);
    EXPECT_EQ(meta[10], json::parse(R"({"fields":"","itemNumber":11,"success":false,"title":"No type"})"));
    EXPECT_EQ(meta[11],
              json::parse(R"({"fields":"stray text","itemNumber":12,"success":false,"title":"Bad line"})"));
    // A record with a quoting fault is a failed item; the record after it is read as usual.
    EXPECT_EQ(meta[13], json::parse(R"({"fields":"","itemNumber":14,"success":false,"title":"Broken"})"));
    EXPECT_EQ(meta[14]["success"], true);
}

TEST(ZohoCsvTest, FilesWithoutRecordsOrWithShortRecords) {
    TempDir dir;
    for (const std::string& content : {std::string(), kHeader}) {
        auto doc = documentOf(runImporter({"zoho-csv", dir.writeFile("h.csv", content)}));
        EXPECT_EQ(doc["error"], false);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_TRUE(doc["importLogs"]["itemMetaList"].is_null());
        EXPECT_EQ(doc["folders"], json::array());
    }
    // A record of six cells anywhere ends the import before any item is built.
    std::string good = "A,,,SecretType:Unix,,,,,,\n";
    auto r =
        runImporter({"zoho-csv", dir.writeFile("s.csv", kHeader + good + "B,,,SecretType:Unix,,\n" + good)});
    EXPECT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(doc["error"], true);
    EXPECT_EQ(doc["items"], json::array());

    auto missing = documentOf(runImporter({"zoho-csv", (dir.path() / "none.csv").string()}));
    EXPECT_EQ(missing["error"], true);
}

} // namespace
