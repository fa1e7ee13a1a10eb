#pragma once

#include <string_view>

namespace Ovelin {

// Whether the whole text is exactly one mailbox in the address syntax of mail headers: a bare
// address (local part "@" domain) or a display name followed by the address in angle brackets,
// with white space and (comments) allowed around the parts. Lists and trailing text are refused.
bool isSingleMailbox(std::string_view text);

} // namespace Ovelin
