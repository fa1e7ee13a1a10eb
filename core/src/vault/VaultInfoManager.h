#pragma once

#include "vault/VaultInfoRegistry.h"

namespace Ovelin {

// The vault_info registry (every vault's own unlock data; in a primary vault
// also those of the team's other vaults).
class VaultInfoManager : public VaultInfoRegistry {
public:
    VaultInfoManager(Vault* owner, std::string hostUuid, std::string teamId, std::string identityUuid,
                     std::shared_ptr<SecureMemory::ByteArray> identityKey, bool enabled);

    bool createVaultsTable();
    bool addOrUpdateVaultInfo(const std::string& vaultUuid,
                              const std::unique_ptr<secure_string>& masterPassword,
                              const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                              const std::unique_ptr<SecureMemory::ByteArray>& keyFile);

private:
    bool checkIfUpgradeRequired();
    bool updateTable();
};

} // namespace Ovelin
