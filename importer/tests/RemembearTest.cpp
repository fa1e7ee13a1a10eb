#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(RemembearTest, LoginsCardsNotesAndFailedTypes) {
    TempDir dir;
    std::string csv =
        "type,name,website,username,password,Website,notes,dateCreated,dateUpdated,trash,hint,"
        "cardholder,number,Expiry date,expiryMonth,expiryYear,password\n"
        " LoginItem "
        ",Mail,https://m.example,alice,pw,https://w.example,\"a\nb\",1999,-1999,True,hint,,,,,,second\n"
        "CreditCardItem,Visa,,,,,,999,x,yes,,Alice,4111,01/30,5,2027,\n"
        "loginitem,Bad,,,,,,,,,,,,,,,\n"
        "NoteItem,Memo,,,,,text,,,false,,,,,11,,\n";
    auto r = runImporter({"remembear", dir.writeFile("remembear.csv", csv)});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(doc["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"a\nb",
        "createdAt":1,"updated_at":-1,"trashed":1,
        "fields":[{"value":"https://m.example","uid":"13"},{"value":"alice","uid":"10"},{"value":"pw","uid":"11"},
                  {"value":"https://w.example","type":"url","sensitive":false,"label":"Website"},
                  {"value":"second","type":"password","sensitive":true,"label":"Password(1)"}]})J"));
    const auto& card = doc["items"][1];
    EXPECT_EQ(card["createdAt"], 0);
    EXPECT_FALSE(card.contains("updated_at"));
    EXPECT_FALSE(card.contains("trashed"));
    // "Expiry date" and the joined month/year both carry uid 4.
    EXPECT_EQ(card["fields"], json::parse(R"J([{"value":"Alice","uid":"0"},{"value":"4111","uid":"1"},
        {"value":"01/30","uid":"4"},{"value":"05/2027","uid":"4"}])J"));
    EXPECT_EQ(doc["items"][2]["fields"], json::array()); // month without year: nothing
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 1);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][2],
              json::parse(R"J({"success":false,"title":"Bad","itemNumber":3,"fields":""})J"));
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][3]["itemNumber"], 4);
}

} // namespace
