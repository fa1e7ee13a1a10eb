#include <gtest/gtest.h>

#include "framework/ImportFailure.h"
#include "framework/InputDecoding.h"
#include "support/ImporterProcess.h"

using namespace Ovelin;
using Ovelin::test::TempDir;

namespace {

const std::string kCsv = "name,note\n\"Caf\xC3\xA9\",\"two\nlines \xF0\x9F\x94\x91\"\nplain,x\n";

TEST(InputDecodingTest, Utf16ExportsReadLikeTheirUtf8Twin) {
    TempDir dir;
    auto utf8 = utils::ReadAllCsv(dir.writeFile("u8.csv", kCsv));
    EXPECT_EQ(utils::ReadAllCsv(dir.writeFile("le.csv", test::utf16WithBom(kCsv))), utf8);
    EXPECT_EQ(utils::ReadAllCsv(dir.writeFile("be.csv", test::utf16WithBom(kCsv, true))), utf8);
    ASSERT_EQ(utf8.size(), 3u);
    EXPECT_EQ(utf8[1][1], "two\nlines \xF0\x9F\x94\x91");

    auto withBom = utils::ReadAllCsv(dir.writeFile("bom.csv", test::kUtf8Bom + kCsv));
    EXPECT_EQ(withBom[0][0], test::kUtf8Bom + "name");
}

TEST(InputDecodingTest, FailuresOfReading) {
    TempDir dir;
    EXPECT_THROW(utils::ReadAllCsv(dir.writeFile("empty.csv", "")), EndOfFileFailure);
    try {
        utils::ReadAllCsv((dir.path() / "missing.csv").string());
        ADD_FAILURE();
    } catch (const FileOpenFailure& e) {
        EXPECT_EQ(e.error(), ENOENT);
        auto d = e.details();
        EXPECT_EQ(d.find("Op")->asString(), "open");
    }
    try {
        utils::ReadAllCsv(dir.writeFile("count.csv", "a,b\n\n1,2\n1,2,3\n"));
        ADD_FAILURE();
    } catch (const CsvParseError& e) {
        EXPECT_EQ(e.kind(), CsvParseError::Kind::FieldCount);
        EXPECT_EQ(e.line(), 4);
    }
    EXPECT_THROW(utils::ReadCsvTable(dir.writeFile("blank.csv", "\n\r\n\n")), std::out_of_range);
    auto table = utils::ReadCsvTable(dir.writeFile("dup.csv", "url,url,url\n1,2,3\n"));
    EXPECT_EQ(table.header->names(), (std::vector<std::string>{"url", "url(1)", "url(2)"}));
    EXPECT_EQ(table.rows.at(0).get("url(2)"), "3");
}

TEST(InputDecodingTest, HtmlXmlDecodingRewritesTheUtf16Declaration) {
    TempDir dir;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n<root a=\"1\">\xC3\xA9</root>\n";
    EXPECT_EQ(utils::DecodeHtmlXML(dir.writeFile("le.xml", test::utf16WithBom(xml))),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root a=\"1\">\xC3\xA9</root>\n");
    std::string utf8 = test::kUtf8Bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>";
    EXPECT_EQ(utils::DecodeBytesToString(dir.writeFile("u8.xml", utf8)), utf8);
    EXPECT_THROW(utils::DecodeHtmlXML(dir.writeFile("empty.xml", "")), EndOfFileFailure);
    EXPECT_THROW(utils::DecodeHtmlXML((dir.path() / "none.xml").string()), FileOpenFailure);
}

} // namespace
