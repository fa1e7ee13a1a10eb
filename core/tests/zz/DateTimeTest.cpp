#include "zz/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>

namespace zz::time {
namespace {

std::int64_t localNoonMillis() {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

TEST(ZzDateTimeTest, FractionIsThreeDigits) {
    const DateTime noon = DateTime::fromUnixMilliseconds(localNoonMillis() + 7);
    EXPECT_EQ(noon.to_string("%H:%M:%S.%frac"), "12:00:00.007");
    EXPECT_EQ(noon.milliseconds(), 7);
    EXPECT_EQ(noon.to_string("%y-%m-%d %H:%M:%S.%frac"), "25-01-02 12:00:00.007");
    EXPECT_EQ(DateTime::fromUnixMilliseconds(localNoonMillis() + 999).to_string("%frac"), "999");
}

TEST(ZzDateTimeTest, NowMatchesTheClock) {
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = seconds();
    const DateTime now;
    const std::int64_t after = seconds();
    EXPECT_GE(now.unixSeconds(), before);
    EXPECT_LE(now.unixSeconds(), after);
    EXPECT_TRUE(std::regex_match(now.to_string("%H:%M:%S.%frac"), std::regex(R"(\d\d:\d\d:\d\d\.\d{3})")));
}

TEST(ZzDateTimeTest, OverlongResultGivesTheLimitText) {
    std::string format;
    for (int i = 0; i < 200; ++i)
        format += "%c";
    EXPECT_EQ(DateTime().to_string(format.c_str()), "String size exceed limit!");
    // A result that needs the buffer to grow once or twice still comes back whole.
    std::string medium;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        medium += "%A ";
        expected += "Thursday ";
    }
    EXPECT_EQ(DateTime::fromUnixMilliseconds(localNoonMillis()).to_string(medium.c_str()), expected);
}

} // namespace
} // namespace zz::time
