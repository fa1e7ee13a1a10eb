#pragma once

#include <string>

namespace Ovelin {

// The text as it can stand between the apostrophes of a search-query string
// literal that travels in a URL query: a backslash before every backslash and
// apostrophe, then percent-encoded (letters, digits and "_~-./:" stay, every
// other byte becomes "%" and two lowercase hex digits).
std::string escapeQueryLiteral(std::string text);

} // namespace Ovelin
