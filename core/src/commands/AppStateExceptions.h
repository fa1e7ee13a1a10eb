#pragma once

#include "foundation/CommandException.h"

#include <string>

namespace Ovelin {

// The refusals of the application-state gate, one class per refusing state so
// that callers can tell them apart by type. Each carries the refused
// command's type and action, and server type 0.

class AppStateNoneException : public CommandException {
public:
    static constexpr std::int32_t kErrorCode = -964;
    AppStateNoneException(const std::string& type, const std::string& action, const std::string& message,
                          std::int32_t errorCode = kErrorCode)
        : CommandException(type, action, message, errorCode) {}
    AppStateNoneException(const AppStateNoneException&) = default;
};

class AppConfiguredButNotOpenException : public CommandException {
public:
    static constexpr std::int32_t kErrorCode = -966;
    AppConfiguredButNotOpenException(const std::string& type, const std::string& action,
                                     const std::string& message, std::int32_t errorCode = kErrorCode)
        : CommandException(type, action, message, errorCode) {}
    AppConfiguredButNotOpenException(const AppConfiguredButNotOpenException&) = default;
};

class AppNoDataExistsException : public CommandException {
public:
    static constexpr std::int32_t kErrorCode = -963;
    AppNoDataExistsException(const std::string& type, const std::string& action, const std::string& message,
                             std::int32_t errorCode = kErrorCode)
        : CommandException(type, action, message, errorCode) {}
    AppNoDataExistsException(const AppNoDataExistsException&) = default;
};

class AppLockedException : public CommandException {
public:
    static constexpr std::int32_t kErrorCode = -966;
    AppLockedException(const std::string& type, const std::string& action, const std::string& message,
                       std::int32_t errorCode = kErrorCode)
        : CommandException(type, action, message, errorCode) {}
    AppLockedException(const AppLockedException&) = default;
};

class AppPINLockedException : public CommandException {
public:
    static constexpr std::int32_t kErrorCode = -965;
    AppPINLockedException(const std::string& type, const std::string& action, const std::string& message,
                          std::int32_t errorCode = kErrorCode)
        : CommandException(type, action, message, errorCode) {}
    AppPINLockedException(const AppPINLockedException&) = default;
};

} // namespace Ovelin
