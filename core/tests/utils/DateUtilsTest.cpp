#include "utils/DateUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace Ovelin;

namespace {

TEST(DateUtilsTest, Iso8601ReadsUtcAndOffsetForms) {
    const struct {
        const char* text;
        std::int64_t millis;
    } cases[] = {
        {"2024-03-05T10:20:30Z", 1709634030000},
        {"2024-03-05T10:20:30.250Z", 1709634030250},
        {"2024-03-05T12:20:30+02:00", 1709634030000},
        {"2024-03-05T02:20:30-08:00", 1709634030000},
        {"2024-03-05T10:20:30Z and more", 1709634030000},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-30T00:00:00Z", 0},
        {"2023-02-29T00:00:00Z", 0},
        {"2024-03-05T24:00:00Z", 0},
        {"2024-13-05T10:20:30Z", 0},
        {"2024-03-05 10:20:30", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateUtils::parseIso8601Millis(c.text), c.millis);
    }
}

TEST(DateUtilsTest, EpochSecondsFromHttpAndIsoDates) {
    const struct {
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {"Tue, 05 Mar 2024 10:20:30 GMT", 1709634030},
        {"Tuesday, 05-Mar-24 10:20:30 GMT", 1709634030},
        {"Tue Mar  5 10:20:30 2024", 1709634030},
        {"Tue, 05 Mar 2024 03:20:30 -0700", 1709634030},
        {"2024-03-05T10:20:30.999Z", 1709634030},
        {"2024-03-05T12:20:30+02:00", 1709634030},
        {"2040-01-01T00:00:00Z", 2208988800}, // beyond 32-bit seconds
        {"", 0},
        {"not a date", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateUtils::toEpochSeconds(c.text), c.seconds);
    }
}

TEST(DateUtilsTest, ExpiryDatesInTheirManyForms) {
    const struct {
        const char* text;
        int year, month, day;
    } cases[] = {
        {"12/25", 2025, 12, 0},
        {"12/2025", 2025, 12, 0},
        {"2025/12", 2025, 12, 0},
        {"1225", 2025, 12, 0},
        {"122025", 2025, 12, 0},
        {"125", 2025, 1, 0},
        {"12025", 2025, 1, 0},
        {"15/12/2025", 2025, 12, 15},
        {"15.12.2025", 2025, 12, 15},
        {"Dec/15/2025", 2025, 12, 15},
        {"Dec/2025", 2025, 12, 0},
        {"2025-Dec", 2025, 12, 0},
        {"mar/26", 2026, 3, 0},
        {"Foo/2025", 2025, 12, 0},
        {"Dec2025", 20, 0, 0},
        {"Dec 2025", 20, 0, 0},
        {" 12 / 25 ", 2025, 12, 0},
        {"", 20, 0, 0},
        {"1", 20, 0, 0},
        {"12/", 20, 0, 0},
        {"a/b/c", 20, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpiryDate date = DateUtils::parseExpiryDate(c.text);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
    }
}

TEST(DateUtilsTest, EndOfDayEpoch) {
    const struct {
        int day, month, year;
        std::int64_t seconds;
    } cases[] = {
        {0, 12, 2025, 1767225599}, // '12/25' expires at the end of December
        {0, 2, 2024, 1709251199},  {0, 2, 2100, 4107542399},
        {0, 2, 2000, 951868799},   {29, 2, 2024, 1709251199},
        {29, 2, 2023, -1},         {31, 4, 2025, -1},
        {1, 1, 1960, -1},          {1, 13, 2025, -1},
        {1, 0, 2025, -1},          {0, 0, 20, -1},
        {1, 1, 1970, 86399},       {31, 12, 9999, 253402300799},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year));
        EXPECT_EQ(DateUtils::toEndOfDayEpoch(c.day, c.month, c.year), c.seconds);
    }
    const ExpiryDate noMonth = DateUtils::parseExpiryDate("Dec2025");
    EXPECT_EQ(DateUtils::toEndOfDayEpoch(noMonth.day, noMonth.month, noMonth.year), -1);
}

TEST(DateUtilsTest, MonthNames) {
    const struct {
        const char* name;
        int month;
    } cases[] = {{"jan", 1},   {"January", 1}, {"FEB", 2}, {"september", 9}, {"Sep", 9},
                 {"sept", 12}, {"dec", 12},    {"", 12},   {"may", 5},       {"Juli", 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(monthNumberFromName(c.name), c.month) << c.name;
    }
}

TEST(DateUtilsTest, UuidsAreFreshLowercaseGroups) {
    const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = generateUuid();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(DateUtilsTest, ClockReadsWholeUnixSeconds) {
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint64_t now = currentTimeSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
}

} // namespace
