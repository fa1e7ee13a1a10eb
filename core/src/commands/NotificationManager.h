#pragma once

#include "security/SecureMemory.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class INMSubscriber;
class Vault;

// The core's one broadcast point. Every notification is handed synchronously,
// on the sender's thread, to each subscriber in registration order; a
// subscriber's exception reaches the sender and the later subscribers miss
// that notification.
//
// Besides the ordinary channel there are two small ones between the browser
// assistant popup and the core's browser-extension processor: messages for the
// popup's user interface (notifyHelperUI) and messages from it (notifyHelper).
class NotificationManager {
public:
    NotificationManager() = default;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    static NotificationManager& instance();

    void addSubscriber(std::shared_ptr<INMSubscriber> subscriber);
    // A subscriber the manager does not own; it must stay alive until it is
    // removed or the manager is gone.
    void addSubscriber(INMSubscriber* subscriber);
    void removeSubscriber(INMSubscriber* subscriber);
    // Not owned: must outlive the manager.
    void addHelperSubscriber(INMSubscriber* subscriber);
    void addHelperUISubscriber(std::shared_ptr<INMSubscriber> subscriber);

    void notify(const std::string& name, const std::string& type, const std::string& data,
                const std::string& vaultUuid, const std::string& teamId);
    // "local_vault_changed" of type "sync" for a vault whose data changed by a
    // merge from the cloud.
    void notifyLocalVaultChanged(const Vault& vault, const std::string& vaultUuid);
    void notifyLocalVaultChanged(const std::string& vaultUuid, const std::string& teamId);
    // The data is never written to the log.
    void notifyHelperUI(const std::string& name, const secure_string& data, const std::string& clientUuid);
    void notifyHelper(const std::string& name, const secure_string& data, const std::string& clientUuid);

private:
    struct Entry {
        INMSubscriber* subscriber;
        std::shared_ptr<INMSubscriber> owner; // empty for a subscriber we do not own
    };
    std::vector<Entry> snapshot() const;

    // Registration normally happens once at start-up, but tests and tools
    // subscribe and unsubscribe later, so delivery works on a copy of the list.
    mutable std::mutex m_mutex;
    std::vector<Entry> m_subscribers;
    std::vector<INMSubscriber*> m_helperSubscribers;
    std::vector<std::shared_ptr<INMSubscriber>> m_helperUISubscribers;
};

} // namespace Ovelin
