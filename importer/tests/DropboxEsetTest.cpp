#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(DropboxTest, RowsNameTheirOwnKind) {
    TempDir dir;
    std::string csv =
        "type,title,login,password,website,cardName,cardNumber,cardSecurityCode,cardExpirationDate,notes\r\n"
        "account,Mail, alice@example.com ,pw,https://mail.example,,,,,\"multi\r\nline, \"\"quoted\"\"\"\r\n"
        "account,Forum,bob,pw2,,,,,,\r\n"
        "card,,,,,My Visa,4.11111111111111E+15,123,12/27,\r\n"
        "card,Bare,,,,,1234 5678,,,\r\n"
        "note,Thoughts,,,,,,,,remember\r\n"
        "account,,,,,,,,,\r\n"
        "card,Nothing,,,,,,,,\r\n"
        ",Untyped,x,,,,,,,\r\n";
    auto r = runImporter({"dropbox", dir.writeFile("dropbox.csv", csv)});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_FALSE(doc.contains("importLogs"));
    ASSERT_EQ(doc["items"].size(), 5u);
    EXPECT_EQ(doc["items"][0], json::parse(R"({
        "template_type":"login.default","category":"login","title":"Mail","note":"multi\nline, \"quoted\"",
        "fields":[{"value":"alice@example.com","type":"email","uid":"12"},
                  {"value":"pw","type":"password","uid":"11"},
                  {"value":"https://mail.example","type":"url","uid":"13"}]})"));
    EXPECT_EQ(doc["items"][1]["fields"][0], json::parse(R"({"value":"bob","type":"username","uid":"10"})"));
    EXPECT_EQ(doc["items"][2], json::parse(R"({
        "template_type":"creditcard.default","category":"creditcard","title":"My Visa","note":"",
        "fields":[{"value":"4111111111111110","type":"ccNumber","uid":"1"},
                  {"value":"123","type":"ccCvc","uid":"2"},
                  {"value":"12/27","type":"ccExpiry","uid":"4"}]})"));
    EXPECT_EQ(doc["items"][3]["fields"][0]["value"], "1234 5678");
    EXPECT_EQ(doc["items"][4]["template_type"], "misc.default");
    EXPECT_TRUE(doc["items"][4]["fields"].is_null());
}

TEST(DropboxTest, MissingColumnsAndEmptyFiles) {
    TempDir dir;
    auto doc = documentOf(runImporter({"dropbox", dir.writeFile("short.csv", "type,title\naccount,Solo\n")}));
    EXPECT_TRUE(doc["items"][0]["note"].is_null());
    EXPECT_EQ(doc["items"][0]["title"], "Solo");
    for (const char* content : {"", "\r\r\r"}) {
        auto r = documentOf(runImporter({"dropbox", dir.writeFile("e.csv", content)}));
        EXPECT_EQ(r["message"], "file is empty");
        EXPECT_EQ(r["details"], "file is empty");
    }
}

TEST(DropboxTest, CardNumbersInExponentForm) {
    TempDir dir;
    std::string csv =
        "type,title,cardNumber\n"
        "card,a,4.5E+1\ncard,b,2.5e0\ncard,c,3.5E0\ncard,d,5.49999999999999E+15\ncard,e,12e\ncard,f,0x1e3\n";
    auto doc = documentOf(runImporter({"dropbox", dir.writeFile("n.csv", csv)}));
    std::vector<std::string> got;
    for (const auto& item : doc["items"])
        got.push_back(item["fields"][0]["value"]);
    EXPECT_EQ(got, (std::vector<std::string>{"45", "2", "4", "5499999999999990", "12e", "0x1e3"}));
}

TEST(EsetTest, AccountsCardsIdentitiesAndNotes) {
    TempDir dir;
    std::string csv =
        "modelType,modelVersion,favorite,title,username,password,url,name,number,securityCode,cardName,"
        "expirationDateMonth,expirationDateYear,street,street2,phoneNumber,notes,text\n"
        "Account,1,TRUE,Mail,alice,pw,https://m.example,,,,,,,,,,\"n1\nn2\",\n"
        "CreditCard,1,yes,,,,,Alice A,4111,321,Visa,05,2027,,,,,\n"
        "CreditCard,1,false,C2,,,,,,,,-,2027,,,,,\n"
        "CreditCard,1,false,C3,,,,,,,,-,-,,,,,\n"
        "Identity,1,false,Me,,,,,,,,,,Main St 1,Apt 2,555,,\n"
        "Note,1,false,Diary,,,,,,,,,,,,,ignored,the text\n"
        "Password,1,false,Odd,,,,,,,,,,,,,,\n";
    auto r = runImporter({"eset", dir.writeFile("eset.csv", utf16WithBom(csv))});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 7u);
    const auto& account = doc["items"][0];
    EXPECT_EQ(account["favorite"], 1);
    EXPECT_EQ(account["note"], "n1\nn2");
    EXPECT_EQ(account["fields"].size(), 7u); // every non-fixed column, also the empty card ones
    EXPECT_EQ(account["fields"][0], json::parse(R"({"value":"alice","type":"username","uid":"10"})"));
    EXPECT_EQ(account["fields"][3], json::parse(R"({"value":"","type":"ccName","label":"name"})"));
    const auto& card = doc["items"][1];
    EXPECT_EQ(card["title"], "Visa");
    EXPECT_EQ(card["favorite"], 0);
    EXPECT_EQ(card["fields"][3], json::parse(R"({"value":"Alice A","type":"ccName","uid":"0"})"));
    EXPECT_EQ(card["fields"].back(), json::parse(R"({"value":"05/2027","uid":"4","type":"ccExpiry"})"));
    EXPECT_EQ(doc["items"][2]["fields"].back()["value"], "2027");
    EXPECT_NE(doc["items"][3]["fields"].back()["type"], "ccExpiry");
    EXPECT_EQ(doc["items"][4]["fields"].back(),
              json::parse(R"({"value":"Main St 1 Apt 2","uid":"143","type":"text"})"));
    EXPECT_EQ(doc["items"][4]["template_type"], "identity.default");
    EXPECT_EQ(doc["items"][5]["note"], "the text");
    EXPECT_EQ(doc["items"][6]["template_type"], "misc.default");
    EXPECT_EQ(doc["items"][6]["category"], "misc");
}

TEST(EsetTest, MissingRequiredColumnsEndTheImport) {
    TempDir dir;
    auto noKind = documentOf(runImporter({"eset", dir.writeFile("a.csv", "favorite,title\ntrue,x\n")}));
    EXPECT_EQ(noKind["error"], true);
    auto noFavorite = documentOf(runImporter({"eset", dir.writeFile("b.csv", "modelType,title\nNote,x\n")}));
    EXPECT_EQ(noFavorite["error"], true);
    auto blank = documentOf(runImporter({"eset", dir.writeFile("c.csv", "\n\n")}));
    EXPECT_EQ(blank, json::parse(R"({"error":false,"folders":[],"items":[]})"));
    auto noNotes = documentOf(
        runImporter({"eset", dir.writeFile("d.csv", "modelType,favorite,title\nAccount,true,x\n")}));
    EXPECT_TRUE(noNotes["items"][0]["note"].is_null());
}

} // namespace
