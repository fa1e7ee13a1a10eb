#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ovelin {

// Strict UTF-8 decoding: overlong forms, surrogates and values above U+10FFFF are invalid, and an
// invalid sequence counts as one bad byte, so every bad byte is reported on its own.
class Utf8 {
public:
    static constexpr char32_t kInvalid = 0xFFFFFFFF;
    static constexpr char32_t kReplacement = 0xFFFD;

    struct Rune {
        char32_t cp;      // kInvalid for a bad byte
        std::size_t size; // bytes taken, 1 for a bad byte
    };

    // Decodes the character that starts at s[pos] (pos < s.size()).
    static Rune decode(std::string_view s, std::size_t pos);
    static void append(char32_t cp, std::string& out);
    // The text with every bad byte replaced by U+FFFD.
    static std::string toValid(std::string_view s);
    static bool isValid(std::string_view s);
};

} // namespace Ovelin
