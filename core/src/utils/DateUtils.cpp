#include "utils/DateUtils.h"

#include "utils/StringUtils.h"

#include <curl/curl.h>
#include <date/date.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <sstream>
#include <vector>

namespace Ovelin {

std::uint64_t currentTimeSeconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string generateUuid() {
    uuid_t value;
    uuid_generate_random(value);
    std::array<char, 37> text{};
    uuid_unparse_lower(value, text.data());
    return std::string(text.data());
}

std::int32_t monthNumberFromName(const std::string& name) {
    static const std::array<const char*, 12> names = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string full = names[i];
        if (lowered == full || lowered == full.substr(0, 3)) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 12;
}

std::int64_t DateUtils::parseIso8601Millis(const std::string& text) {
    using Millis = date::sys_time<std::chrono::milliseconds>;
    std::istringstream in(text);
    Millis instant{};
    in >> date::parse("%FT%TZ", instant);
    if (in.fail()) {
        in.clear();
        in.str(text);
        instant = Millis{};
        in >> date::parse("%FT%T%Ez", instant);
        if (in.fail()) {
            return 0;
        }
    }
    return instant.time_since_epoch().count();
}

std::int64_t DateUtils::toEpochSeconds(const std::string& text) {
    time_t seconds = curl_getdate(text.c_str(), nullptr);
    if (seconds != -1) {
        return static_cast<std::int64_t>(seconds);
    }
    return parseIso8601Millis(text) / 1000;
}

namespace {

// The leading decimal number of a text; 0 when it does not start with a digit.
std::int32_t leadingNumber(const std::string& text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

ExpiryDate DateUtils::parseExpiryDate(const std::string& input) {
    const std::string text = StringUtils::removeWhitespace(input);
    std::string yearText, monthText, dayText;

    if (StringUtils::isDigits(text)) {
        if (text.size() == 3 || text.size() == 5) {
            monthText = text.substr(0, 1);
            yearText = text.substr(1);
        } else if (text.size() == 4 || text.size() == 6) {
            monthText = text.substr(0, 2);
            yearText = text.substr(2);
        }
    } else if (StringUtils::containsNonLetterOrDigit(text)) {
        char separator =
            *std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); });
        std::vector<std::string> pieces = StringUtils::split(text, separator, 3);
        std::string d, a;
        if (pieces.size() == 2) {
            a = pieces[0];
            yearText = pieces[1];
            if (StringUtils::isAlpha(yearText) || (a.size() == 4 && yearText.size() == 2)) {
                std::swap(a, yearText);
            }
        } else if (pieces.size() >= 3) {
            d = pieces[0];
            a = pieces[1];
            yearText = pieces[2];
        }
        auto number = [](const std::string& piece) { return StringUtils::stringToNumType<int>(piece, 0); };
        int m = 0;
        int dayNumber = 0;
        if (d.empty() && StringUtils::isDigits(a)) {
            m = number(a);
        } else if (StringUtils::isDigits(d) && a.empty()) {
            m = 12;
        } else if (StringUtils::isDigits(d) && StringUtils::isDigits(a)) {
            dayNumber = number(d);
            m = number(a);
        } else if (StringUtils::isAlpha(d) && StringUtils::isDigits(a)) {
            dayNumber = number(a);
            m = monthNumberFromName(d);
        } else if (StringUtils::isAlpha(a) && StringUtils::isDigits(d)) {
            dayNumber = number(d);
            m = monthNumberFromName(a);
        } else if (StringUtils::isAlpha(a)) {
            m = monthNumberFromName(a);
        } else if (StringUtils::isAlpha(d)) {
            m = monthNumberFromName(d);
        }
        monthText = std::to_string(m);
        dayText = std::to_string(dayNumber);
    }

    if (yearText.size() <= 2) {
        yearText.insert(0, "20");
    }
    return ExpiryDate{leadingNumber(yearText), leadingNumber(monthText), leadingNumber(dayText)};
}

std::int64_t DateUtils::toEndOfDayEpoch(int dayValue, int monthValue, int yearValue) {
    auto day = static_cast<std::uint8_t>(dayValue);
    auto month = static_cast<std::uint8_t>(monthValue);
    auto year = static_cast<std::int16_t>(yearValue);
    if (year == INT16_MIN || month < 1 || month > 12) {
        return -1;
    }
    const date::year_month_day_last last{date::year{year} / date::month{month} / date::last};
    const unsigned lastDay = static_cast<unsigned>(last.day());
    if (day == 0) {
        day = static_cast<std::uint8_t>(lastDay);
    }
    if (day > lastDay) {
        return -1;
    }
    const date::sys_days days{date::year{year} / date::month{month} / date::day{day}};
    const std::int64_t seconds = static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + 86399;
    return seconds < 0 ? -1 : seconds;
}

} // namespace Ovelin
