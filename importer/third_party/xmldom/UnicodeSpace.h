#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Ovelin::xmldom {

// White space as Unicode defines it: the ASCII controls \t \n \v \f \r, the
// blank, U+0085, U+00A0 and the space separators (U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Text is UTF-8.

// Length in bytes of the white-space character that starts at pos, or 0.
std::size_t unicodeSpaceAt(std::string_view text, std::size_t pos);
// Length in bytes of the white-space character that ends just before end, or 0.
std::size_t unicodeSpaceBefore(std::string_view text, std::size_t end);
// The text without white space at both ends.
std::string trimUnicodeSpace(std::string_view text);

} // namespace Ovelin::xmldom
