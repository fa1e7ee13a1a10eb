#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

namespace Ovelin {

// One row of the auto-mount queue.
struct VaultMountingData {
    std::string teamId;
    std::string vaultUuid;
    std::string link;
    nlohmann::json metaInfo; // the hub's entry for the vault
};

using VaultMountingMap = std::unordered_map<std::string, VaultMountingData>;

// The statements of the auto-mount queue (vault_automount_queue of the main
// secure settings database). Failures are logged and answered neutrally.
class VaultMountingManager {
public:
    void addVault(const VaultMountingData& data);
    bool clearAutomountingData();
    VaultMountingMap getPendingVaults();
    void markVaultAsCompleted(const std::string& teamId, const std::string& vaultUuid);
    bool removeVault(const std::string& teamId, const std::string& vaultUuid);
    bool vaultDataAlreadyPresent(const std::string& teamId, const std::string& vaultUuid);
};

} // namespace Ovelin
