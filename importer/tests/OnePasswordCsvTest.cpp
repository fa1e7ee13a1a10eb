#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/onepasswordcsv/";

TEST(OnePasswordCsvTest, NewLayoutRowsAreLoginsWithTagsAsFolders) {
    auto r = runImporter({"1password-csv", kFixtures + "new_layout.csv"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto doc = documentOf(r);
    EXPECT_EQ(itemsWithoutFolders(doc), json::parse(R"([
      {"archived":false,"category":"login","favorite":true,"note":"Line one\nLine two","template_type":"login.default","title":"Mail",
       "fields":[{"sensitive":false,"type":"url","uid":"13","value":"https://mail.example"},
                 {"sensitive":false,"type":"username","uid":"10","value":"alice@example.com"},
                 {"sensitive":true,"type":"password","uid":"11","value":"pa\"ss\""},
                 {"sensitive":false,"type":"totp","uid":"102","value":"otpauth://totp/Mail?secret=JBSWY3DP"}]},
      {"archived":true,"category":"login","favorite":false,"note":"","template_type":"login.default","title":"Windows share",
       "fields":[{"sensitive":false,"type":"url","uid":"13","value":"smb://nas"},
                 {"sensitive":false,"type":"username","uid":"10","value":"DOMAIN\\bob"},
                 {"sensitive":true,"type":"password","uid":"11","value":"C:\\share\\"}]},
      {"category":"login","fields":[],"note":"","template_type":"login.default","title":"Bare"},
      {"category":"login","note":"","template_type":"login.default","title":"Pin only",
       "fields":[{"sensitive":true,"type":"password","uid":"11","value":"1234"}]}])"));
    ASSERT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(doc["folders"][0]["title"], "Work");
    EXPECT_EQ(doc["folders"][1]["title"], "Home");
    EXPECT_EQ(doc["folders"][1]["parent_uuid"], "");
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Work", "Home", "Work"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{"Home"}));
    EXPECT_EQ(doc["items"][2]["folders"], json::array());
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][1],
              json::parse(R"({"itemNumber":2,"success":true,"title":"Windows share"})"));
}

TEST(OnePasswordCsvTest, OldLayoutRowsChooseTheirTemplateByTypeOrByLabels) {
    auto r = runImporter({"1password-csv", kFixtures + "old_layout.csv", "-ty", "ignored"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    json expected = json::parse(R"([
      {"autosubmit":1,"category":"creditcard","createdAt":1700000000,"updated_at":1700000100,"favorite":1,
       "note":"Card kept at home","template_type":"creditcard.default","title":"Visa Gold",
       "fields":[{"sensitive":false,"type":"ccNumber","uid":"1","value":"4111111111111111"},
                 {"label":"Number","sensitive":false,"type":"numeric","value":"4222 0000"},
                 {"sensitive":false,"type":"ccExpiry","uid":"4","value":"12/2030"},
                 {"sensitive":false,"type":"ccName","uid":"0","value":"Ann Lee"},
                 {"label":"Website","sensitive":0,"type":"url","value":""}]},
      {"archived":1,"autosubmit":0,"category":"license","note":"","template_type":"license.driving","title":"Licence",
       "fields":[{"sensitive":false,"type":"numeric","uid":"1","value":"D-1234"},{"label":"Website","sensitive":0,"type":"url","value":""}]},
      {"autosubmit":0,"category":"login","note":"","template_type":"login.default","title":"Shop",
       "fields":[{"sensitive":false,"type":"username","uid":"10","value":"bob"},
                 {"sensitive":true,"type":"password","uid":"11","value":"s3cret"},
                 {"label":"Website","sensitive":0,"type":"url","value":"https://shop.example"},
                 {"label":"Website","sensitive":0,"type":"url","value":"https://shop.example/account"}]},
      {"autosubmit":0,"category":"login","note":"","template_type":"login.default","title":"Router",
       "fields":[{"sensitive":false,"type":"username","uid":"10","value":"admin"},
                 {"sensitive":true,"type":"password","uid":"11","value":"r0uter"},{"label":"Website","sensitive":0,"type":"url","value":""}]},
      {"autosubmit":0,"category":"misc","note":"","template_type":"misc.rewardprogram","title":"Rewards",
       "fields":[{"sensitive":false,"type":"text","uid":"1","value":"Ann Lee"},
                 {"sensitive":false,"type":"text","uid":"6","value":"2019"},
                 {"sensitive":false,"type":"url","uid":"9","value":"https://rewards.example"},{"label":"Website","sensitive":0,"type":"url","value":""}]},
      {"autosubmit":0,"category":"note","note":"just a note","template_type":"note.default","title":"Memo","fields":[{"label":"Website","sensitive":0,"type":"url","value":""}]},
      {"autosubmit":0,"category":"misc","createdAt":0,"updated_at":9223372036854775807,"note":"","template_type":"misc.other",
       "title":"Misc",
       "fields":[{"label":"Website","sensitive":0,"type":"url","value":""},
                 {"label":"P","sensitive":true,"type":"password","value":"hunter2"},
                 {"label":"Username","sensitive":false,"type":"username","value":"carol"}]},
      {"autosubmit":0,"category":"creditcard","note":"","template_type":"creditcard.default","title":"Gift card",
       "fields":[{"label":"Remark","sensitive":false,"type":"text","uid":"","value":"left in drawer"},
                 {"label":"Website","sensitive":0,"type":"url","value":""},
                 {"label":"P","sensitive":true,"type":"password","value":"1234"}]}])");
    // Every row of a file with a "urls" column gets one Website field per line of that cell, an empty
    // cell included, at the place of the column; its "sensitive" is the number 0.
    EXPECT_EQ(itemsWithoutFolders(doc), expected);
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), (std::vector<std::string>{"Cards"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), (std::vector<std::string>{"Papers", "Cards"}));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][5]), (std::vector<std::string>{"Papers"}));
    EXPECT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 0);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"].size(), 8u);
}

