#include "commands/NotificationManager.h"

#include "commands/Core.h"
#include "commands/INotificationSubscriber.h"
#include "foundation/Logger.h"

#include <algorithm>

namespace Ovelin {

NotificationManager& NotificationManager::instance() {
    return Core::instance().notificationManager();
}

void NotificationManager::addSubscriber(INotificationSubscriber* subscriber) {
    if (!subscriber)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
        m_subscribers.push_back(subscriber);
}

void NotificationManager::removeSubscriber(INotificationSubscriber* subscriber) {
    std::lock_guard lock(m_mutex);
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber),
                        m_subscribers.end());
}

void NotificationManager::notify(const std::string& name, const std::string& type, const std::string& data,
                                 const std::string& vaultUuid, const std::string& teamId) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "Ovelin::NotificationManager::notify")
            .append(name)
            .append(type)
            .append(data)
            .append(vaultUuid)
            .append(teamId);
    }
    std::vector<INotificationSubscriber*> subscribers;
    {
        std::lock_guard lock(m_mutex);
        subscribers = m_subscribers;
    }
    for (INotificationSubscriber* subscriber : subscribers)
        subscriber->handleNotification(name, type, data, vaultUuid, teamId);
}

} // namespace Ovelin
