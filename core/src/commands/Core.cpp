#include "commands/Core.h"

#include "utils/DateUtils.h"

namespace Ovelin {

namespace {

std::atomic<Core*> g_current{nullptr};

std::int64_t systemSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

Core::Core() : Core(systemSeconds) {}

Core::Core(Clock clock) : m_clock(clock ? std::move(clock) : Clock(systemSeconds)) {
    Core* expected = nullptr;
    g_current.compare_exchange_strong(expected, this);
}

Core::~Core() {
    Core* expected = this;
    g_current.compare_exchange_strong(expected, nullptr);
}

Core& Core::instance() {
    if (Core* current = g_current.load())
        return *current;
    static Core fallback;
    return *g_current.load();
}

AppState Core::getAppState() const {
    return static_cast<AppState>(m_appState.load());
}

void Core::setAppState(AppState state) {
    m_appState.exchange(static_cast<std::int32_t>(state));
    if (getAppState() == AppState::OPEN_UNLOCKED) {
        m_unlockedAt.store(m_clock());
        m_credentialVerifiedAt.store(m_clock());
    }
}

Config& Config::instance() {
    return Core::instance().config();
}

bool Core::isLocked() const {
    return isLockedState(getAppState());
}

void Core::touchCredentialVerifiedTime() {
    m_credentialVerifiedAt.store(m_clock());
}

} // namespace Ovelin
