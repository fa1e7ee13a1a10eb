#include <gtest/gtest.h>

#include "framework/DateTime.h"
#include "framework/RowTable.h"
#include "framework/Text.h"

using namespace Ovelin;

namespace {

TEST(TextTest, TitleCasingKeepsTheRestOfEachWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"custom field", "Custom Field"},
        {"e-mail", "E-Mail"},
        {"my_pin", "My_pin"},
        {"TFC:keeper", "TFC:Keeper"},
        {"URL", "URL"},
        {"url(1)", "Url(1)"},
        {"phone_number", "Phone_number"},
        {"bankName", "BankName"},
        {"\xC3\xA9t\xC3\xA9 x", "\xC3\x89t\xC3\xA9 X"},
        {"a\xC2\xA0"
         "b",
         "A\xC2\xA0"
         "B"}, // no-break space separates words
        {"\xC3\xA9"
         "\xC3\xA9",
         "\xC3\x89\xC3\xA9"}, // non-ASCII letters do not
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Text::titleCase(in), out) << in;
}

TEST(TextTest, UnicodeTitleCasingLowersTheRestOfEachWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"cardNumber", "Cardnumber"},
        {"exp_month", "Exp_month"},
        {"E-mail", "E-Mail"},
        {"TOTP KEY", "Totp Key"},
        {"security question", "Security Question"},
        {"SECURITY QUESTION", "Security Question"},
        {"login_username", "Login_username"},
        {"LoginTip", "Logintip"},
        {"don't stop", "Don't Stop"},
        {"a.b..c", "A.b..C"},
        {"3rd party", "3Rd Party"},
        {"URL", "Url"},
        {"bank account", "Bank Account"},
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\xA9"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Text::unicodeTitleCase(in), out) << in;
}

TEST(TextTest, CaseAndSpaceHelpers) {
    EXPECT_EQ(Text::toLower("ABC \xC3\x89\xCE\xA3"), "abc \xC3\xA9\xCF\x83");
    EXPECT_EQ(Text::toUpper("stra\xC3\x9F"
                            "e"),
              "STRA\xC3\x9F"
              "E"); // simple mapping keeps sharp s
    EXPECT_TRUE(Text::equalFold("Stra\xC3\x9F"
                                "E",
                                "stra\xC3\x9F"
                                "e"));
    EXPECT_TRUE(Text::equalFold("\xCE\xA3", "\xCF\x83"));
    EXPECT_FALSE(Text::equalFold("ab", "abc"));
    EXPECT_EQ(Text::trimSpace("\t \xE3\x80\x80 x y \xC2\xA0\n"), "x y");
    EXPECT_EQ(Text::trimSpace("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx"); // the byte-order mark is no space
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        EXPECT_TRUE(Text::isTrueForm(t)) << t;
    for (const char* f : {"yes", " true", "tRue", "0", ""})
        EXPECT_FALSE(Text::isTrueForm(f)) << f;
    for (const char* t : {"1", "t", "True"})
        EXPECT_EQ(Text::parseTruth(t), std::optional<bool>(true)) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
        EXPECT_EQ(Text::parseTruth(f), std::optional<bool>(false)) << f;
    for (const char* neither : {"yes", "no", " false", "fAlse", ""})
        EXPECT_FALSE(Text::parseTruth(neither).has_value()) << neither;
    // Every kind of line break, quoted or not, counts once.
    EXPECT_EQ(Text::uniformLineEnds("a\r\nb\rc\nd\r\r\n\"e\r\nf\"\r"), "a\nb\nc\nd\n\n\"e\nf\"\n");
    EXPECT_EQ(Text::split("a||b", "|"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Text::split("", "|"), (std::vector<std::string>{""}));
}

TEST(TextTest, ParsesSigned64BitIntegers) {
    EXPECT_EQ(Text::parseInt64("+7"), 7);
    EXPECT_EQ(Text::parseInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Text::parseInt64("9223372036854775807"), INT64_MAX);
    for (const char* bad :
         {"", "+", "-", "9223372036854775808", "1 ", " 1", "1.0", "0x1", "12345678901234567890"})
        EXPECT_FALSE(Text::parseInt64(bad).has_value()) << bad;
    EXPECT_EQ(Text::parseInt64Saturating("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(Text::parseInt64Saturating("-99999999999999999999"), INT64_MIN);
    EXPECT_FALSE(Text::parseInt64Saturating("12a").has_value());
}

TEST(TextTest, HeaderDeduplicationCountsOriginalNamesOnly) {
    EXPECT_EQ(utils::DedupHeader({"Name", "Name", "Name", "url"}),
              (std::vector<std::string>{"Name", "Name(1)", "Name(2)", "url"}));
    EXPECT_EQ(utils::DedupHeader({"Name(1)", "Name", "Name"}),
              (std::vector<std::string>{"Name(1)", "Name", "Name(1)"}));
}

TEST(TextTest, RowTableLastColumnOfANameWinsAndShortRowsLackColumns) {
    auto header = std::make_shared<const CsvHeader>(std::vector<std::string>{"a", "b", "a", "c"});
    RowTable row(header, {"1", "2", "3"});
    EXPECT_EQ(row.get("a"), "3");
    EXPECT_FALSE(row.has("c"));
    EXPECT_EQ(row.get("c"), "");
    EXPECT_EQ(header->distinctNames(), (std::vector<std::string>{"a", "b", "c"}));
    row.set("b", "x");
    EXPECT_EQ(row.get("b"), "x");
}

TEST(TextTest, ParsesRfc3339DateTimes) {
    EXPECT_EQ(utils::ParseRfc3339("2021-03-04T05:06:07Z"), 1614834367);
    EXPECT_EQ(utils::ParseRfc3339("2021-03-04T05:06:07.123456+01:30"), 1614834367 - 5400);
    EXPECT_EQ(utils::ParseRfc3339("1970-01-01T00:00:00-00:00"), 0);
    for (const char* bad :
         {"2021-03-04", "2021-03-04 05:06:07Z", "2021-02-30T00:00:00Z", "2021-03-04T25:00:00Z",
          "2021-03-04T05:06:07", "2021-03-04T05:06:07+0100", "2021-03-04T05:06:07.Z"})
        EXPECT_FALSE(utils::ParseRfc3339(bad).has_value()) << bad;
}

} // namespace
