#pragma once

#include "commands/NotificationManager.h"
#include "foundation/AppState.h"
#include "foundation/Config.h"
#include "utils/TimerRegistry.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace Ovelin {

// The core root: owns every core service. The desktop application creates one
// and keeps it for the life of the process; Core::instance() reaches it (and
// makes a process-wide one on first use when nothing created it, as in tools
// and tests).
class Core {
public:
    // Whole Unix seconds; a seam so that the times kept here can be tested.
    using Clock = std::function<std::int64_t()>;

    Core();
    explicit Core(Clock clock);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static Core& instance();

    AppState getAppState() const;
    // Entering OPEN_UNLOCKED (also again while unlocked) stamps unlockedAt and
    // credentialVerifiedAt with the current time.
    void setAppState(AppState state);
    bool isLocked() const;
    // The master password was proven without a change of state.
    void touchCredentialVerifiedTime();
    std::int64_t getUnlockedAt() const { return m_unlockedAt.load(); }
    std::int64_t getCredentialVerifiedAt() const { return m_credentialVerifiedAt.load(); }

    Config& config() { return m_config; }
    TimerRegistry& timerRegistry() { return m_timerRegistry; }
    NotificationManager& notificationManager() { return m_notificationManager; }

private:
    std::atomic<std::int32_t> m_appState{0};
    std::atomic<std::int64_t> m_unlockedAt{0};
    std::atomic<std::int64_t> m_credentialVerifiedAt{0};
    Config m_config;
    TimerRegistry m_timerRegistry;
    NotificationManager m_notificationManager;
    Clock m_clock;
};

} // namespace Ovelin
