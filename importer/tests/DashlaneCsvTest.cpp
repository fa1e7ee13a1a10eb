#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/dashlanecsv/";
const std::string kCardTypeHelp = "Use -ty credentials/ids/payments/personalInfo/securenotes";

// One export file per card type, each covering every record type of that file.
TEST(DashlaneCsvTest, EveryCardTypeFile) {
    for (const std::string cardType : {"credentials", "ids", "payments", "personalInfo", "securenotes"}) {
        auto r = runImporter({"dashlane-csv", "-ty", cardType, kFixtures + cardType + ".csv"});
        ASSERT_EQ(r.status, 0) << cardType;
        auto doc = documentOf(r);
        ASSERT_EQ(doc["error"], false) << cardType << r.out;
        EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + cardType + ".expected.json")) << cardType;
    }
}

TEST(DashlaneCsvTest, CategoriesBecomeFoldersAndLogTitlesComeFromType) {
    auto doc = documentOf(runImporter({"dashlane-csv", "-ty", "credentials", kFixtures + "credentials.csv"}));
    std::vector<std::string> titles;
    for (const auto& f : doc["folders"]) {
        titles.push_back(f["title"]);
        EXPECT_EQ(f["parent_uuid"], "");
    }
    // "Work, Home" has a blank after the comma: " Home" is a folder of its own.
    EXPECT_EQ(titles, (std::vector<std::string>{"Work", "Home", " Home"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{"Work"}));
    EXPECT_EQ(doc["items"][2]["folders"], json::array());
    // A credentials file has no "type" column: every log entry has an empty title.
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][0],
              json::parse(R"({"itemNumber":1,"success":true,"title":""})"));

    // An ids row of an unknown type fails alone, before any column is taken up.
    auto ids = documentOf(runImporter({"dashlane-csv", "-ty", "ids", kFixtures + "ids.csv"}));
    EXPECT_EQ(ids["items"].size(), 5u);
    EXPECT_EQ(ids["importLogs"]["failedItemCount"], 1);
    EXPECT_EQ(ids["importLogs"]["itemMetaList"][4],
              json::parse(R"({"fields":"","itemNumber":5,"success":false,"title":"visa"})"));
    EXPECT_EQ(ids["importLogs"]["itemMetaList"][5]["itemNumber"], 6);
}

// The first username column is the e-mail field exactly when it holds one mail address.
TEST(DashlaneCsvTest, UsernameThatIsAMailAddress) {
    TempDir dir;
    struct Case {
        std::string username;
        bool email;
    } cases[] = {
        {"ann@example.com", true},
        {"Ann Lee <ann@example.com>", true},
        {"\"Lee, Ann\" <ann@example.com>", true},
        {"  ann@example.com (work)", true},
        {"\"ann lee\"@example.com", true},
        {"ann.lee@[192.0.2.1]", true},
        {"ann", false},
        {"ann@example.com, bob@example.com", false},
        {"ann@example.com and more", false},
        {"ann@@example.com", false},
        {".ann@example.com", false},
        {"Ann <ann@example.com", false},
    };
    for (const auto& c : cases) {
        std::string cell = "\"";
        for (char ch : c.username)
            cell += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        cell += "\"";
        auto doc = documentOf(
            runImporter({"dashlane-csv", "-ty", "credentials",
                         dir.writeFile("c.csv", "username,username2,title\n" + cell + ",second,T\n")}));
        json expected = c.email ? json::parse(R"([{"uid":"12","value":""},{"uid":"10","value":"second"}])")
                                : json::parse(R"([{"uid":"10","value":""},
                                                  {"label":"Alternative Username","type":"username","value":"second"}])");
        expected[0]["value"] = c.username;
        EXPECT_EQ(doc["items"][0]["fields"], expected) << c.username;
    }
}

TEST(DashlaneCsvTest, CardNumberColumnsInEitherOrder) {
    TempDir dir;
    struct Case {
        std::string header, row;
        json fields;
    } cases[] = {
        {"type,name,number,cc_number", "payment_card,Visa,4111,4222",
         json::parse(
             R"([{"uid":"1","value":"4111"},{"label":"cc_number","type":"ccNumber","value":"4222"}])")},
        {"type,name,cc_number,number", "payment_card,Visa,4222,4111",
         json::parse(R"([{"uid":"1","value":"4222"},{"label":"number","type":"numeric","value":"4111"}])")},
    };
    for (const auto& c : cases) {
        auto doc = documentOf(runImporter(
            {"dashlane-csv", "-ty", "payments", dir.writeFile("p.csv", c.header + "\n" + c.row + "\n")}));
        EXPECT_EQ(doc["items"][0]["fields"], c.fields) << c.header;
    }
}

TEST(DashlaneCsvTest, WholeImportFailures) {
    TempDir dir;
    std::string good = dir.writeFile("good.csv", "title,password\nA,pw\n");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string message; // empty: any text
    } cases[] = {
        {"no card type", {"dashlane-csv", good}, kCardTypeHelp},
        {"capitalised card type", {"dashlane-csv", "-ty", "Credentials", good}, kCardTypeHelp},
        {"wrong card type and no file",
         {"dashlane-csv", "-ty", "logins", (dir.path() / "none.csv").string()},
         kCardTypeHelp},
        {"missing file", {"dashlane-csv", "-ty", "credentials", (dir.path() / "none.csv").string()}, ""},
        {"empty file", {"dashlane-csv", "-ty", "credentials", dir.writeFile("e.csv", "")}, ""},
        {"row with a cell too many",
         {"dashlane-csv", "-ty", "credentials", dir.writeFile("w.csv", "title,password\nA,pw,x\n")},
         ""},
    };
    for (const auto& c : cases) {
        auto r = runImporter(c.args);
        EXPECT_EQ(r.status, 0) << c.name;
        auto doc = documentOf(r);
        EXPECT_EQ(doc["error"], true) << c.name;
        EXPECT_EQ(doc["items"], json::array()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(doc["message"], c.message) << c.name;
            EXPECT_EQ(doc["details"], c.message) << c.name;
        }
    }
    // UTF-16 with a mark reads like UTF-8.
    std::string csv = "title,username,password\nA,ann,pw\n";
    auto utf16 = documentOf(
        runImporter({"dashlane-csv", "-ty", "credentials", dir.writeFile("u.csv", utf16WithBom(csv, true))}));
    auto utf8 = documentOf(runImporter({"dashlane-csv", "-ty", "credentials", dir.writeFile("v.csv", csv)}));
    EXPECT_EQ(utf16["items"], utf8["items"]);
    EXPECT_EQ(utf8["items"][0]["fields"].size(), 2u);
}

} // namespace
