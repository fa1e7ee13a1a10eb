#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// The statements that tell one registry table from the other.
struct VaultInfoSql {
    const char* table;
    const char* insert;
    const char* selectMp;
    const char* selectKeyFile;
    const char* selectKey;
    const char* liveUuids;
    const char* remove;
    const char* clear;
    bool keyBindsDeletedFirst; // the derived-key query binds "deleted = 0" before the uuid
    bool removeBindsTime;      // the remove statement binds the time before the uuid
};

// Unlock data (master password, key file, derived key) of vaults, each sealed
// with the hosting database's identity key blob and identity uuid. Shared by
// vault_info and shared_vault_info, which differ only in their statements.
class VaultInfoRegistry : public IVaultManager {
public:
    VaultInfoRegistry(Vault* owner, const VaultInfoSql& sql, std::string hostUuid, std::string teamId,
                      std::string identityUuid, std::shared_ptr<SecureMemory::ByteArray> identityKey,
                      bool enabled);

    std::unique_ptr<secure_string> getMPForVault(const std::string& vaultUuid);
    // An empty array (length 0) when nothing is stored or the registry is disabled.
    std::unique_ptr<SecureMemory::ByteArray> getKeyFileForVault(const std::string& vaultUuid);
    std::unique_ptr<SecureMemory::ByteArray> getDerivedKeyForVault(const std::string& vaultUuid);
    std::vector<std::string> getSecondaryVaultUUIDs();
    bool removeDerivedKeyForVault(const std::string& vaultUuid);
    bool clearKeysForOtherVaults();

    std::string lastError;

protected:
    bool isHostPrimary() const;
    bool storeRow(const std::string& vaultUuid, const secure_string& masterPassword,
                  const SecureMemory::ByteArray* derivedKey, const SecureMemory::ByteArray* keyFile,
                  int permissionScope, bool bindScope);
    bool runCreate(const char* sql, const char* message);

    const VaultInfoSql& sql;
    std::string hostUuid;
    std::string teamId;
    std::string identityUuid;
    std::shared_ptr<SecureMemory::ByteArray> identityKey;
    bool enabled;

private:
    // 0: no row / not run; 1: a row whose blob did not yield a value; 2: decrypted into out.
    int readSealed(const char* statementText, const std::string& vaultUuid, bool bindDeletedFirst,
                   std::unique_ptr<SecureMemory::ByteArray>& out);
};

} // namespace Ovelin
