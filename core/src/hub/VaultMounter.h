#pragma once

#include "hub/VaultMountingManager.h"

#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

// Adds the vaults that the hub shares with the user without being asked:
// queues each new one in the auto-mount queue and mounts the queued vaults
// one at a time through the shared-vault link, each next one when the mount
// path reported the previous one's outcome.
class VaultMounter {
public:
    VaultMounter() = default;
    // Waits for the mount tasks still running.
    ~VaultMounter();
    VaultMounter(const VaultMounter&) = delete;
    VaultMounter& operator=(const VaultMounter&) = delete;

    // {"success": bool} as compact JSON text; hub and answer-shape failures throw.
    std::string mountAllSharedVaults(const std::string& teamId);
    void handleResult(const std::string& teamId, const std::string& vaultUuid, bool success,
                      std::int32_t errorCode);
    bool clearAutomountingData();
    bool removeQueuedVault(const std::string& teamId, const std::string& vaultUuid);

    static std::string sharedVaultLink(const std::string& vaultId, const std::string& groupId);

    // Waits for every mount task started so far.
    void waitForMountTasks();

private:
    void queueSharedVaults(const std::string& teamId, const nlohmann::json& list,
                           const std::unordered_map<std::string, std::uint64_t>& removedVaults);
    static bool wasRemovedAfterShare(const std::string& vaultId, const nlohmann::json& entry,
                                     const std::unordered_map<std::string, std::uint64_t>& removedVaults);
    void mountNextVault(const VaultMountingData& data);
    void notifyMountingCompleted();
    static nlohmann::json vaultNames(const VaultMountingMap& vaults);

    std::recursive_mutex m_mutex;
    std::mutex m_tasksMutex;
    std::vector<std::future<void>> m_mountTasks;
    VaultMountingMap m_pendingVaults;
    VaultMountingMap m_succeededVaults;
    VaultMountingMap m_failedVaults;
    VaultMountingManager m_mountingManager;
    std::int32_t m_mountedSinceReload = 0;
};

} // namespace Ovelin
