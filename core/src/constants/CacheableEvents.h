#pragma once

#include <string>
#include <unordered_set>

namespace Ovelin {

// Audit events that may be kept in the event cache while the secure settings
// are closed (and moved into them after the next unlock). Exact names only.
extern const std::unordered_set<std::string> cacheableEventNames;

bool isCacheableEventName(const std::string& name);

} // namespace Ovelin
