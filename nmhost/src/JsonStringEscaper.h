#pragma once

#include <string>
#include <string_view>

namespace Ovelin::NmHost {

// Writes text as a JSON string literal in the host's one exact form: '"' and
// '\' escaped with a backslash; \b \f \n \r \t for those control characters and
// \u00XX (lower-case hex) for the other ones below U+0020; '<', '>' and '&' as
// \u003c, \u003e and \u0026 so that echoed text can never read as markup;
// U+2028 and U+2029 as \u2028 and \u2029; every byte that is not part of
// well-formed UTF-8 as \ufffd; everything else as it is.
class JsonStringEscaper {
public:
    // Appends the quoted literal to `out`.
    static void appendQuoted(std::string& out, std::string_view text);
};

} // namespace Ovelin::NmHost
