#include "sync/SyncObservable.h"

namespace Ovelin {

void Observable::addObserver(SyncObserver* observer, const std::string& vaultUuid,
                             const std::string& teamId) {
    std::unique_lock lock(observersLock);
    observers[{vaultUuid, teamId}] = observer;
}

void Observable::removeObserver(const std::string& vaultUuid, const std::string& teamId) {
    std::lock_guard lock(removalLock);
    pendingRemovals.emplace_back(vaultUuid, teamId);
}

void Observable::notifyObservers(const nlohmann::json& data, const std::string& vaultUuid,
                                 const std::string& teamId) {
    {
        std::shared_lock lock(observersLock);
        auto found = observers.find({vaultUuid, teamId});
        if (found != observers.end() && found->second)
            found->second->onSyncDone(data, vaultUuid, teamId);
    }
    std::vector<Key> removals;
    {
        std::lock_guard lock(removalLock);
        removals.swap(pendingRemovals);
    }
    if (removals.empty())
        return;
    std::unique_lock lock(observersLock);
    for (const Key& key : removals)
        observers.erase(key);
}

} // namespace Ovelin
