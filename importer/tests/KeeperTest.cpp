#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(KeeperTest, RecordsByPositionWithCustomPairs) {
    TempDir dir;
    std::string csv = kUtf8Bom +
                      "Work,Mail,alice,pw,https://m.example,\"note\nline\",,TFC:Keeper,otpauth://a,TOTP,JBSW,"
                      "Security Question & Answer,Pet? Rex\n"
                      "work,Five,,,u\n"
                      ",NoFolder,bob,,,,,Username,later,Password,replaced,Extra\n"
                      "Work,BadQA,,,,,,Security Question & Answer,no question mark\n";
    auto r = runImporter({"keeper", dir.writeFile("keeper.csv", csv)});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"note\nline",
        "fields":[{"value":"alice","type":"username","uid":"10","sensitive":false},
                  {"value":"pw","type":"password","uid":"11","sensitive":true},
                  {"value":"https://m.example","type":"url","uid":"13","sensitive":false},
                  {"value":"otpauth://a","type":"totp","uid":"102","sensitive":false},
                  {"value":"JBSW","type":"totp","label":"TOTP","sensitive":false},
                  {"value":"Pet","type":"text","uid":"15"},
                  {"value":" Rex","type":"text","uid":"16","sensitive":true}]})J"));
    // Folder names are exact: "Work" and "work" are two top folders; the BOM is not part of a name.
    ASSERT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Work"});
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), std::vector<std::string>{"work"});
    EXPECT_EQ(doc["items"][1]["note"], "");
    EXPECT_EQ(doc["items"][1]["fields"],
              json::parse(R"J([{"value":"u","type":"url","uid":"13","sensitive":false}])J"));
    // Pairs fill labels already there; a record of 12 fields has no pair at 11.
    EXPECT_EQ(doc["items"][2]["folders"], json::array());
    EXPECT_EQ(doc["items"][2]["fields"], json::parse(R"J([
        {"value":"later","type":"username","uid":"10","sensitive":false},
        {"value":"replaced","type":"password","uid":"11","sensitive":true}])J"));
    EXPECT_EQ(
        doc["importLogs"]["itemMetaList"][3],
        json::parse(
            R"J({"success":false,"title":"BadQA","itemNumber":4,"fields":"Security Question & Answer"})J"));
}

TEST(KeeperTest, RecordWithQuotingFaultIsReportedNotHalfImported) {
    TempDir dir;
    std::string csv = "Work,Good,alice,pw,https://a.example,,\n"
                      "Work,Broken,bob,\"pw\"x,https://b.example,,\n"
                      "Work,After,carol,pw3,https://c.example,,\n";
    auto doc = documentOf(runImporter({"keeper", dir.writeFile("k.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][1]["title"], "After");
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 1);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][1],
              json::parse(R"J({"success":false,"title":"Broken","itemNumber":2,"fields":""})J"));
}

TEST(KeeperTest, WholeImportFailures) {
    TempDir dir;
    for (const std::string& content : {std::string("ab"), std::string("Work\n")}) {
        auto doc = documentOf(runImporter({"keeper", dir.writeFile("f.csv", content)}));
        EXPECT_EQ(doc["error"], true) << content;
        EXPECT_EQ(doc["items"], json::array());
    }
    auto shortRecord = documentOf(runImporter({"keeper", dir.writeFile("s.csv", "Work,T,u,p\n")}));
    EXPECT_EQ(shortRecord["items"], json::array());
    EXPECT_EQ(shortRecord["importLogs"]["itemMetaList"][0]["success"], false); // fewer than 5 fields
}

} // namespace
