#pragma once

#include <cstddef>
#include <string_view>

namespace Ovelin::NmHost {

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
class Utf8 {
public:
    // The length of the well-formed sequence that starts at `pos`, or 0 when the
    // byte there does not start one (a lone continuation byte, a cut-off or
    // overlong sequence, a surrogate, a value beyond U+10FFFF).
    static size_t sequenceLength(std::string_view text, size_t pos);
};

} // namespace Ovelin::NmHost
