#pragma once

#include <string>

namespace Ovelin {

// Texts that the importers show in place of numbers read from an export.
class DisplayText {
public:
    // The calendar date of a time in Unix seconds (the fraction dropped toward zero) as day, month
    // and year without leading zeros, joined by "/": 86400 gives "2/1/1970". Exports keep a
    // date-only value as the start of that day in UTC, so the date is taken in UTC: the zone of
    // the machine that runs the import would move it to the day before west of Greenwich.
    static std::string calendarDate(double seconds);

    // The shortest text that reads back as the same number: plain digits for magnitudes from
    // 0.0001 up to below a million, exponent form beyond ("1e+06", "1.5e-05").
    static std::string generalNumber(double value);

    // A year-and-month number of six digits, year first (202312) as month, "/" and year ("12/2023"); any
    // other number as generalNumber gives it.
    static std::string monthYear(double value);
};

} // namespace Ovelin
