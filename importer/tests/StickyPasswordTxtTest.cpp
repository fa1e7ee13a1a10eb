#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(StickyPasswordTxtTest, CutsSectionsIntoRecordsAndItems) {
    auto r = runImporter({"sticky-txt", fixturePath("stickypasswordtxt/export.txt")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""); // records left out are left out silently
    json doc = documentOf(r);
    EXPECT_FALSE(doc.contains("folders"));
    EXPECT_FALSE(doc.contains("importLogs"));
    const json& items = doc["items"];

    std::vector<std::string> titles;
    for (const auto& i : items) {
        titles.push_back(i["title"]);
    }
    // "Broken" lists logins without a name and address pair: only it is lost.
    // "Loop" starts its login block with a base label and still ends.
    EXPECT_EQ(titles, (std::vector<std::string>{"Shop", "Mail", "Mail", "Loop", "News", "Weather",
                                                "Door codes", "Me", "Visa Gold", "Card site", "Checking"}));

    EXPECT_EQ(items[0], json::parse(R"({"category":"login","template_type":"login.default","title":"Shop",
        "note":"buy milk","fields":[
          {"sensitive":false,"type":"url","uid":"13","value":"https://shop.example.com"},
          {"sensitive":false,"type":"username","uid":"10","value":"alice"},
          {"sensitive":true,"type":"password","uid":"11","value":"pw-one"}]})"));
    EXPECT_EQ(items[1]["fields"][2]["value"], "p1 with continuation");
    EXPECT_EQ(items[2]["fields"][1]["value"], "u2");
    EXPECT_EQ(items[2]["fields"][0]["value"], "https://mail.example.com");
    EXPECT_FALSE(items[1].contains("note"));
    EXPECT_EQ(items[3]["fields"][0]["value"], "https://other.example.com");
    EXPECT_EQ(items[3]["fields"][1]["value"], "u3");

    EXPECT_EQ(items[6], json::parse(R"({"category":"note","template_type":"note.default","title":"Door codes",
        "note":"Front: 1234\nBack: 5678"})"));
    EXPECT_EQ(items[7]["fields"], json::parse(R"([
        {"sensitive":false,"type":"text","uid":"130","value":"Alice"},
        {"sensitive":false,"type":"email","uid":"165","value":"alice@example.com"},
        {"label":"Email","sensitive":false,"type":"email","value":"alice@work.example"},
        {"sensitive":false,"type":"text","uid":"147","value":"10115"},
        {"label":"Zip Or Postal Code","sensitive":false,"type":"text","value":"99999"},
        {"sensitive":false,"type":"text","uid":"166","value":"first pet?"},
        {"sensitive":true,"type":"text","uid":"167","value":"Rex"},
        {"label":"Field0","sensitive":false,"type":"text","value":"orphan value"},
        {"label":"Field1","sensitive":false,"type":"text","value":"second orphan"}])"));
    EXPECT_EQ(items[8], json::parse(R"({"category":"creditcard","template_type":"creditcard.default",
        "title":"Visa Gold","fields":[
          {"sensitive":false,"type":"ccNumber","uid":"1","value":"4111111111111111"},
          {"sensitive":false,"type":"ccExpiry","uid":"4","value":"12/29"},
          {"sensitive":true,"type":"ccCvc","uid":"2","value":"123"}]})"));
    EXPECT_EQ(items[9]["category"], "login");
    EXPECT_EQ(items[10]["template_type"], "finance.bankaccount");
    EXPECT_EQ(items[10]["fields"][2], json::parse(R"({"label":"SWIFT Code","sensitive":false,"type":"text",
        "value":"FIRSDEFF2"})"));
}

TEST(StickyPasswordTxtTest, EdgeRecords) {
    TempDir dir;
    const struct {
        const char* what;
        std::string text;
        std::string items;
    } cases[] = {
        {"headers only", "My Web Accounts\nMy Secure Memos\nCredit Cards \n", "[]"},
        {"logins header with nothing after", "Account name: A\nLink: L\nLogins:\n", "[]"},
        {"card header without its blank is a line of the record", "Credit Cards\nVisa\nCard number: 1\n",
         R"([{"category":"creditcard","template_type":"creditcard.default","title":"Credit Cards",
              "fields":[{"sensitive":false,"type":"ccNumber","uid":"1","value":"1"}]}])"},
        {"record before any header", "Card number: 42\nExpiration date: 01/30\n",
         R"([{"category":"creditcard","template_type":"creditcard.default","title":"Card number: 42",
              "fields":[{"sensitive":false,"type":"ccExpiry","uid":"4","value":"01/30"}]}])"},
        {"memo of its name line only", "My Secure Memos\nSecure memo name: Empty\n",
         R"([{"category":"note","template_type":"note.default","title":"Empty","note":""}])"},
        {"identity whose name line has no colon, then a good one",
         "My Identities\nJust text\nFirst name: B\nIdentity name: Good\nFirst name: A\n",
         R"([{"category":"identity","template_type":"identity.default","title":"Good",
              "fields":[{"sensitive":false,"type":"text","uid":"130","value":"A"}]}])"},
    };
    for (const auto& c : cases) {
        auto r = runImporter({"sticky-txt", dir.writeFile("s.txt", c.text)});
        EXPECT_EQ(r.status, 0) << c.what;
        json doc = documentOf(r);
        EXPECT_EQ(doc, json({{"error", false}, {"items", json::parse(c.items)}})) << c.what;
    }
    auto empty = runImporter({"sticky-txt", dir.writeFile("e.txt", "")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(documentOf(empty)["error"], true);
}

} // namespace
