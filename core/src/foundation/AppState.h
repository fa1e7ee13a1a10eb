#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// The state the core is in; callers make every transition. Numbers outside
// the list may be stored and are named "UNKNOWN".
enum class AppState : std::int32_t {
    NONE = 0,
    CONFIGURED_BUT_NOT_OPENED = 1,
    DATA_DOES_NOT_EXIST = 2,
    OPEN_UNLOCKED = 3,
    LOCKED_OPEN = 4,
    LOCKED_CLOSED = 5,
    LOCKED_BY_PIN = 6,
};

// The state's name; "UNKNOWN" for a number outside the list.
inline std::string appStateToString(AppState state) {
    switch (state) {
    case AppState::NONE:
        return "NONE";
    case AppState::CONFIGURED_BUT_NOT_OPENED:
        return "CONFIGURED_BUT_NOT_OPENED";
    case AppState::DATA_DOES_NOT_EXIST:
        return "DATA_DOES_NOT_EXIST";
    case AppState::OPEN_UNLOCKED:
        return "OPEN_UNLOCKED";
    case AppState::LOCKED_OPEN:
        return "LOCKED_OPEN";
    case AppState::LOCKED_CLOSED:
        return "LOCKED_CLOSED";
    case AppState::LOCKED_BY_PIN:
        return "LOCKED_BY_PIN";
    }
    return "UNKNOWN";
}

// True for the states in which the vault data may not be read.
inline bool isLockedState(AppState state) {
    switch (state) {
    case AppState::CONFIGURED_BUT_NOT_OPENED:
    case AppState::LOCKED_OPEN:
    case AppState::LOCKED_CLOSED:
    case AppState::LOCKED_BY_PIN:
        return true;
    default:
        return false;
    }
}

} // namespace Ovelin
