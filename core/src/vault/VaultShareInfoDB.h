#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// The key data of one shared vault: the vault password sealed for the
// vault's sharing group and what tells its age.
struct VaultSecretKeyData {
    secure_string secretKey;
    std::string secretKeyHash;
    std::string secretChangingDevice;
    std::uint64_t secretLastChangedTime = 0;
    std::int32_t pbkdf2IterationCount = 0;
};

// Sharing state of one vault as the team's primary vault records it.
struct SharedVaultMeta {
    bool readOnly = false;
    bool autofillOnly = false;
    bool manager = false;
    bool isShared = false; // shared with the user by someone else
    VaultSecretKeyData keyData;
    std::string vaultGroupId;

    bool isReadOnly() const { return readOnly; }
    bool isAutofillOnly() const { return autofillOnly; }
    bool isManager() const { return manager; }
    bool samePermissions(const SharedVaultMeta& other) const {
        return readOnly == other.readOnly && autofillOnly == other.autofillOnly && manager == other.manager;
    }
    // Stored scope: 3 read-only and autofill-only, 2 read-only, 1 manager, 0 none.
    int permissionScope() const;
    void setPermissionScope(int scope);
};

using SharedVaultMetaMap = std::unordered_map<std::string, SharedVaultMeta>;

// The vault_sharing table of a primary vault: one row per hub server and vault.
class VaultShareInfoDB : public IVaultManager {
public:
    explicit VaultShareInfoDB(Vault* owner) : IVaultManager(owner) {}

    bool createTable();
    bool isSharedInfoExistsForVault(const std::string& vaultUuid);
    // The vault's live row (of whichever server); an empty record when none.
    SharedVaultMeta getSharedInfoForVault(const std::string& vaultUuid);
    bool isSharedReadOnly(const std::string& vaultUuid);

    // Replaces the vault's row of that server, live again.
    bool addOrUpdateVaultShareInfo(const std::string& serverId, const std::string& vaultUuid,
                                   const std::string& teamId, const SharedVaultMeta& meta);
    // Every row, deleted ones included.
    SharedVaultMetaMap getAllVaultsSharedInfo();
    // Live rows of that server / of every other server.
    SharedVaultMetaMap getAllVaultsSharedInfoWithServerId(const std::string& serverId);
    SharedVaultMetaMap getAllVaultsSharedInfoWithInactiveServerId(const std::string& serverId);
    std::string getSharingServerId(const std::string& vaultUuid);
    std::string getVaultGroupId(const std::string& serverId, const std::string& vaultUuid);
    // Marks every row of the vault deleted, whatever its server.
    bool removeSharedInfoForVault(const std::string& vaultUuid);
    // Key hash and change time of the vault's row of that server.
    bool updateVaultKeyData(const std::string& serverId, const std::string& vaultUuid,
                            const std::string& teamId, const VaultSecretKeyData& key);
    // The same on the vault's rows of that team on every server.
    bool updateVaultKeyData(const std::string& vaultUuid, const std::string& teamId,
                            const VaultSecretKeyData& key);

    std::string lastError;

private:
    SharedVaultMetaMap readRows(const std::string& where, const std::string& serverId);
};

} // namespace Ovelin
