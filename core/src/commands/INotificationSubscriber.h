#pragma once

#include <string>

namespace Ovelin {

// Receives the core's notifications (for example "show_mp_reminder") on the
// thread that sends them.
class INotificationSubscriber {
public:
    virtual ~INotificationSubscriber() = default;
    virtual void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                                    const std::string& vaultUuid, const std::string& teamId) = 0;
};

} // namespace Ovelin
