#pragma once

#include <string>

namespace Ovelin {

class SafeQL;

namespace WebsiteLists {

// The secure settings connection; throws when the store is not open.
SafeQL& database();
void logDebug(const char* context, const std::string& text);
// "?,?,?" for n parameters.
std::string placeholders(std::size_t n);

} // namespace WebsiteLists
} // namespace Ovelin
