#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// The core's clock: whole seconds since 1970-01-01T00:00:00 UTC.
std::uint64_t currentTimeSeconds();

// A new random (version 4) UUID as 36 lowercase characters grouped 8-4-4-4-12.
std::string generateUuid();

// 1-12 for an English month name or its three-letter abbreviation in any letter case;
// 12 for any other text.
std::int32_t monthNumberFromName(const std::string& name);

// A date read from a free-form expiry text. day 0: the text named no day (the whole month
// is meant); month 0: no month could be read.
struct ExpiryDate {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};

// Date texts of cloud services and card expiry dates. Nothing here throws: unreadable
// input gives 0 (or -1 where stated).
class DateUtils {
public:
    DateUtils() = delete;

    // "YYYY-MM-DDThh:mm:ss[.fff]Z" or with a "+hh:mm"/"-hh:mm" offset, as UTC milliseconds;
    // 0 when the text is neither.
    static std::int64_t parseIso8601Millis(const std::string& text);

    // An HTTP/mail date or an ISO-8601 timestamp as Unix seconds; 0 when neither reads.
    static std::int64_t toEpochSeconds(const std::string& text);

    // '12/25', '1225', 'Dec/2025', '15.12.2025' and the like. Two-digit years are 20xx.
    static ExpiryDate parseExpiryDate(const std::string& text);

    // 23:59:59 UTC of the day (day 0: of the last day of the month) as Unix seconds; -1
    // for an impossible date or one before 1970. The day and the month are read as
    // unsigned 8-bit values and the year as a signed 16-bit value.
    static std::int64_t toEndOfDayEpoch(int day, int month, int year);
};

} // namespace Ovelin
