#include "vault/VaultInfoStore.h"

#include "vault/SharedVaults.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

VaultInfoStore::VaultInfoStore(Vault* owner, const std::string& hostUuid, const std::string& teamId,
                               const std::string& identityUuid,
                               std::shared_ptr<SecureMemory::ByteArray> identityKey, bool enabled)
    : vault(owner), own(owner, hostUuid, teamId, identityUuid, identityKey, enabled),
      shared(owner, hostUuid, teamId, identityUuid, identityKey, enabled) {}

bool VaultInfoStore::useShared(const std::string& vaultUuid, bool forceShared) const {
    return forceShared || isSharedVault(vaultUuid);
}

bool VaultInfoStore::isSharedVault(const std::string& vaultUuid) const {
    if (!vault->isOpen() || !vault->isPrimaryKind() || vaultUuid == VaultIds::kSync)
        return false;
    SharedVaults* registry = vault->sharedVaults();
    return registry != nullptr && registry->isTeamSharedVault(vaultUuid);
}

bool VaultInfoStore::createVaultsTable() {
    return own.createVaultsTable() && shared.createVaultsTable();
}

bool VaultInfoStore::addOrUpdateVaultInfo(const std::string& vaultUuid,
                                          const std::unique_ptr<secure_string>& masterPassword,
                                          const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                          const std::unique_ptr<SecureMemory::ByteArray>& keyFile,
                                          PermissionScope scope, bool forceShared) {
    if (!masterPassword || !derivedKey)
        return false;
    if (useShared(vaultUuid, forceShared))
        return shared.addOrUpdateVaultInfo(vaultUuid, masterPassword, derivedKey, keyFile, scope);
    return own.addOrUpdateVaultInfo(vaultUuid, masterPassword, derivedKey, keyFile);
}

std::unique_ptr<secure_string> VaultInfoStore::getMPForVault(const std::string& vaultUuid, bool forceShared) {
    return useShared(vaultUuid, forceShared) ? shared.getMPForVault(vaultUuid) : own.getMPForVault(vaultUuid);
}

std::unique_ptr<SecureMemory::ByteArray> VaultInfoStore::getKeyFileForVault(const std::string& vaultUuid,
                                                                            bool forceShared) {
    return useShared(vaultUuid, forceShared) ? shared.getKeyFileForVault(vaultUuid)
                                             : own.getKeyFileForVault(vaultUuid);
}

std::unique_ptr<SecureMemory::ByteArray> VaultInfoStore::getDerivedKeyForVault(const std::string& vaultUuid,
                                                                               bool forceShared) {
    return useShared(vaultUuid, forceShared) ? shared.getDerivedKeyForVault(vaultUuid)
                                             : own.getDerivedKeyForVault(vaultUuid);
}

bool VaultInfoStore::clearKeysForOtherVaults() {
    const bool sharedOk = shared.clearKeysForOtherVaults();
    return sharedOk && own.clearKeysForOtherVaults();
}

std::vector<std::string> VaultInfoStore::getSecondaryVaultUUIDs() {
    std::vector<std::string> uuids = own.getSecondaryVaultUUIDs();
    for (std::string& uuid : shared.getSecondaryVaultUUIDs())
        if (std::find(uuids.begin(), uuids.end(), uuid) == uuids.end())
            uuids.push_back(std::move(uuid));
    return uuids;
}

bool VaultInfoStore::removeDerivedKeyForVault(const std::string& vaultUuid) {
    const bool a = shared.removeDerivedKeyForVault(vaultUuid);
    const bool b = own.removeDerivedKeyForVault(vaultUuid);
    return a || b;
}

} // namespace Ovelin
