#include <gtest/gtest.h>

#include "framework/CsvReader.h"
#include "framework/InputFile.h"

using namespace Ovelin;

namespace {

std::vector<CsvRecord> readAll(const std::string& text, CsvReader::Options opt = {}) {
    MemorySource src(text);
    CsvReader reader(src, opt);
    return reader.readAll();
}

struct GoodCase {
    const char* name;
    std::string input;
    std::vector<CsvRecord> expected;
};

TEST(CsvReaderTest, ReadsWellFormedRecords) {
    const GoodCase cases[] = {
        {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"no final line break", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"CR LF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"carriage return before the end", "a,b\r", {{"a", "b"}}},
        {"lone CR is data", "a\rb,c\n", {{"a\rb", "c"}}},
        {"empty lines skipped", "\n\na,b\n\r\n\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
        {"leading spaces kept", " a,  b \n", {{" a", "  b "}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"quoted separator and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        {"line break inside quotes", "\"line1\nline2\",b\n", {{"line1\nline2", "b"}}},
        {"CR LF inside quotes folds", "\"l1\r\nl2\",b\r\n", {{"l1\nl2", "b"}}},
        {"empty quoted field at end", "a,\"\"\n", {{"a", ""}}},
        {"utf-8 bom stays in front", "\xEF\xBB\xBFname,x\n", {{"\xEF\xBB\xBFname", "x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAll(c.input), c.expected) << c.name;
}

struct BadCase {
    const char* name;
    std::string input;
    CsvParseError::Kind kind;
    std::int64_t startLine, line, column;
};

TEST(CsvReaderTest, ReportsWhereARecordWentWrong) {
    const BadCase cases[] = {
        {"bare quote", "a,b\nc,d\"e,f\n", CsvParseError::Kind::BareQuote, 2, 2, 4},
        {"text after closing quote", "\"ab\"c,d\n", CsvParseError::Kind::Quote, 1, 1, 4},
        {"unterminated quote", "a,b\n\"open,\nmore\n", CsvParseError::Kind::Quote, 2, 3, 6},
        {"field count", "a,b\n1,2,3\n", CsvParseError::Kind::FieldCount, 2, 2, 1},
        {"field count after skipped lines", "a,b\n\n\n1\n", CsvParseError::Kind::FieldCount, 4, 4, 1},
    };
    for (const auto& c : cases) {
        try {
            readAll(c.input);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CsvParseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.startLine(), c.startLine) << c.name;
            EXPECT_EQ(e.line(), c.line) << c.name;
            EXPECT_EQ(e.column(), c.column) << c.name;
            auto d = e.details();
            EXPECT_EQ(d.find("StartLine")->asInt(), c.startLine);
            EXPECT_TRUE(d.find("Err")->isObject());
        }
    }
}

TEST(CsvReaderTest, OtherSeparatorLazyQuotesAndVariableCounts) {
    CsvReader::Options opt;
    opt.separator = ';';
    opt.fieldsPerRecord = -1;
    EXPECT_EQ(readAll("a;\"b;c\";d\n1\n", opt), (std::vector<CsvRecord>{{"a", "b;c", "d"}, {"1"}}));

    CsvReader::Options lazy;
    lazy.lazyQuotes = true;
    EXPECT_EQ(readAll("a\"b,\"c\"d\"\n", lazy), (std::vector<CsvRecord>{{"a\"b", "c\"d"}}));
    EXPECT_EQ(readAll("\"open to the end\nstill", lazy),
              (std::vector<CsvRecord>{{"open to the end\nstill"}}));
}

TEST(CsvReaderTest, TolerantReadingReturnsPartialRecordAndGoesOn) {
    MemorySource src("a,b,c\nx,y\"z,w\n1,2\n\"p\",\"q\"r\"\nlast,row,here\n");
    CsvReader reader(src);
    CsvRecord rec;
    std::optional<CsvParseError> fault;
    std::vector<std::pair<CsvRecord, bool>> got;
    while (reader.readTolerant(rec, fault))
        got.emplace_back(rec, fault.has_value());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1], (std::pair<CsvRecord, bool>{{"x"}, true}));      // fields before the bare quote
    EXPECT_EQ(got[2], (std::pair<CsvRecord, bool>{{"1", "2"}, true})); // whole, wrong count
    EXPECT_EQ(got[3], (std::pair<CsvRecord, bool>{{"p"}, true}));      // fields before the bad quote
    EXPECT_EQ(got[4], (std::pair<CsvRecord, bool>{{"last", "row", "here"}, false}));
}

TEST(CsvReaderTest, FieldsLongerThanTheReadBuffer) {
    std::string big(100000, 'x');
    std::string quoted = "multi\n" + std::string(9000, 'y') + "\"\"end";
    auto recs = readAll("h1,h2\n" + big + ",\"" + quoted + "\"\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1][0], big);
    EXPECT_EQ(recs[1][1], "multi\n" + std::string(9000, 'y') + "\"end");
}

TEST(CsvReaderTest, Utf16SourceDecodesBothByteOrders) {
    // "a€𝄞\n" with a mark, little- and big-endian; a lone surrogate and a lone last byte give U+FFFD.
    std::string le("\xFF\xFE"
                   "a\x00\xAC\x20\x34\xD8\x1E\xDD\n\x00",
                   12);
    std::string be("\xFE\xFF"
                   "\x00"
                   "a\x20\xAC\xD8\x34\xDD\x1E\x00\n",
                   12);
    EXPECT_EQ(decodeUtf16(le, false), "a\xE2\x82\xAC\xF0\x9D\x84\x9E\n");
    EXPECT_EQ(decodeUtf16(be, true), "a\xE2\x82\xAC\xF0\x9D\x84\x9E\n");
    EXPECT_EQ(decodeUtf16(std::string("\xFF\xFE\x00\xD8"
                                      "b\x00"
                                      "c",
                                      7),
                          false),
              "\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

} // namespace
