#include "security/SecureFlags.h"

#include "security/SecureSettings.h"
#include "utils/PlatformUtils.h"

namespace Ovelin {

std::vector<std::string> SecureFlags::enabledKeys(const std::unordered_set<std::string>& keys) {
    std::vector<std::string> enabled;
    for (const std::string& key : keys)
        if (SecureSettings::instance().getIntValueForKey(key, 0, "primary", "local") != 0)
            enabled.push_back(key);
    return enabled;
}

bool SecureFlags::disableKeys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        PlatformUtils::setUserPreference("MP_REMINDER_STAGE", "-1");
        if (!SecureSettings::instance().setIntValueForKey(key, 0, "primary", "local"))
            return false;
    }
    return true;
}

std::vector<std::string> enabledSecurePreferenceKeys(const std::unordered_set<std::string>& keys) {
    return SecureFlags::enabledKeys(keys);
}

} // namespace Ovelin
