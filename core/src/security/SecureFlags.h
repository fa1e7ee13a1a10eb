#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace Ovelin {

// On/off flags kept as integers in the secure settings (team "local", vault
// "primary"), such as the biometric-unlock switches.
class SecureFlags {
public:
    // The keys whose stored value is not 0, in the set's iteration order.
    static std::vector<std::string> enabledKeys(const std::unordered_set<std::string>& keys);
    // Stores 0 under each key, after switching the master-password reminder off
    // (its stage lives in the per-user preferences, where the reminder reads it);
    // stops at the first failed write and returns false.
    static bool disableKeys(const std::vector<std::string>& keys);
};

std::vector<std::string> enabledSecurePreferenceKeys(const std::unordered_set<std::string>& keys);

} // namespace Ovelin
