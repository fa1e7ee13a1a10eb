#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

// One-shot callbacks for the core, which has no event loop of its own: each scheduled
// callback waits under a fresh key while the desktop host runs a single-shot timer on the
// GUI thread; when the timer expires the host hands the key back to fire(), which calls the
// callback with its data on the GUI thread. Cancelling forgets the key; the host's timer
// still expires and then finds nothing to call.
class TimerRegistry {
public:
    using Callback = std::function<void(const std::string& data)>;

    TimerRegistry() = default;
    TimerRegistry(const TimerRegistry&) = delete;
    TimerRegistry& operator=(const TimerRegistry&) = delete;

    // The registry of the core root.
    static TimerRegistry& instance();

    // Returns the key of the new timer (a UUID, never reused). A delay of 0 fires after
    // 100 ms. Any thread may schedule.
    std::string schedule(Callback callback, std::int32_t delaySeconds, const std::string& data);
    template <typename Object>
    std::string schedule(void (Object::*method)(const std::string&), Object* object,
                         std::int32_t delaySeconds, const std::string& data) {
        return schedule([object, method](const std::string& value) { (object->*method)(value); },
                        delaySeconds, data);
    }

    // Called by the host on the GUI thread. The callback runs outside the lock, so it may
    // schedule or cancel timers itself. An unknown or cancelled key does nothing.
    void fire(const char* key);

    // Unknown and empty keys are no error.
    void cancel(const std::string& key);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, Callback> callbacks_;
    std::unordered_map<std::string, std::string> data_;
};

} // namespace Ovelin
