#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

#include <cstdlib>

using namespace Ovelin::test;
using nlohmann::json;

namespace {

std::vector<std::string> titles(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        out.push_back(i["title"]);
    }
    return out;
}

TEST(StickyPasswordTest, ConvertsIdentitiesLoginsAndMemos) {
    // Times carry their own offset; the local zone must not shift them.
    auto r = runImporterInZone("Asia/Tokyo", {"sticky", fixturePath("stickypassword/export.xml")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""); // items left out are left out silently
    json doc = documentOf(r);
    EXPECT_FALSE(doc.contains("importLogs"));
    EXPECT_EQ(doc["error"], false);

    // The identity without RoleValues costs only its own item; its card stays.
    // The login that names no definition is left out, its sibling stays.
    EXPECT_EQ(titles(doc["items"]),
              (std::vector<std::string>{"Me", "Visa", "Checking", "Spare card", "Shop", "Shop", "News",
                                        "Wifi", "Plain", "Markup only"}));
    const json& items = doc["items"];
    EXPECT_EQ(items[0], json::parse(R"({"category":"identity","template_type":"identity.default","title":"Me",
        "note":"","fields":[
          {"type":"text","uid":"130","value":"Alice"},
          {"type":"text","uid":"132","value":"Example"},
          {"type":"date","uid":"134","value":"15/03/1985"},
          {"type":"email","uid":"165","value":"alice@example.com"},
          {"label":"Check The Hide Email Option On Forums When Available","sensitive":false,"type":"text",
           "value":"true"},
          {"label":"Check The Receive Newsletter Option When Available","sensitive":false,"type":"text",
           "value":"maybe"},
          {"type":"text","uid":"147","value":"10115"}]})"));
    EXPECT_EQ(items[1]["fields"], json::parse(R"([
        {"type":"ccNumber","uid":"1","value":"4111111111111111"},
        {"type":"ccExpiry","uid":"4","value":"12/2029"},
        {"type":"ccCvc","uid":"2","value":"123"},
        {"type":"ccName","uid":"0","value":"ALICE EXAMPLE"},
        {"label":"Cardholder","sensitive":false,"type":"ccName","value":"A EXAMPLE"}])"));
    EXPECT_EQ(items[2]["template_type"], "finance.bankaccount");
    EXPECT_EQ(items[2]["fields"][1]["label"], "Zip (Postal Code)");
    EXPECT_EQ(items[2]["fields"][2]["label"], "Card Type");

    EXPECT_EQ(withoutFolders(items[4]), json::parse(R"({"auto_submit":1,"category":"login",
        "template_type":"login.default","title":"Shop","note":"first line\nsecond line",
        "createdAt":1577959200,"updated_at":1578052800,"fields":[
          {"sensitive":0,"uid":10,"value":"alice"},{"sensitive":1,"uid":11,"value":"pw-one"},
          {"sensitive":0,"uid":13,"value":"https://shop.example.com"}]})"));
    EXPECT_EQ(withoutFolders(items[5])["fields"], json::parse(R"([
          {"sensitive":0,"uid":12,"value":"Alice Example <alice@example.com>"},
          {"sensitive":1,"uid":11,"value":"pw-two"},
          {"sensitive":0,"uid":13,"value":"https://shop.example.com"},
          {"label":"Description","sensitive":0,"value":"Alice at home"}])"));
    EXPECT_EQ(items[5]["createdAt"], 1577959200); // "+0200" without its colon
    EXPECT_FALSE(items[5].contains("updated_at"));
    EXPECT_EQ(folderTitlesOf(doc, items[4]), std::vector<std::string>{"Shopping"});
    EXPECT_EQ(withoutFolders(items[6]), json::parse(R"({"category":"login","template_type":"login.default",
        "title":"News","note":"","fields":[{"uid":13,"value":"https://news.example.com"}]})"));
    EXPECT_EQ(items[6]["folders"], json::array());

    EXPECT_EQ(items[7]["note"], "0 Door code: 1234rGuest WLANr");
    EXPECT_EQ(items[7]["createdAt"], 1620201600);
    EXPECT_EQ(items[7]["updated_at"], 1620291600);
    EXPECT_EQ(folderTitlesOf(doc, items[7]), std::vector<std::string>{"Personal"});
    EXPECT_EQ(items[8]["note"], "not hex at all");
    EXPECT_EQ(items[9]["note"], "7b5c727466317d");

    ASSERT_EQ(doc["folders"].size(), 3u);
    EXPECT_EQ(folderNamed(doc, "Shopping")["parent_uuid"], folderNamed(doc, "Personal")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Personal")["parent_uuid"], "");
    EXPECT_EQ(folderNamed(doc, "Loop")["parent_uuid"], folderNamed(doc, "Loop")["uuid"]);
}

TEST(StickyPasswordTest, MailAddressesAndBrokenFiles) {
    TempDir dir;
    const struct {
        const char* login;
        int uid;
    } cases[] = {{"user@example.com", 12},
                 {"Some One &lt;some.one@mail.example&gt;", 12},
                 {"just-a-name", 10},
                 {"two@at@signs", 10},
                 {"a@b", 12},
                 {"trailing.@example.com", 10},
                 {"", 10}};
    for (const auto& c : cases) {
        std::string xml = std::string("<root><Login ID=\"5\" Name=\"") + c.login +
                          "\" Password=\"p\"/><Accounts><Account Name=\"A\"><Login SourceLoginID=\"5\"/>"
                          "</Account></Accounts></root>";
        json doc = documentOf(runImporter({"sticky", dir.writeFile("m.xml", xml)}));
        ASSERT_EQ(doc["items"].size(), 1u) << c.login;
        EXPECT_EQ(doc["items"][0]["fields"][0]["uid"], c.uid) << c.login;
    }

    for (const char* bad : {"<root><Group></root>", ""}) {
        auto r = runImporter({"sticky", dir.writeFile("bad.xml", bad)});
        EXPECT_EQ(r.status, 0);
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true) << bad;
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
