#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Ovelin::utils {

// An RFC 3339 date-time ("2006-01-02T15:04:05", optional fraction, then "Z" or "+hh:mm"/"-hh:mm")
// as Unix seconds; nullopt when the text is not one.
std::optional<std::int64_t> ParseRfc3339(std::string_view text);

// Unix seconds of the first instant of year 1, the zero time of an unreadable date.
inline constexpr std::int64_t kZeroTimeUnix = -62135596800;

} // namespace Ovelin::utils
