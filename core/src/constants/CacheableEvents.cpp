#include "constants/CacheableEvents.h"

namespace Ovelin {

const std::unordered_set<std::string> cacheableEventNames{
    "app_unlocked",   "app_unlock_failed", "multiple_failed_unlock_attempts", "incorrect_password_restore",
    "restore_failed", "restored",
};

bool isCacheableEventName(const std::string& name) {
    return cacheableEventNames.count(name) != 0;
}

} // namespace Ovelin
