#pragma once

#include <string>
#include <vector>

namespace zz::text {

// Strict conversions: any malformed input (bad or cut-short sequences, overlong
// forms, surrogates, code points above U+10FFFF, U+FFFE and U+FFFF) throws
// zz::RuntimeException and produces nothing.
std::u16string utf8_to_utf16(const std::string& utf8);
std::string utf16_to_utf8(const std::u16string& utf16);

// True when utf8_to_utf16 would accept the text.
bool is_valid_utf8(const std::string& utf8);

// Replaces each occurrence of what by with; an occurrence preceded by "%" is
// kept and loses the "%". The search resumes one character past the inserted text.
void replace_all_escaped(std::string& text, const std::string& what, const std::string& with);

// The non-empty pieces between delimiters.
std::vector<std::string> split(const std::string& text, char delimiter);
std::string strip_prefix(std::string text, const std::string& prefix);
// The non-empty parts joined by separator.
std::string join(std::vector<std::string> parts, char separator);

} // namespace zz::text
