#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Ovelin {

// LastPass writes some cells as quoted literals with backslash escapes. A text that is exactly one
// such literal gives its content; any other text is no literal.
//   "..."  no raw line feed; escapes \a \b \f \n \r \t \v \\ \" \ooo \xhh \uhhhh \Uhhhhhhhh
//   `...`  raw content without back quotes; carriage returns dropped
//   '.'    one character or one escape (\' allowed, \" not)
std::optional<std::string> unquoteLiteral(std::string_view text);

// The content of the literal, or the text unchanged when it is none.
std::string unquoteOrKeep(std::string_view text);

} // namespace Ovelin
