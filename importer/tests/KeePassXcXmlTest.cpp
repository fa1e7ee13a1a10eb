#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(KeePassXcXmlTest, ConvertsEntriesGroupsTimesAndAttachments) {
    auto r = runImporter({"keepassx-xml", fixturePath("keepassxxml/export.xml")});
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    ASSERT_EQ(doc["items"].size(), 2u);

    const json& shop = doc["items"][0];
    EXPECT_EQ(withoutFolders(shop), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Shop","note":"bring coupons",
        "createdAt":1577934245,"updated_at":1622534400,
        "fields":[
          {"value":"alice","type":"username","uid":"10","sensitive":false},
          {"value":"pa<ss","type":"password","uid":"11","sensitive":true},
          {"value":"alice@example.com","type":"email","uid":"12","sensitive":false},
          {"value":"otpauth://totp/x?secret=JBSWY3DP","type":"totp","uid":"102","sensitive":true},
          {"value":"legacy","type":"totp","label":"Otp","sensitive":false},
          {"value":"kept","type":"note","label":"My Secret Note","sensitive":false}],
        "attachments":[
          {"name":"receipt.txt","format":"base64","compressed":false,"data":"aGVsbG8gYXR0YWNobWVudAo=",
           "kind":"text/plain"},
          {"name":"terms.pdf","format":"base64","compressed":false,
           "data":"JVBERi0xLjQKJSBwbGFpbiBwb29sIGVudHJ5Cg==","kind":"application/pdf"}]})"));
    EXPECT_EQ(folderTitlesOf(doc, shop), std::vector<std::string>{"Root"});

    // Times written as base64 seconds since year 1.
    const json& web = doc["items"][1];
    EXPECT_EQ(web["title"], "No title");
    EXPECT_EQ(web["createdAt"], 0);
    EXPECT_EQ(web["updated_at"], 1577934245);

    EXPECT_EQ(doc["importLogs"], json::parse(R"({"failedItemCount":1,"itemMetaList":[
        {"success":true,"title":"Shop","itemNumber":1},
        {"success":true,"title":"No title","itemNumber":2},
        {"success":false,"title":"Broken time","itemNumber":3,"fields":""}]})"));

    // Folders by name: the two groups called Web are one folder listed twice.
    ASSERT_EQ(doc["folders"].size(), 4u);
    std::vector<std::string> titles;
    for (const auto& f : doc["folders"]) {
        titles.push_back(f["title"]);
        EXPECT_FALSE(f.contains("folder_path"));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Root", "Web", "Archive", "Web"}));
    EXPECT_EQ(doc["folders"][0]["parent_uuid"], "");
    EXPECT_EQ(doc["folders"][1]["parent_uuid"], doc["folders"][0]["uuid"]);
    EXPECT_EQ(doc["folders"][3]["parent_uuid"], doc["folders"][2]["uuid"]);
    EXPECT_EQ(doc["folders"][1]["uuid"], doc["folders"][3]["uuid"]);
}

TEST(KeePassXcXmlTest, UnreadablePoolOrFileFailsTheRun) {
    TempDir dir;
    auto entry =
        std::string("<Root><Group><Name>G</Name><Entry><Times><CreationTime>2020-01-02T03:04:05Z"
                    "</CreationTime><LastModificationTime>2020-01-02T03:04:05Z</LastModificationTime>"
                    "</Times><String><Key>Title</Key><Value>T</Value></String><History/></Entry>"
                    "</Group></Root></KeePassFile>");
    std::string deepGroups;
    for (int i = 0; i < 5000; ++i) {
        deepGroups += "<Group>";
    }
    const struct {
        const char* what;
        std::string xml;
        std::string message;
    } cases[] = {
        {"pool not base64",
         "<KeePassFile><Meta><Binaries><Binary ID=\"0\">@@@@</Binary></Binaries></Meta>" + entry, ""},
        {"pool not gzip",
         "<KeePassFile><Meta><Binaries><Binary ID=\"0\" Compressed=\"True\">bm90IGd6aXA=</Binary></Binaries>"
         "</Meta>" +
             entry,
         ""},
        {"pool without ID",
         "<KeePassFile><Meta><Binaries><Binary>bm90IGd6aXA=</Binary></Binaries></Meta>" + entry, ""},
        {"no Meta", "<KeePassFile>" + entry, "Invalid file format"},
        {"deep nesting", deepGroups, "Invalid file format"},
    };
    for (const auto& c : cases) {
        auto r = runImporter({"keepassx-xml", dir.writeFile("in.xml", c.xml)});
        EXPECT_EQ(r.status, 0) << c.what;
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true) << c.what;
        EXPECT_EQ(doc["items"], json::array()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(doc["message"], c.message) << c.what;
        }
    }
}

} // namespace
