#pragma once

#include "vault/IVaultManager.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// Sharing state of one vault as the primary vault records it.
struct SharedVaultMeta {
    std::string vaultGroupId;
    std::int32_t permissionScope = 0; // 1 full, 2 read-only, 3 autofill only, 4 manager
    std::int32_t isShared = 0;
    std::string secretKeyHash;
    std::int64_t secretLastChangedTime = 0;

    bool isReadOnly() const { return permissionScope == 2 || permissionScope == 3; }
    bool isAutofillOnly() const { return permissionScope == 3; }
    bool isManager() const { return permissionScope == 4; }
};

// The vault_sharing table of a primary vault.
class VaultShareInfoDB : public IVaultManager {
public:
    explicit VaultShareInfoDB(Vault* owner) : IVaultManager(owner) {}

    bool createTable();
    bool isSharedInfoExistsForVault(const std::string& vaultUuid);
    SharedVaultMeta getSharedInfoForVault(const std::string& vaultUuid);
    bool isSharedReadOnly(const std::string& vaultUuid);
    bool setSharedInfoForVault(const std::string& vaultUuid, const SharedVaultMeta& meta);

    std::string lastError;
};

} // namespace Ovelin
