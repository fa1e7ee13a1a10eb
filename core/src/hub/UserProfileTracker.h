#pragma once

#include "commands/ThreadWorker.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Ovelin {

// Keeps the cloud-account identity (user name and e-mail) saved with each
// synced vault current: after every unlock it asks each eligible vault's cloud
// for the present profile in the background and stores what changed. A
// failed check of a business team is repeated twelve hours later.
class UserProfileTracker : public ThreadWorker {
public:
    UserProfileTracker() = default;
    ~UserProfileTracker() override;

    static UserProfileTracker& instance();

    // -1 stands for the default of 43200 seconds.
    void startTracking(std::uint64_t delay);
    void scheduleTracking(const std::string& vaultUuid, const std::string& teamId, std::uint64_t delay);
    void onTrackingTimer(const std::string& request);
    std::string trackUserProfile(std::string request);
    void handleUserProfileResult(const std::string& result);

    static constexpr std::uint64_t kDefaultDelay = 43200;
    static constexpr const char* kFailedKey = "tracking_failed";

private:
    std::mutex m_timersMutex;
    std::map<std::pair<std::string, std::string>, std::string> m_timers;
};

} // namespace Ovelin
