#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text operations the importers share. All work on UTF-8; a byte that is not valid UTF-8 counts as
// U+FFFD where characters are mapped.
namespace Ovelin::Text {

// Unicode lower and upper case of every character (simple mappings, no language rules).
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// Title-casing: the first character and every character right after a separator become title case;
// nothing is lowered. Separators: ASCII characters other than letters, digits and "_", and non-ASCII
// white space. "e-mail" -> "E-Mail", "my_pin" -> "My_pin", "TFC:keeper" -> "TFC:Keeper".
std::string titleCase(std::string_view s);

// Unicode title casing by words: in each word the first cased letter becomes title case and every
// later cased letter lower case. Words run over letters, digits, connectors ("_"), marks and format
// characters, and over one mid-word character (apostrophe, ".", ":") between them.
// "cardNumber" -> "Cardnumber", "TOTP KEY" -> "Totp Key", "E-mail" -> "E-Mail".
std::string unicodeTitleCase(std::string_view s);

// Equality under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// "1", "t", "T", "TRUE", "true", "True".
bool isTrueForm(std::string_view s);
// true for the forms above, false for "0", "f", "F", "FALSE", "false", "False", nothing otherwise.
std::optional<bool> parseTruth(std::string_view s);

// Unicode white space removed at both ends.
std::string_view trimSpace(std::string_view s);
// Every character of cutset removed at both ends (cutset of ASCII characters).
std::string_view trim(std::string_view s, std::string_view cutset);
bool isSpace(char32_t c);

// Pieces of s between occurrences of sep (non-empty); the empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// Every line break ("\r\n", a lone "\r" or "\n") as one line feed.
std::string uniformLineEnds(std::string_view s);
bool contains(std::string_view s, std::string_view part);

// A decimal integer: optional "+" or "-", then one or more digits, within the signed 64-bit range.
std::optional<std::int64_t> parseInt64(std::string_view s);
// As parseInt64, but a number beyond the range gives the nearest end of the range.
std::optional<std::int64_t> parseInt64Saturating(std::string_view s);

} // namespace Ovelin::Text
