#pragma once

#include "security/SecureMemory.h"

#include <string>

namespace Ovelin {

// A receiver of the core's notifications. Every call arrives synchronously on
// the thread that sent the notification; a subscriber that needs another
// thread moves the event there itself. A subscriber implements the channels it
// listens to; the others do nothing.
class INMSubscriber {
public:
    virtual ~INMSubscriber() = default;

    // Ordinary notifications. The vault uuid and team id refer to copies made
    // for this subscriber alone.
    virtual void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                                    const std::string& vaultUuid, const std::string& teamId) = 0;
    // Notifications whose data must not stay in ordinary memory.
    virtual void handleSecureNotification(const std::string& /*name*/, const std::string& /*type*/,
                                          const std::string& /*data*/, const std::string& /*vaultUuid*/,
                                          const std::string& /*teamId*/) {}
    // A message for the browser assistant popup's user interface.
    virtual void handleHelperNotification(const std::string& /*name*/, const secure_string& /*data*/,
                                          const std::string& /*clientUuid*/) {}
    // A message from the browser assistant popup's user interface.
    virtual void handleHelperUINotification(const std::string& /*name*/, const secure_string& /*data*/,
                                            const std::string& /*clientUuid*/) {}
};

} // namespace Ovelin
