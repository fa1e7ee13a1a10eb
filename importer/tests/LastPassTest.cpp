#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/lastpass/";
const std::string kHeader = "url,username,password,totp,extra,name,grouping,fav\n";

// A full export: logins, plain notes and a typed secure note of every kind, one of them broken.
TEST(LastPassTest, ExportWithEveryNoteType) {
    auto r = runImporter({"lastpass", kFixtures + "export.csv"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), readJsonFile(kFixtures + "export.expected.json"));

    const auto& logs = doc["importLogs"];
    EXPECT_EQ(logs["failedItemCount"], 1);
    ASSERT_EQ(logs["itemMetaList"].size(), 22u);
    EXPECT_EQ(logs["itemMetaList"][20],
              json::parse(R"({"fields":"extra","itemNumber":21,"success":false,"title":"Broken phone"})"));
    EXPECT_EQ(logs["itemMetaList"][21]["itemNumber"], 22);

    // Groupings are paths; a name is one folder, placed under the parent it was first met with.
    ASSERT_EQ(doc["folders"].size(), 5u);
    EXPECT_EQ(titlesOfFolders(doc), (std::vector<std::string>{"Work", "Mail", "Home", "Finance", "Personal"}));
    EXPECT_EQ(folderNamed(doc, "Mail")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Home")["parent_uuid"], "");
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Mail"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{"Mail"}));
    EXPECT_EQ(doc["items"][4]["folders"], json::array()); // empty grouping
    EXPECT_EQ(doc["items"][5]["folders"], json::array()); // "(none)"
    // The 0x10 bytes of a grouping are no part of the folder name.
    EXPECT_EQ(folderTitlesOf(doc, doc["items"].back()), (std::vector<std::string>{"Finance"}));
}

TEST(LastPassTest, ColumnsAndGroupings) {
    TempDir dir;
    struct Case {
        std::string fav;
        int favorite;
    } favs[] = {{"1", 1}, {"0", 0}, {"", 0}, {"11", 0}, {"true", 0}};
    for (const auto& c : favs) {
        auto doc = documentOf(
            runImporter({"lastpass", dir.writeFile("f.csv", kHeader + ",,,,,A,," + c.fav + "\n")}));
        EXPECT_EQ(doc["items"][0]["favorite"], c.favorite) << c.fav;
        EXPECT_EQ(doc["items"][0]["fields"], json::array()) << c.fav;
    }

    // A grouping ending in "\" makes an empty-titled folder that rows without grouping land in.
    auto doc = documentOf(
        runImporter({"lastpass", dir.writeFile("g.csv", kHeader + ",,,,,A,Work\\,0\n,,,,,B,,0\n")}));
    ASSERT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(doc["folders"][1]["title"], "");
    EXPECT_EQ(doc["folders"][1]["parent_uuid"], doc["folders"][0]["uuid"]);
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{""}));

    // A second "name" column is "name(1)" and an ordinary field; a cell quoted at one end only stays.
    auto twice = documentOf(runImporter(
        {"lastpass",
         dir.writeFile("n.csv", "url,password,name,name\nhttps://a.example,\"\"\"half\",A,B\n")}));
    EXPECT_EQ(twice["items"][0]["title"], "A");
    EXPECT_EQ(twice["items"][0]["fields"], json::parse(R"J([
        {"sensitive":false,"type":"url","uid":"13","value":"https://a.example"},
        {"sensitive":true,"type":"password","uid":"11","value":"\"half"},
        {"label":"name(1)","sensitive":false,"type":"text","value":"B"}])J"));
}

TEST(LastPassTest, OddSecureNotes) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string extra;
        json expected; // null: the item fails
    } cases[] = {
        {"type line only", "NoteType",
         json::parse(R"({"favorite":0,"fields":[],"folders":[],"note":"","title":"T"})")},
        {"every line a notes line", "NoteType:Server Notes:x\nNotes:y", nullptr},
        {"phone null", "NoteType:Address\nPhone:null", nullptr},
        {"phone number is no object", "NoteType:Address\nPhone:5551234\nNotes:",
         json::parse(
             R"({"category":"misc","favorite":0,"folders":[],"note":"","template_type":"misc.address","title":"T",
                         "fields":[{"uid":"9","value":"5551234"}]})")},
        {"expiration of a non-card",
         "NoteType:Passport\nExpiration Date:June,01,2030\nNotes:\"quoted\\nnote\"",
         json::parse(
             R"({"category":"travel","favorite":0,"folders":[],"note":"quoted\nnote","template_type":"travel.passport","title":"T",
                         "fields":[{"type":"date","uid":"8","value":"June,01,2030"}]})")},
        {"first and last name only", "NoteType:Custom\nFirst Name:Ann\nLast Name:Lee",
         json::parse(R"({"favorite":0,"folders":[],"note":"","title":"T",
                         "fields":[{"label":"fullname","sensitive":false,"type":"text","value":" Ann  Lee"}]})")},
    };
    for (const auto& c : cases) {
        std::string quoted = "\"";
        for (char ch : c.extra)
            quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        quoted += "\"";
        auto r =
            runImporter({"lastpass", dir.writeFile("n.csv", kHeader + "http://sn,,,," + quoted + ",T,,0\n")});
        auto doc = documentOf(r);
        ASSERT_FALSE(doc["error"].get<bool>()) << c.name << r.out;
        if (c.expected.is_null()) {
            EXPECT_EQ(doc["items"], json::array()) << c.name;
            EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["fields"], "extra") << c.name;
            EXPECT_EQ(doc["importLogs"]["failedItemCount"], 1) << c.name;
        } else {
            EXPECT_EQ(doc["items"][0], c.expected) << c.name;
        }
    }
}

TEST(LastPassTest, FilesThatCannotBeRead) {
    TempDir dir;
    auto header = documentOf(runImporter({"lastpass", dir.writeFile("h.csv", kHeader)}));
    EXPECT_EQ(header["items"], json::array());
    EXPECT_TRUE(header["importLogs"]["itemMetaList"].is_null());
    EXPECT_EQ(header["importLogs"]["failedItemCount"], 0);
    EXPECT_EQ(header["folders"], json::array());

    for (const auto& path :
         {dir.writeFile("short.csv", kHeader + "https://a.example,alice\n"), dir.writeFile("empty.csv", ""),
          dir.writeFile("blank.csv", "\n\n"), (dir.path() / "missing.csv").string()}) {
        auto r = runImporter({"lastpass", path});
        EXPECT_EQ(r.status, 0) << path;
        auto doc = documentOf(r);
        EXPECT_EQ(doc["error"], true) << path;
        EXPECT_EQ(doc["items"], json::array()) << path;
        EXPECT_FALSE(doc.contains("importLogs")) << path;
    }
}

} // namespace
