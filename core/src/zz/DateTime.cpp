#include "zz/DateTime.h"

#include "zz/Text.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace zz::time {

DateTime::DateTime() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    set(std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(sinceEpoch)
            .count());
}

DateTime DateTime::fromUnixMilliseconds(std::int64_t millis) {
    DateTime d;
    d.set(millis * 10000);
    return d;
}

void DateTime::set(std::int64_t ticks) {
    m_seconds = ticks / 10000000;
    m_milliseconds = static_cast<int>(ticks / 10000 - m_seconds * 1000);
    char frac[8];
    std::snprintf(frac, sizeof frac, "%03d", m_milliseconds);
    m_fraction = frac;
    const std::time_t t = static_cast<std::time_t>(m_seconds);
    localtime_r(&t, &m_local);
}

std::string DateTime::to_string(const char* format) const {
    std::string fmt = format ? format : "";
    text::replace_all_escaped(fmt, "%frac", m_fraction);
    std::vector<char> buffer(fmt.size() + 100, '\0');
    for (;;) {
        const std::size_t n = std::strftime(buffer.data(), buffer.size(), fmt.c_str(), &m_local);
        if (n != 0)
            return std::string(buffer.data(), n);
        if (buffer.size() > 2048)
            return "String size exceed limit!";
        buffer.assign(buffer.size() * 2, '\0');
    }
}

} // namespace zz::time
