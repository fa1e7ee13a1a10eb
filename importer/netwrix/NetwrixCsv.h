#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Ovelin::NetwrixCsv {

// The separator of an export whose fields may be split by "," or ";": the one whose field count
// agrees best with the number of quoted fields in the first non-blank line ("," on a tie).
char detectSeparator(std::string_view line);

// A tolerant pass over the whole text: quotes switch quoting on anywhere, CR, LF and CR LF end rows
// outside quotes, every field is trimmed of white space and of a leading byte-order mark, rows
// whose fields are all empty are dropped. Bytes that are not UTF-8 become U+FFFD.
std::vector<std::vector<std::string>> parseCSVContent(std::string_view text, char separator);

} // namespace Ovelin::NetwrixCsv
