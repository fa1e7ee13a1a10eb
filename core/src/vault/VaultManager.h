#pragma once

#include "security/SecureMemory.h"
#include "vault/SharedVaultInfoManager.h"
#include "vault/VaultPasswordInfo.h"
#include "vault/VaultTypes.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class Vault;

// The vaults of one team: its primary vault and the team's other vaults, whose
// unlock data the primary vault's registries keep. Each vault lives in
// <root>/<uuid>/ (the primary vault in <root>/<primary folder name>/).
//
// Vault uuids become folder names, so only canonical uuids and the fixed names
// are ever accepted, whether they come from a caller, the registry or a
// downloaded copy.
class VaultManager {
public:
    VaultManager(std::string primaryVaultUuid, std::string primaryFolderName, std::string teamId);
    VaultManager(const VaultManager&) = delete;
    VaultManager& operator=(const VaultManager&) = delete;

    bool setRootFolder(const std::string& root, const std::string& primaryFolder);
    VaultOpenResult unlockWithPassword(const secure_string& password, const SecureMemory::ByteArray* keyFile);
    // An open primary vault is never re-opened: the result is then FileMissing,
    // as for the password unlock.
    VaultOpenResult unlockWithDerivedKey(const SecureMemory::ByteArray& key);
    bool openOtherVaultsAfterPrimary();
    std::shared_ptr<Vault> createPrimaryVault(const VaultParams& params, const secure_string& password,
                                              const SecureMemory::ByteArray* keyFile,
                                              std::int32_t iterations);
    // Throws CommandException -981 when the folder cannot be prepared.
    std::shared_ptr<Vault> createVault(const VaultParams& params, const secure_string& password,
                                       const SecureMemory::ByteArray* keyFile, std::int32_t iterations);
    VaultOpenResult addExistingVault(const VaultParams& params, const VaultPasswordInfo& info,
                                     int downloadType, PermissionScope scope);
    // Throws CommandException -981 when the folder cannot be prepared. A vault
    // whose unlock data cannot be stored in the primary vault is not added and
    // the result is NotAVault.
    VaultOpenResult restoreVaultFromDir(const VaultParams& params, const VaultPasswordInfo& info);
    bool removeVault(const std::string& uuid);
    bool removeAllVaults();
    bool deleteAllVaultData();
    bool closeAllVaults();
    void upgradeKDFIterationsForAllVaults();
    // Starts the lookup-cache fill of every open vault; with reset, each
    // vault's domain rows are rebuilt from scratch (matching mode changed).
    void refreshLoginCaches(bool reset);
    // Rebuilds the team's identical-password index from its open vaults once,
    // when its stored version is not current; false without a primary vault.
    bool rebuildIdenticalPasswords();
    // Rates the passwords of every open vault again, primary first, stopping at
    // the first vault that fails; true when all succeeded.
    bool recalculatePasswordsStrength();

    std::shared_ptr<Vault> getPrimaryVault();
    std::shared_ptr<Vault> getVault(const std::string& uuid);
    std::vector<std::shared_ptr<Vault>> getSecondaryVaults();
    std::vector<std::shared_ptr<Vault>> getOpenVaults();
    std::vector<std::shared_ptr<Vault>> getAllVaults();
    std::vector<std::string> getOpenVaultUuids();
    std::vector<std::pair<std::string, std::string>> resetVaultIcon(const std::string& iconName);
    bool copyMissingCustomIcons();
    bool isVaultReadOnlyShared(const std::string& uuid);
    bool isVaultShared(const std::string& uuid);

    const std::string& getTeamId() const { return teamId; }
    const std::string& getRootFolder() const { return rootFolder; }

    static std::string joinFolder(const std::string& root, const std::string& name);

private:
    VaultOpenResult unlockSecondaryVault(Vault& vault, Vault& primary);
    // The primary vault keeps each secondary vault's password as an item; marks
    // those fields once and brings their identical-password rows up to date.
    void migrateVaultPasswordItems();
    std::shared_ptr<Vault> makeVault(const std::string& uuid, const std::string& folder) const;
    // Opens with the derived key when one is given and works, else with the
    // stored password; openedWithKey tells which.
    VaultOpenResult openWithInfo(Vault& vault, const VaultPasswordInfo& info, bool& openedWithKey) const;
    bool storeInPrimary(Vault& primary, const std::string& uuid,
                        const std::unique_ptr<secure_string>& password,
                        const std::unique_ptr<SecureMemory::ByteArray>& key,
                        const std::unique_ptr<SecureMemory::ByteArray>& keyFile, VaultKind kind);
    void applyReadOnly(Vault& vault, const VaultParams& params, Vault& primary);

    std::shared_mutex lock;
    std::vector<std::shared_ptr<Vault>> secondaryVaults;
    std::shared_ptr<Vault> primaryVault;
    std::string rootFolder;
    std::string primaryVaultUuid;
    std::string primaryFolderName;
    std::string teamId;
};

} // namespace Ovelin
