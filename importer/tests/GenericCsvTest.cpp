#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(GenericCsvTest, LoginsWithTagsAsFolders) {
    TempDir dir;
    std::string csv =
        kUtf8Bom + "Title,Username,Password,URL,Email,E-mail,*Secret Answer,Note,Tags\n"
                   "Bank,alice,pw,https://bank.example,a@x.y,b@x.y,blue,\"call\nthem\",Work:Projects|Home\n"
                   "Other,,,,,,,,\n";
    auto r = runImporter({"generic-csv", dir.writeFile("g.csv", csv), "-ty", "login"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Bank","note":"call\nthem",
        "fields":[{"value":"alice","type":"username","uid":"10","sensitive":false},
                  {"value":"pw","type":"password","uid":"11","sensitive":true},
                  {"value":"https://bank.example","type":"url","uid":"13","sensitive":false},
                  {"value":"a@x.y","type":"email","uid":"12","sensitive":false},
                  {"value":"b@x.y","type":"email","label":"E-mail","sensitive":false},
                  {"value":"blue","type":"text","label":"Secret Answer","sensitive":true}]})"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Projects", "Home"}));
    EXPECT_EQ(folderNamed(doc, "Projects")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);
    // An empty Tags cell files the item into the folder with the empty name.
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), std::vector<std::string>{""});
    EXPECT_TRUE(doc["items"][1]["fields"].is_null());
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["title"], "");
}

TEST(GenericCsvTest, CardsTranslationsAndCardTypes) {
    TempDir dir;
    std::string path =
        dir.writeFile("cards.csv", "title,Number,CREDITLIMIT,TITLE,Wachtwoord\nVisa,4111,500,upper,geheim\n");
    auto cards = documentOf(runImporter({"generic-csv", "-ty", "creditcard", path}));
    EXPECT_EQ(cards["items"][0]["template_type"], "creditcard.default");
    EXPECT_EQ(cards["items"][0]["title"], "Visa");
    EXPECT_EQ(cards["items"][0]["fields"][0],
              json::parse(R"({"value":"4111","type":"ccNumber","uid":"1","sensitive":false})"));
    EXPECT_EQ(cards["items"][0]["fields"][1]["uid"], "10");
    EXPECT_EQ(cards["items"][0]["fields"][2]["label"], "TITLE"); // not excluded
    EXPECT_EQ(cards["importLogs"]["itemMetaList"][0]["title"], "Visa");

    auto de = documentOf(runImporter({"generic-csv", "-ln", "de", "-ty", "login", path}));
    EXPECT_EQ(
        de["items"][0]["fields"][3],
        json::parse(
            R"({"value":"geheim","type":"password","uid":"11","label":"Wachtwoord","sensitive":true})"));
    auto nl = documentOf(runImporter({"generic-csv", "-ln", "nl", "-ty", "login", path}));
    EXPECT_EQ(nl["items"][0]["fields"][3],
              json::parse(R"({"value":"geheim","type":"text","label":"Wachtwoord","sensitive":false})"));

    auto wrong = documentOf(
        runImporter({"generic-csv", "-ty", "card", dir.writeFile("two.csv", "title,x\na,1\nb,2\n")}));
    EXPECT_EQ(wrong["items"], json::array());
    EXPECT_EQ(wrong["importLogs"]["failedItemCount"], 2);
    EXPECT_EQ(wrong["importLogs"]["itemMetaList"][1],
              json::parse(R"({"success":false,"title":"b","itemNumber":2,"fields":""})"));
}

TEST(GenericCsvTest, MissingCardTypeFailsBeforeTheFileIsOpened) {
    auto r = runImporter({"generic-csv", "/nonexistent/file.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"details\":\"Use: -ty login/creditcard/note/other\",\"error\":true,\"folders\":[],"
                     "\"items\":[],\"message\":\"Use: -ty login/creditcard/note/other\"}\n\n");
}

} // namespace
