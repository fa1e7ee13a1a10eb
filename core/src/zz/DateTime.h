#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zz::time {

// One moment in local time, with a millisecond fraction.
class DateTime {
public:
    // The current moment.
    DateTime();
    virtual ~DateTime() = default;

    // strftime conversions plus "%frac" for the three millisecond digits
    // ("%%frac" keeps the text). Returns "String size exceed limit!" when the
    // result does not fit in about 2 KiB.
    std::string to_string(const char* format) const;

    std::int64_t unixSeconds() const { return m_seconds; }
    int milliseconds() const { return m_milliseconds; }
    const std::tm& localTime() const { return m_local; }

    // The moment given as Unix milliseconds (used where a fixed moment is needed).
    static DateTime fromUnixMilliseconds(std::int64_t millis);

private:
    void set(std::int64_t ticks100ns);

    std::int64_t m_seconds = 0;
    int m_milliseconds = 0;
    std::string m_fraction;
    std::tm m_local{};
};

} // namespace zz::time
