#pragma once

#include "vault/VaultInfoRegistry.h"

namespace Ovelin {

// Stored permission of a vault reached through hub sharing; kept as given.
enum class PermissionScope : int { None = 0, Full = 1, ReadOnly = 2, AutofillOnly = 3 };

// The shared_vault_info registry: unlock data of team-shared vaults, with the
// user's permission scope for each.
class SharedVaultInfoManager : public VaultInfoRegistry {
public:
    SharedVaultInfoManager(Vault* owner, std::string hostUuid, std::string teamId, std::string identityUuid,
                           std::shared_ptr<SecureMemory::ByteArray> identityKey, bool enabled);

    bool createVaultsTable();
    bool addOrUpdateVaultInfo(const std::string& vaultUuid,
                              const std::unique_ptr<secure_string>& masterPassword,
                              const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                              const std::unique_ptr<SecureMemory::ByteArray>& keyFile,
                              const PermissionScope& scope);
};

} // namespace Ovelin
