#include "foundation/Logger.h"
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

std::vector<std::string> g_lines;
void collect(const char* line) {
    g_lines.emplace_back(line);
}

class StringUtilsNumbersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        Logger::setLogFile("", false);
        Logger::setLevel(LogLevel::Verbose);
        Logger::setLogSink(collect);
    }
    void TearDown() override { Logger::setLogSink(nullptr); }

    // The single log line written since the last call, or "" when none.
    static std::string takeLine() {
        std::string line = g_lines.size() == 1 ? g_lines[0] : std::string();
        EXPECT_LE(g_lines.size(), 1u);
        g_lines.clear();
        return line;
    }
};

constexpr const char* kNotANumber = "That isn't a number.";
constexpr const char* kTooLarge = "This number is larger than the range of type you are converting to.";

TEST_F(StringUtilsNumbersTest, SignedConversion) {
    const struct {
        const char* text;
        int expected;
        const char* logged; // nullptr: no log line
    } cases[] = {
        {"42abc", 42, nullptr},
        {"-0", 0, nullptr},
        {"2147483647", INT_MAX, nullptr},
        {"-2147483648", INT_MIN, nullptr},
        {"007", 7, nullptr},
        {" 42", -1, kNotANumber},
        {"+42", -1, kNotANumber},
        {"-", -1, kNotANumber},
        {"", -1, kNotANumber},
        {"abc", -1, kNotANumber},
        {"2147483648", -1, kTooLarge},
        {"-2147483649", -1, kTooLarge},
        {"99999999999", -1, kTooLarge},
        {"99999999999x", -1, kTooLarge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::stringToNumType<int>(c.text, -1), c.expected) << c.text;
        const std::string line = takeLine();
        if (c.logged) {
            EXPECT_TRUE(line.find(std::string("[Ovelin::StringUtils::stringToNumType]  ") + c.logged +
                                  " \n") != std::string::npos)
                << c.text << ": " << line;
            EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
        } else {
            EXPECT_EQ(line, "") << c.text;
        }
    }
}

TEST_F(StringUtilsNumbersTest, UnsignedConversion) {
    EXPECT_EQ(StringUtils::stringToNumType<unsigned long long>("18446744073709551615", 5), ULLONG_MAX);
    EXPECT_EQ(takeLine(), "");
    EXPECT_EQ(StringUtils::stringToNumType<unsigned long long>("18446744073709551616", 5), 5u);
    EXPECT_NE(takeLine().find(kTooLarge), std::string::npos);
    EXPECT_EQ(StringUtils::stringToNumType<unsigned long long>("-5", 5), 5u);
    EXPECT_NE(takeLine().find(kNotANumber), std::string::npos);
    EXPECT_EQ(StringUtils::stringToNumType<unsigned long long>("1700000000123 ms", 0), 1700000000123ULL);
}

TEST_F(StringUtilsNumbersTest, NothingIsLoggedBelowTheErrorThreshold) {
    Logger::setLevel(-1);
    EXPECT_EQ(StringUtils::stringToNumType<int>("x", 3), 3);
    EXPECT_TRUE(g_lines.empty());
    Logger::setLevel(LogLevel::Verbose);
}

TEST_F(StringUtilsNumbersTest, CompareVersions) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},  {"1.06", "1.6", 0},  {"1", "1.0.0", 0},    {"", "0", 0},   {"2.0", "10.0", -1},
        {"1.2.0", "1.2", 0}, {"1.2.1", "1.2", 1}, {"1.2", "1.2.1", -1}, {"2b", "2", 0}, {"1.05", "1.06", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST_F(StringUtilsNumbersTest, FormatStaysWithinItsLimit) {
    EXPECT_EQ(StringUtils::format("%s=%d %%", "n", -3), "n=-3 %");
    EXPECT_EQ(StringUtils::format("%s", "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_TRUE(g_lines.empty());

    const std::string exact(StringUtils::formatLimit, 'x');
    EXPECT_EQ(StringUtils::format("%s", exact.c_str()), exact);
    EXPECT_TRUE(g_lines.empty());

    // Longer output is cut at the limit and the cut is reported, without the text.
    const std::string longText = std::string(500, 'y');
    const std::string cut = StringUtils::format("SELECT * FROM t WHERE v = '%s'", longText.c_str());
    EXPECT_EQ(cut.size(), StringUtils::formatLimit);
    EXPECT_EQ(cut.rfind("SELECT * FROM t WHERE v = 'yyy", 0), 0u);
    EXPECT_EQ(cut.back(), 'y'); // the closing quote is lost: why values must be bound, not formatted
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].rfind("Warning: ", 0), 0u);
    EXPECT_EQ(g_lines[0].find("yyyy"), std::string::npos);
}

TEST_F(StringUtilsNumbersTest, FormatMayCutInsideAUtf8Character) {
    std::string text(StringUtils::formatLimit - 1, 'a');
    text += "\xC3\xA9";
    const std::string cut = StringUtils::format("%s", text.c_str());
    EXPECT_EQ(cut.size(), StringUtils::formatLimit);
    EXPECT_EQ(static_cast<unsigned char>(cut.back()), 0xC3);
}

TEST_F(StringUtilsNumbersTest, Hex) {
    const unsigned char bytes[] = {0x00, 0x9F, 0xFF};
    EXPECT_EQ(StringUtils::toHex(bytes, 3), "009fff");
    EXPECT_EQ(StringUtils::toHex(bytes, 0), "");
    EXPECT_EQ(StringUtils::toHex(bytes, -1), "");

    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0A-ff", {0x0A, 0xFF}},
        {"0-A", {}},
        {"abc", {0xAB}},
        {"12zz34", {0x12}},
        {"", {}},
        {"-00-", {0x00}},
        {"DEADbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto& c : cases) {
        std::size_t count = 99;
        const std::vector<unsigned char> decoded = StringUtils::fromHex(c.text, &count);
        EXPECT_EQ(decoded, c.bytes) << c.text;
        EXPECT_EQ(count, c.bytes.size()) << c.text;
    }
    // Round trip of every byte value.
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    EXPECT_EQ(StringUtils::fromHex(StringUtils::toHex(all.data(), 256)), all);
}

TEST_F(StringUtilsNumbersTest, SteadyClockNeverGoesBack) {
    std::int64_t previous = steadyTimeMillis();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = steadyTimeMillis();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

} // namespace
} // namespace Ovelin
