#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(MykiTest, PasswordExportWithTagsAndLanguage) {
    TempDir dir;
    std::string csv =
        kUtf8Bom +
        "nickname,url,username,password,URL,additionalInfo,twofaSecret,tags,status,Wachtwoord,tags\n"
        "Mail,https://m.example,alice,pw,https://other,\"info\nmore\",JBSW,Work:Email|Home,deleted,geheim,x\n"
        "Plain,,,,,,,a||b,Deleted,,\n"
        "Empty,,,,,,,,,,\n";
    auto doc =
        documentOf(runImporter({"myki-csv", "-ln", "de", "-ty", "password", dir.writeFile("myki.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"info\nmore","trashed":1,
        "fields":[{"value":"https://m.example","uid":"13"},{"value":"alice","uid":"10"},{"value":"pw","uid":"11"},
                  {"value":"https://other","type":"url","sensitive":false,"label":"Url"},
                  {"value":"JBSW","uid":"102"},
                  {"value":"geheim","type":"password","sensitive":true,"label":"Wachtwoord"},
                  {"value":"x","type":"text","sensitive":false,"label":"Tags(1)"}]})J"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Email", "Home"}));
    EXPECT_EQ(folderNamed(doc, "Email")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_FALSE(doc["items"][1].contains("trashed"));
    EXPECT_TRUE(doc["items"][2]["fields"].is_null());
    EXPECT_EQ(doc["items"][2]["folders"], json::array());
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["title"], "Mail");
}

TEST(MykiTest, CardExpiryIdCardsAndCardTypes) {
    TempDir dir;
    std::string cards =
        "nickname,cardNumber,exp_year,cvv,exp_month\nVisa,4111,2026,123,07\nNoYear,4222,,1,07\n";
    auto c = documentOf(runImporter({"myki-csv", "-ty", "paymentcard", dir.writeFile("c.csv", cards)}));
    EXPECT_EQ(c["items"][0]["fields"], json::parse(R"J([{"value":"4111","uid":"1"},{"value":"123","uid":"2"},
        {"value":"07/2026","uid":"4"}])J"));
    EXPECT_EQ(c["items"][1]["fields"],
              json::parse(R"J([{"value":"4222","uid":"1"},{"value":"1","uid":"2"}])J"));

    std::string ids = "nickname,idType,idNumber,idCountry,content\nPass,Passport,X1,NL,body\n";
    auto i = documentOf(runImporter({"myki-csv", "-ty", "idcard", dir.writeFile("i.csv", ids)}));
    EXPECT_EQ(i["items"][0]["template_type"], "misc.identity");
    EXPECT_EQ(i["items"][0]["note"], "body");
    EXPECT_EQ(i["items"][0]["fields"], json::parse(R"J([{"value":"Passport","uid":"","label":"Type"},
        {"value":"X1","uid":"2"},{"value":"NL","uid":"4"}])J"));

    auto wrong = documentOf(
        runImporter({"myki-csv", "-ty", "TwoFA", dir.writeFile("t.csv", "nickname,tags\na,T\nb,\n")}));
    EXPECT_EQ(wrong["items"], json::array());
    EXPECT_EQ(wrong["importLogs"]["failedItemCount"], 2);
    EXPECT_EQ(wrong["importLogs"]["itemMetaList"][1],
              json::parse(R"J({"success":false,"title":"b","itemNumber":2,"fields":""})J"));
    EXPECT_EQ(wrong["folders"].size(), 1u); // folders are still written

    auto none = documentOf(runImporter({"myki-csv", "/nonexistent.csv"}));
    EXPECT_EQ(none["message"], "Use: -ty password/paymentcard/securenote/twoFA/idcard/identity");
}

TEST(NordPassTest, MixedKindsFoldersAndJsonColumns) {
    TempDir dir;
    std::string csv =
        "name,url,additional_urls,username,password,note,cardholdername,cardnumber,cvc,expirydate,zipcode,"
        "folder,"
        "full_name,phone_number,email,address1,address2,city,country,state,type,custom_fields,pin\n"
        "Mail,https://m.example,\"[\"\"https://a\"\",\"\"\"\"]\",alice,pw,,,,,,,Work/"
        "Email,,555,,,,,,,password,"
        "\"[{\"\"label\"\":\"\"Secret\"\",\"\"value\"\":\"\"s\"\",\"\"type\"\":\"\"hidden\"\"},"
        "{\"\"label\"\":\"\"Plain\"\",\"\"value\"\":\"\"p\"\",\"\"type\"\":\"\"text\"\"}]\",\n"
        "Work,,,,,,,,,,,Work/Email,,,,,,,,,folder,,\n"
        "Visa,,not json,,,\"n\",Al,4111,123,12/27,,,,,,,,,,,credit_card,,1234\n"
        "Me,,,,,,,,,,1000,,,555,me@x.y,\"  Main 1  \",,Town,,,identity,\"[{\"\"label\"\":1}]\",\n"
        "Odd,,,,,,,,,,,,,,,,,,,,Password,,\n"
        "Home,,,,,,,,,,,,,,,  Road 2 ,,,,,identity,oops,\n";
    auto doc = documentOf(runImporter({"nordpass", dir.writeFile("nordpass.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail",
        "fields":[{"value":"https://m.example","type":"url","uid":"13","sensitive":false},
                  {"label":"Website","value":"https://a","type":"url"},{"label":"Website","value":"","type":"url"},
                  {"value":"alice","type":"username","uid":"10","sensitive":false},
                  {"value":"pw","type":"password","uid":"11","sensitive":true},
                  {"value":"555","type":"phone","uid":"14","sensitive":false},
                  {"label":"Secret","value":"s","type":"text","sensitive":1},
                  {"label":"Plain","value":"p","type":"text"}]})J"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Work/Email"});
    EXPECT_EQ(doc["folders"].size(), 1u);
    const auto& card = doc["items"][1];
    EXPECT_EQ(card["note"], "n");
    EXPECT_EQ(card["fields"][3],
              json::parse(R"J({"value":"12/27","type":"ccExpiry","uid":"4","sensitive":false})J"));
    EXPECT_EQ(card["fields"][4],
              json::parse(R"J({"value":"1234","type":"ccPin","label":"Pin","sensitive":true})J"));
    const auto& home = doc["items"][2];
    EXPECT_FALSE(home.contains("note"));
    EXPECT_EQ(home["fields"],
              json::parse(R"J([{"label":"Address","value":"Road 2\n","type":"multiline"}])J"));

    const auto& logs = doc["importLogs"]["itemMetaList"];
    ASSERT_EQ(logs.size(), 5u); // the folder record has no entry
    EXPECT_EQ(logs[1]["itemNumber"], 3);
    EXPECT_EQ(logs[2],
              json::parse(R"J({"success":false,"title":"Me","itemNumber":4,"fields":"custom_fields"})J"));
    EXPECT_EQ(logs[3], json::parse(R"J({"success":false,"title":"Odd","itemNumber":5,"fields":""})J"));
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 2);
}

} // namespace
