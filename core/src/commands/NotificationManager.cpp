#include "commands/NotificationManager.h"

#include "commands/Core.h"
#include "commands/INMSubscriber.h"
#include "foundation/Logger.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

NotificationManager& NotificationManager::instance() {
    return Core::instance().notificationManager();
}

void NotificationManager::addSubscriber(std::shared_ptr<INMSubscriber> subscriber) {
    if (!subscriber)
        return;
    std::lock_guard lock(m_mutex);
    INMSubscriber* raw = subscriber.get();
    m_subscribers.push_back({raw, std::move(subscriber)});
}

void NotificationManager::addSubscriber(INMSubscriber* subscriber) {
    if (!subscriber)
        return;
    std::lock_guard lock(m_mutex);
    const bool known = std::any_of(m_subscribers.begin(), m_subscribers.end(),
                                   [subscriber](const Entry& e) { return e.subscriber == subscriber; });
    if (!known)
        m_subscribers.push_back({subscriber, nullptr});
}

void NotificationManager::removeSubscriber(INMSubscriber* subscriber) {
    std::lock_guard lock(m_mutex);
    m_subscribers.erase(std::remove_if(m_subscribers.begin(), m_subscribers.end(),
                                       [subscriber](const Entry& e) { return e.subscriber == subscriber; }),
                        m_subscribers.end());
}

void NotificationManager::addHelperSubscriber(INMSubscriber* subscriber) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "").append("addHelperSubscriber ");
    if (!subscriber)
        return;
    std::lock_guard lock(m_mutex);
    m_helperSubscribers.push_back(subscriber);
}

void NotificationManager::addHelperUISubscriber(std::shared_ptr<INMSubscriber> subscriber) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "").append("addHelperUISubscriber");
    if (!subscriber)
        return;
    std::lock_guard lock(m_mutex);
    m_helperUISubscribers.push_back(std::move(subscriber));
}

std::vector<NotificationManager::Entry> NotificationManager::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_subscribers;
}

void NotificationManager::notify(const std::string& name, const std::string& type, const std::string& data,
                                 const std::string& vaultUuid, const std::string& teamId) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "NotificationManager::notify")
            .append("Name: " + name + "\tType: " + type + "\tData: " + data + "\tVaultUUID: " + vaultUuid +
                    "\tTeamID: " + teamId);
    }
    for (const Entry& entry : snapshot()) {
        const std::string vaultCopy = vaultUuid;
        const std::string teamCopy = teamId;
        entry.subscriber->handleNotification(name, type, data, vaultCopy, teamCopy);
    }
}

void NotificationManager::notifyLocalVaultChanged(const Vault& vault, const std::string& vaultUuid) {
    notifyLocalVaultChanged(vaultUuid, vault.getTeamId());
}

void NotificationManager::notifyLocalVaultChanged(const std::string& vaultUuid, const std::string& teamId) {
    for (const Entry& entry : snapshot()) {
        const std::string vaultCopy = vaultUuid;
        const std::string teamCopy = teamId;
        entry.subscriber->handleNotification("local_vault_changed", "sync", "{}", vaultCopy, teamCopy);
    }
}

void NotificationManager::notifyHelperUI(const std::string& name, const secure_string& data,
                                         const std::string& clientUuid) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "").append("notifyHelperUI ");
    std::vector<std::shared_ptr<INMSubscriber>> targets;
    {
        std::lock_guard lock(m_mutex);
        targets = m_helperUISubscribers;
    }
    for (const auto& subscriber : targets) {
        if (Logger::isLevelEnabled(LogLevel::Debug)) {
            LogMessage(LogLevel::Debug, "")
                .append("notifyHelperUI inside loop name :" + name)
                .append("clientUUID :" + clientUuid);
        }
        subscriber->handleHelperNotification(name, data, clientUuid);
    }
}

void NotificationManager::notifyHelper(const std::string& name, const secure_string& data,
                                       const std::string& clientUuid) {
    std::vector<INMSubscriber*> targets;
    {
        std::lock_guard lock(m_mutex);
        targets = m_helperSubscribers;
    }
    for (INMSubscriber* subscriber : targets)
        subscriber->handleHelperUINotification(name, data, clientUuid);
}

} // namespace Ovelin
