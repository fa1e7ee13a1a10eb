#include "formatframe/DisplayText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace Ovelin {

namespace {

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

} // namespace

std::string DisplayText::calendarDate(double seconds) {
    // Keep far-off values inside the range of the integer arithmetic below.
    constexpr double kLimit = 1e17;
    double t = std::trunc(seconds);
    if (!(t > -kLimit))
        t = -kLimit;
    if (t > kLimit)
        t = kLimit;
    auto s = static_cast<std::int64_t>(t);
    std::int64_t days = s / 86400;
    if (s % 86400 < 0)
        --days;
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    return std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y);
}

std::string DisplayText::generalNumber(double value) {
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, sci.ptr);
    auto e = text.find('e');
    int exp = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    if (value == 0 || (exp >= -4 && exp < 6)) {
        auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        return std::string(buf, fixed.ptr);
    }
    return text;
}

std::string DisplayText::monthYear(double value) {
    std::string text = generalNumber(value);
    if (text.size() == 6 && text.find_first_not_of("0123456789") == std::string::npos)
        return text.substr(4, 2) + "/" + text.substr(0, 4);
    return text;
}

} // namespace Ovelin
