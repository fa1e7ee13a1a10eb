#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(RoboformCsvTest, LoginsNotesExtraFieldsAndFolders) {
    TempDir dir;
    std::string csv = kUtf8Bom +
                      "Name,Url,MatchUrl,Login,Pwd,Note,Folder,RfFieldsV2\n"
                      "Mail,https://m.example,,alice,pw,\"n\nn\",Work/Email,\"Phone$,,,txt, 555 \","
                      "\"Login$,,,txt,again\",\"E-mail$,,,pwd,a@b.c\",\"LoginTip$,,,txt,hint\",nomarker,"
                      "\"TOTP KEY$,,,txt,JBSW\",\"Blank$,,,txt,   \"\n"
                      "Memo,,,bob,pw2,text,Work/,,\n"
                      "Bad,https://b.example,,,,,/,\",,,txt,value\"\n";
    auto doc = documentOf(runImporter({"roboform-csv", dir.writeFile("RoboForm.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"n\nn",
        "fields":[{"value":"https://m.example","uid":"13"},{"value":"alice","uid":"10"},{"value":"pw","uid":"11"},
                  {"value":"555","uid":"14"},
                  {"value":"again","label":"Login","type":"username","sensitive":false},
                  {"value":"a@b.c","label":"E-Mail","type":"email","sensitive":false},
                  {"value":"hint","label":"Logintip","type":"text","sensitive":false},
                  {"value":"JBSW","uid":"102"}]})J"));
    EXPECT_EQ(doc["items"][1]["template_type"], "note.default");
    EXPECT_EQ(doc["items"][1]["fields"],
              json::parse(R"J([{"value":"bob","uid":"10"},{"value":"pw2","uid":"11"}])J"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Email"});
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), std::vector<std::string>{"Work"});
    EXPECT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][2],
              json::parse(R"J({"success":false,"title":"Bad","itemNumber":3,"fields":"Url"})J"));
}

TEST(RoboformCsvTest, QuotingFaultFailsOnlyThatRecord) {
    TempDir dir;
    std::string csv = "Name,Url,MatchUrl,Login,Pwd,Note,Folder\n"
                      "One,https://1.example,,a,p,,\n"
                      "Two,https://2.example,,b,\"p\"q,,\n"
                      "Three,https://3.example,,c,p,,,extra$,,,txt,v\n";
    auto doc = documentOf(runImporter({"roboform-csv", dir.writeFile("r.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][1]["title"], "Three");
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][1],
              json::parse(R"J({"success":false,"title":"Two","itemNumber":2,"fields":""})J"));
}

TEST(RoboformCsvTest, FilesTooShortOrWithShortRecords) {
    TempDir dir;
    auto twoBytes = documentOf(runImporter({"roboform-csv", dir.writeFile("a.csv", "ab")}));
    EXPECT_EQ(twoBytes["error"], true);
    auto bomOnly = documentOf(runImporter({"roboform-csv", dir.writeFile("b.csv", kUtf8Bom)}));
    EXPECT_EQ(bomOnly["importLogs"]["itemMetaList"], nullptr);
    auto shortRecord =
        documentOf(runImporter({"roboform-csv", dir.writeFile("c.csv", "h\nA,u,,l,p,n,f\nB,u,,l,p,n\n")}));
    EXPECT_EQ(shortRecord["error"], true);
    EXPECT_EQ(shortRecord["items"], json::array());
}

TEST(NortonTest, SectionsOfDifferentKinds) {
    TempDir dir;
    std::string csv = "Norton Password Manager export\n"
                      "version,1\n"
                      "Item Type,Site Name,User Name,Password,Login URL,Notes,Favorite,type,Secure\n"
                      "login,Mail,alice,pw,https://m.example,,true,,\n"
                      "login,Skipped,,,,,,folder,\n"
                      "login,Blank, ,pw2,,n,TRUE,,,extra cell\n"
                      "Item Type,Address Title,Salutation,First Name,Middle Name,Last Name,DOB Day,DOB "
                      "Month,DOB Year,Street,Notes\n"
                      "address,Home,Dr.,Ann,,Lee,5,7,1990,Main 1,\n"
                      "address,NoSalutation,,Bo,,Kim,,,,,\n"
                      "Item Type,Card Name,Card Number,Expiry Month,Expiry Year,Card Comments,Information\n"
                      "creditCard,Visa,4111,7,2027,comment,info\n"
                      "creditCard,Amex,3782, ,2027,,info\n"
                      "vehicle,Car,1,2,3,,\n";
    auto doc = documentOf(runImporter({"norton-password-manager", dir.writeFile("norton.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 6u);
    EXPECT_EQ(doc["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"","favorite":1,
        "fields":[{"value":"alice","uid":"10"},{"value":"pw","uid":"11"},
                  {"value":"https://m.example","uid":"13","type":"url","sensitive":false}]})J"));
    EXPECT_EQ(doc["items"][1]["favorite"], 0);
    EXPECT_EQ(doc["items"][1]["fields"], json::parse(R"J([{"value":"pw2","uid":"11"}])J"));
    EXPECT_EQ(doc["items"][2], json::parse(R"J({
        "template_type":"misc.address","category":"misc","title":"Home","note":"","favorite":0,
        "fields":[{"value":"Dr. Ann  Lee","uid":"0","type":"text","sensitive":false},
                  {"value":"5/7/1990","label":"Birth date","type":"date","sensitive":false},
                  {"value":"Main 1","uid":"2"}]})J"));
    EXPECT_EQ(doc["items"][3]["fields"],
              json::parse(R"J([{"value":" Bo  Kim","uid":"0","type":"text","sensitive":false}])J"));
    EXPECT_EQ(doc["items"][4]["note"], "comment");
    EXPECT_EQ(doc["items"][4]["fields"],
              json::parse(R"J([{"value":"4111","uid":"1"},{"value":"07/2027","uid":"4"}])J"));
    EXPECT_EQ(doc["items"][5]["note"], "info");
    EXPECT_EQ(doc["items"][5]["fields"], json::parse(R"J([{"value":"3782","uid":"1"}])J"));

    const auto& logs = doc["importLogs"]["itemMetaList"];
    ASSERT_EQ(logs.size(), 7u);
    EXPECT_EQ(logs[1]["itemNumber"], 3); // the folder row keeps its number
    EXPECT_EQ(logs[6], json::parse(R"J({"success":false,"title":"","itemNumber":8,"fields":""})J"));
    EXPECT_EQ(doc["folders"], json::array());
}

TEST(NortonTest, ShortFilesAndRecordErrors) {
    TempDir dir;
    auto empty = documentOf(runImporter({"norton-password-manager", dir.writeFile("e.csv", "")}));
    EXPECT_EQ(empty["items"], json::array());
    EXPECT_EQ(empty["error"], false);
    auto bad = documentOf(runImporter(
        {"norton-password-manager", dir.writeFile("b.csv", "a\nb\nItem Type,x\nlogin,\"y\"z\n")}));
    EXPECT_EQ(bad["error"], true);
    EXPECT_EQ(bad["details"]["Line"], 4);
}

} // namespace
