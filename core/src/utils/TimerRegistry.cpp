#include "utils/TimerRegistry.h"

#include "commands/Core.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"

namespace Ovelin {

TimerRegistry& TimerRegistry::instance() {
    return Core::instance().timerRegistry();
}

std::string TimerRegistry::schedule(Callback callback, std::int32_t delaySeconds, const std::string& data) {
    std::string key = generateUuid();
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.emplace(key, std::move(callback));
    data_.emplace(key, data);
    // The host only posts the timer's start to the GUI thread, so holding the lock here
    // cannot wait on a callback.
    PlatformUtils::startTimer(key, delaySeconds);
    return key;
}

void TimerRegistry::fire(const char* key) {
    if (!key) {
        return;
    }
    Callback callback;
    std::string data;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto callbackEntry = callbacks_.find(key);
        auto dataEntry = data_.find(key);
        if (callbackEntry == callbacks_.end() || dataEntry == data_.end()) {
            return;
        }
        callback = std::move(callbackEntry->second);
        data = std::move(dataEntry->second);
        data_.erase(dataEntry);
        callbacks_.erase(callbackEntry);
    }
    if (callback) {
        callback(data);
    }
}

void TimerRegistry::cancel(const std::string& key) {
    if (key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    data_.erase(key);
    callbacks_.erase(key);
}

} // namespace Ovelin
