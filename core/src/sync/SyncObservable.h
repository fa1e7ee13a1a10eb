#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// Told the result of every successful round of a vault.
class SyncObserver {
public:
    virtual void onSyncDone(const nlohmann::json& data, const std::string& vaultUuid,
                            const std::string& teamId) = 0;
    virtual ~SyncObserver() = default;
};

// Observers of a sync worker by (vault uuid, team id). Removal is deferred to
// the end of the notification, so an observer may unregister from inside its
// own callback.
class Observable {
public:
    virtual ~Observable() = default;

    // A second registration for the same key replaces the first.
    void addObserver(SyncObserver* observer, const std::string& vaultUuid, const std::string& teamId);
    void removeObserver(const std::string& vaultUuid, const std::string& teamId);
    void notifyObservers(const nlohmann::json& data, const std::string& vaultUuid, const std::string& teamId);

private:
    using Key = std::pair<std::string, std::string>;
    std::shared_mutex observersLock;
    std::map<Key, SyncObserver*> observers;
    std::mutex removalLock;
    std::vector<Key> pendingRemovals;
};

} // namespace Ovelin
