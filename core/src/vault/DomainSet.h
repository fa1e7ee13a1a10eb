#pragma once

#include <string>
#include <unordered_set>

namespace Ovelin {

// True when the address's registrable domain, or else its host, is in the set
// (exact comparison).
bool isUrlInDomainSet(const std::unordered_set<std::string>& names, const std::string& url);

} // namespace Ovelin