TEST(OnePasswordCsvTest, HeaderDecidesTheLayoutAndEncoding) {
    TempDir dir;
    const std::string newHeader = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n";
    const std::string row = "Mail,https://mail.example,alice,pw,,,,,note\n";
    // UTF-16 with a mark reads like UTF-8.
    auto utf16 =
        documentOf(runImporter({"1password-csv", dir.writeFile("u16.csv", utf16WithBom(newHeader + row))}));
    auto utf8 = documentOf(runImporter({"1password-csv", dir.writeFile("u8.csv", newHeader + row)}));
    EXPECT_EQ(utf16["items"], utf8["items"]);
    EXPECT_EQ(utf8["items"][0]["fields"].size(), 3u);

    // A UTF-8 mark, a tenth column or another spelling makes the old layout.
    for (const std::string& header :
         {kUtf8Bom + newHeader,
          std::string("Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes,Extra\n"),
          std::string("Title,URL,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n")}) {
        std::string body = header.find("Extra") != std::string::npos
                               ? "Mail,https://mail.example,alice,pw,,,,,note,\n"
                               : row;
        auto doc = documentOf(runImporter({"1password-csv", dir.writeFile("old.csv", header + body)}));
        ASSERT_EQ(doc["items"].size(), 1u) << header;
        EXPECT_TRUE(doc["items"][0].contains("autosubmit")) << header;
    }

    // A repeated "Notes" column: the last one is the note.
    auto twice = documentOf(
        runImporter({"1password-csv", dir.writeFile("n.csv", "Title,Notes,Notes\nA,first,second\n")}));
    EXPECT_EQ(twice["items"][0]["note"], "second");
}

TEST(OnePasswordCsvTest, BackslashQuotesInsideQuotedCells) {
    TempDir dir;
    struct Case {
        std::string cell;
        std::string value;
    } cases[] = {
        {R"("say \"hi\" now")", R"(say "hi" now)"},
        {R"("ends with quote \"")", R"(ends with quote ")"},
        {R"("C:\Users\")", R"(C:\Users\)"},
        {R"("He said \"hi\", then left")", R"(He said "hi", then left)"},
        {"\"first \\\"line\\\"\nsecond line\"", "first \"line\"\nsecond line"},
        {R"("\")", R"(\)"},
        {R"("doubled "" stays")", R"(doubled " stays)"},
        {R"(plain\text)", R"(plain\text)"},
    };
    for (const auto& c : cases) {
        std::string csv = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\nT,,," + c.cell +
                          ",,,,,after\n";
        auto doc = documentOf(runImporter({"1password-csv", dir.writeFile("q.csv", csv)}));
        ASSERT_EQ(doc["items"].size(), 1u) << c.cell;
        EXPECT_EQ(doc["items"][0]["fields"][0]["value"], c.value) << c.cell;
        EXPECT_EQ(doc["items"][0]["note"], "after") << c.cell;
    }
}

TEST(OnePasswordCsvTest, UnreadableFilesFailTheWholeImport) {
    TempDir dir;
    auto header = documentOf(runImporter(
        {"1password-csv",
         dir.writeFile("h.csv", "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n")}));
    EXPECT_EQ(header["items"], json::array());
    EXPECT_TRUE(header["importLogs"]["itemMetaList"].is_null());
    EXPECT_EQ(header["folders"], json::array());

    struct Case {
        std::string name;
        std::string path;
        std::string message; // empty: any
    } cases[] = {
        {"missing file", (dir.path() / "missing.csv").string(), ""},
        {"directory", dir.path().string(), "Invalid file format"},
        {"empty file", dir.writeFile("e.csv", ""), ""},
        {"short row", dir.writeFile("s.csv", "Title,Notes\nA,b\nB\n"), ""},
        {"bare quote", dir.writeFile("b.csv", "Title,Notes\nA,b\"c\n"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runImporter({"1password-csv", c.path});
        auto doc = failureDocumentOf(r);
        EXPECT_EQ(doc["items"], json::array()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(doc["message"], c.message) << c.name;
        }
    }
}

} // namespace
