#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class INotificationSubscriber;

// Hands the core's notifications to every registered subscriber, synchronously
// on the caller's thread. Subscribers are not owned.
class NotificationManager {
public:
    NotificationManager() = default;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    static NotificationManager& instance();

    void addSubscriber(INotificationSubscriber* subscriber);
    void removeSubscriber(INotificationSubscriber* subscriber);

    // Logs the notification at Debug level and calls each subscriber in the
    // order they registered. No lock is held during the calls, so a subscriber
    // may notify or unsubscribe from its handler.
    void notify(const std::string& name, const std::string& type, const std::string& data,
                const std::string& vaultUuid, const std::string& teamId);

private:
    std::mutex m_mutex;
    std::vector<INotificationSubscriber*> m_subscribers;
};

} // namespace Ovelin
