#pragma once

#include "vault/SharedVaultInfoManager.h"
#include "vault/VaultInfoManager.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// The registry facade of one vault: picks shared_vault_info for team-shared
// vaults (or when asked) and vault_info for every other vault.
class VaultInfoStore {
public:
    VaultInfoStore(Vault* owner, const std::string& hostUuid, const std::string& teamId,
                   const std::string& identityUuid, std::shared_ptr<SecureMemory::ByteArray> identityKey,
                   bool enabled);

    bool createVaultsTable();
    bool addOrUpdateVaultInfo(const std::string& vaultUuid,
                              const std::unique_ptr<secure_string>& masterPassword,
                              const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                              const std::unique_ptr<SecureMemory::ByteArray>& keyFile,
                              PermissionScope scope = PermissionScope::Full, bool forceShared = false);
    std::unique_ptr<secure_string> getMPForVault(const std::string& vaultUuid, bool forceShared = false);
    std::unique_ptr<SecureMemory::ByteArray> getKeyFileForVault(const std::string& vaultUuid,
                                                                bool forceShared = false);
    std::unique_ptr<SecureMemory::ByteArray> getDerivedKeyForVault(const std::string& vaultUuid,
                                                                   bool forceShared = false);
    bool clearKeysForOtherVaults();
    std::vector<std::string> getSecondaryVaultUUIDs();
    bool removeDerivedKeyForVault(const std::string& vaultUuid);

    VaultInfoManager& vaultInfo() { return own; }
    SharedVaultInfoManager& sharedVaultInfo() { return shared; }

    // The vault's unlock data lives in the shared table: this store's vault is
    // an open primary vault whose team registry lists the vault as shared with
    // the team (never "sync").
    bool isSharedVault(const std::string& vaultUuid) const;

private:
    bool useShared(const std::string& vaultUuid, bool forceShared) const;

    Vault* vault;
    VaultInfoManager own;
    SharedVaultInfoManager shared;
};

} // namespace Ovelin
