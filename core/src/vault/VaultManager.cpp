#include "vault/VaultManager.h"
#include "hub/RecoveryDataUploadWorker.h"

#include "audit/IdenticalPasswords.h"
#include "audit/SecurityInspector.h"
#include "cache/LoginCacheManager.h"
#include "foundation/Config.h"
#include "foundation/CommandException.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/IconManager.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultLog.h"
#include "vault/VaultShareInfoDB.h"

#include <algorithm>

namespace Ovelin {

namespace {

constexpr const char* kNoPermission = "Vault creation failed: insufficient write permission.";
constexpr std::uint64_t kRegistryChanged = 0x80800;
constexpr std::uint64_t kKeyChanged = 0x200;

std::unique_ptr<SecureMemory::ByteArray> copyOf(const SecureMemory::ByteArray* bytes) {
    if (bytes == nullptr || !bytes->hasBytes())
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(bytes->data, bytes->length, true);
}

std::unique_ptr<secure_string> copyOf(const secure_string* text) {
    return text ? SecureMemory::makeSecureString(text->c_str()) : nullptr;
}

} // namespace

VaultManager::VaultManager(std::string uuid, std::string folderName, std::string team)
    : primaryVaultUuid(std::move(uuid)), primaryFolderName(std::move(folderName)), teamId(std::move(team)) {}

std::string VaultManager::joinFolder(const std::string& root, const std::string& name) {
    std::string folder = root;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name + "/";
}

std::shared_ptr<Vault> VaultManager::makeVault(const std::string& uuid, const std::string& folder) const {
    VaultParams params(uuid, teamId);
    params.fileName = VaultIds::kDefaultFileName;
    params.folder = folder;
    return std::make_shared<Vault>(params);
}

bool VaultManager::setRootFolder(const std::string& root, const std::string& primaryFolder) {
    primaryFolderName = primaryFolder;
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        secondaryVaults.clear();
    }
    rootFolder = root;
    FileUtils::createDirectories(rootFolder);
    std::shared_ptr<Vault> primary;
    if (!primaryFolderName.empty()) {
        const std::string folder = joinFolder(rootFolder, primaryFolderName);
        if (FileUtils::fileExists(folder + VaultIds::kDefaultFileName + ".ovelindb"))
            primary = makeVault(primaryVaultUuid, folder);
    }
    std::unique_lock<std::shared_mutex> guard(lock);
    primaryVault = primary;
    return primary != nullptr;
}

VaultOpenResult VaultManager::unlockWithPassword(const secure_string& password,
                                                 const SecureMemory::ByteArray* keyFile) {
    VaultOpenResult result = VaultOpenResult::FileMissing;
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        if (!primaryVault)
            return result;
        if (!primaryVault->isOpen())
            result = primaryVault->unlockWithPassword(password, keyFile, -1);
    }
    if (result != VaultOpenResult::Opened)
        return result;
    return openOtherVaultsAfterPrimary() ? VaultOpenResult::Opened : VaultOpenResult::NotAVault;
}

VaultOpenResult VaultManager::unlockWithDerivedKey(const SecureMemory::ByteArray& key) {
    VaultOpenResult result = VaultOpenResult::FileMissing;
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        if (!primaryVault)
            return result;
        if (!primaryVault->isOpen())
            result = primaryVault->open(key);
    }
    if (result != VaultOpenResult::Opened)
        return result;
    return openOtherVaultsAfterPrimary() ? VaultOpenResult::Opened : VaultOpenResult::NotAVault;
}

bool VaultManager::openOtherVaultsAfterPrimary() {
    std::shared_ptr<Vault> primary;
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        primary = primaryVault;
        if (!primary || primary->vaultInfoStore() == nullptr)
            return true;
        if (secondaryVaults.empty()) {
            for (const std::string& uuid : primary->vaultInfoStore()->getSecondaryVaultUUIDs()) {
                if (!VaultHelper::isSafeVaultUuid(uuid) || uuid == VaultIds::kSync ||
                    uuid == primaryVaultUuid) {
                    vaultDebug("Ovelin::VaultManager::openOtherVaultsAfterPrimary",
                               "skipping a registry entry that "
                               "cannot name a vault folder");
                    continue;
                }
                const std::string folder = joinFolder(rootFolder, uuid);
                if (FileUtils::fileExists(folder + VaultIds::kDefaultFileName + ".ovelindb"))
                    secondaryVaults.push_back(makeVault(uuid, folder));
            }
        }
        for (const auto& vault : secondaryVaults) {
            if (vault->isOpen())
                continue;
            const VaultOpenResult result = unlockSecondaryVault(*vault, *primary);
            if (result != VaultOpenResult::Opened) {
                if (Logger::isLevelEnabled(LogLevel::Info))
                    LogMessage(LogLevel::Info, "Ovelin::VaultManager::openOtherVaultsAfterPrimary")
                        .append("Error while opening the vault :: ")
                        .append(vault->getName());
                vaultDebug("Ovelin::VaultManager::openOtherVaultsAfterPrimary",
                           "Error in opening the vault. Validation Result :: ",
                           std::to_string(static_cast<int>(result)));
            }
        }
    }
    migrateVaultPasswordItems();
    return true;
}

bool VaultManager::rebuildIdenticalPasswords() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary)
        return false;
    if (primary->identicalPasswords() != nullptr)
        primary->identicalPasswords()->migrateIfRequired(getOpenVaults());
    return true;
}

bool VaultManager::recalculatePasswordsStrength() {
    for (const auto& vault : getOpenVaults())
        if (!vault->securityInspector() || !vault->securityInspector()->recalculatePasswordsStrength())
            return false;
    return true;
}

void VaultManager::migrateVaultPasswordItems() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    std::vector<std::shared_ptr<Vault>> secondaries = getSecondaryVaults();
    if (!primary || !primary->isOpen() || secondaries.empty())
        return;
    std::vector<std::string> uuids;
    uuids.reserve(secondaries.size());
    for (const auto& vault : secondaries)
        uuids.push_back(vault->getUuid());
    primary->updateIdenticalPasswordsForUuids(uuids);
}

VaultOpenResult VaultManager::unlockSecondaryVault(Vault& vault, Vault& primary) {
    VaultInfoStore* store = primary.vaultInfoStore();
    auto key = store->getDerivedKeyForVault(vault.getUuid(), false);
    if (!key || !key->hasBytes()) {
        vaultDebug("VaultManger:", "Master password for Secondary vault not found.");
        return VaultOpenResult::NotAVault;
    }
    VaultOpenResult result = vault.open(*key);
    if (result == VaultOpenResult::Opened)
        return result;
    auto keyFile = store->getKeyFileForVault(vault.getUuid(), false);
    auto password = store->getMPForVault(vault.getUuid(), false);
    if (password)
        result =
            vault.unlockWithPassword(*password, keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr, -1);
    return result;
}

std::shared_ptr<Vault> VaultManager::createPrimaryVault(const VaultParams& params,
                                                        const secure_string& password,
                                                        const SecureMemory::ByteArray* keyFile,
                                                        std::int32_t iterations) {
    const std::string folder = joinFolder(rootFolder, primaryFolderName);
    FileUtils::createDirectories(folder);
    auto vault = makeVault(primaryVaultUuid, folder);
    auto key = vault->create(params, password, keyFile, iterations, "aes-256-cbc", "pbkdf2");
    if (!key)
        return nullptr;
    std::unique_lock<std::shared_mutex> guard(lock);
    primaryVault = vault;
    return vault;
}

bool VaultManager::storeInPrimary(Vault& primary, const std::string& uuid,
                                  const std::unique_ptr<secure_string>& password,
                                  const std::unique_ptr<SecureMemory::ByteArray>& key,
                                  const std::unique_ptr<SecureMemory::ByteArray>& keyFile, VaultKind kind) {
    if (primary.vaultInfoStore() == nullptr)
        return false;
    bool stored = primary.vaultInfoStore()->addOrUpdateVaultInfo(uuid, password, key, keyFile,
                                                                 PermissionScope::Full, false);
    if (kind == VaultKind::TeamSecondary) {
        if (stored && primary.sharedVaults() != nullptr)
            stored = primary.sharedVaults()->setVaultPasswordInfo(uuid, password, key, keyFile, false);
        primary.setDirty(kRegistryChanged, false);
    }
    return stored;
}

std::shared_ptr<Vault> VaultManager::createVault(const VaultParams& params, const secure_string& password,
                                                 const SecureMemory::ByteArray* keyFile,
                                                 std::int32_t iterations) {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || !primary->isOpen())
        return nullptr;
    if (!VaultHelper::isCanonicalUuid(params.uuid))
        return nullptr;
    {
        // A leftover folder is replaced below; the folder of a vault the team
        // still holds is not, whatever asks for it.
        std::shared_lock<std::shared_mutex> guard(lock);
        for (const auto& existing : secondaryVaults)
            if (existing->getUuid() == params.uuid)
                return nullptr;
    }
    const std::string folder = joinFolder(rootFolder, params.uuid);
    if (!FileUtils::deleteDirectory(folder) || !FileUtils::createDirectories(folder))
        throw CommandException(kNoPermission, -981);
    auto vault = makeVault(params.uuid, folder);
    auto key = vault->create(params, password, keyFile, iterations, "aes-256-cbc", "pbkdf2");
    if (!key) {
        // Nothing of a failed vault may block the next attempt.
        FileUtils::deleteDirectory(folder);
        return nullptr;
    }
    if (params.uuid != primaryVaultUuid)
        storeInPrimary(*primary, params.uuid, copyOf(&password), key, copyOf(keyFile), vault->getKind());
    std::unique_lock<std::shared_mutex> guard(lock);
    secondaryVaults.push_back(vault);
    return vault;
}

VaultOpenResult VaultManager::openWithInfo(Vault& vault, const VaultPasswordInfo& info,
                                           bool& openedWithKey) const {
    openedWithKey = false;
    if (info.derivedKey && info.derivedKey->hasBytes() &&
        vault.open(*info.derivedKey) == VaultOpenResult::Opened) {
        openedWithKey = true;
        return VaultOpenResult::Opened;
    }
    if (!info.masterPassword)
        return VaultOpenResult::OpenFailed;
    return vault.unlockWithPassword(*info.masterPassword, info.keyFile.get(), -1);
}

void VaultManager::applyReadOnly(Vault& vault, const VaultParams& params, Vault& primary) {
    bool readOnly = params.readOnly;
    if (VaultShareInfoDB* sharing = primary.vaultShareInfoDB();
        sharing != nullptr && sharing->isSharedInfoExistsForVault(vault.getUuid()))
        readOnly = sharing->getSharedInfoForVault(vault.getUuid()).isReadOnly();
    vault.setReadOnly(readOnly);
}

VaultOpenResult VaultManager::addExistingVault(const VaultParams& params, const VaultPasswordInfo& info,
                                               int downloadType, PermissionScope scope) {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || !primary->isOpen())
        return VaultOpenResult::FileMissing;
    if (!VaultHelper::isCanonicalUuid(params.uuid))
        return VaultOpenResult::OpenFailed;
    bool openedWithKey = false;
    {
        auto downloaded = makeVault(params.uuid, params.folder);
        const VaultOpenResult result = openWithInfo(*downloaded, info, openedWithKey);
        if (result != VaultOpenResult::Opened)
            return result;
        downloaded->close();
    }
    const std::string target = joinFolder(rootFolder, params.uuid);
    const bool copied =
        FileUtils::createDirectories(target) && FileUtils::copyDirectory(params.folder, target);
    FileUtils::deleteDirectory(params.folder);
    if (!copied)
        return VaultOpenResult::FileMissing;

    auto vault = makeVault(params.uuid, target);
    const VaultOpenResult result = openWithInfo(*vault, info, openedWithKey);
    if (result != VaultOpenResult::Opened)
        return result;

    std::unique_ptr<SecureMemory::ByteArray> key = copyOf(info.derivedKey.get());
    if (vault->isKDFUpgradeRequired()) {
        if (auto upgraded = vault->upgradeKDFIterationsIfRequired()) {
            vault->setDirty(kKeyChanged, false);
            key = std::move(upgraded);
        }
    }
    bool stored = false;
    if (openedWithKey) {
        auto password = vault->storedMasterPassword();
        auto keyFile = vault->storedKeyFile();
        if (keyFile && !keyFile->hasBytes())
            keyFile.reset();
        const bool viaHub = downloadType == 2 || params.viaHubSharing != 0;
        if (viaHub) {
            stored =
                primary->sharedVaults() != nullptr &&
                primary->sharedVaults()->setVaultPasswordInfo(params.uuid, password, key, keyFile, true) &&
                primary->vaultInfoStore()->addOrUpdateVaultInfo(params.uuid, password, key, keyFile, scope,
                                                                true);
        } else {
            stored = primary->vaultInfoStore()->addOrUpdateVaultInfo(params.uuid, password, key, keyFile,
                                                                     PermissionScope::Full, false);
            if (stored && primary->sharedVaults() != nullptr)
                stored =
                    primary->sharedVaults()->setVaultPasswordInfo(params.uuid, password, key, keyFile, false);
        }
    } else {
        auto derived = VaultHelper::deriveVaultKey(*info.masterPassword, info.keyFile.get(),
                                                   vault->getKdfIterations(), vault->databaseFilePath());
        auto password = copyOf(info.masterPassword.get());
        auto keyFile = copyOf(info.keyFile.get());
        stored = derived && primary->vaultInfoStore()->addOrUpdateVaultInfo(
                                params.uuid, password, derived, keyFile, PermissionScope::Full, false);
        if (stored && primary->sharedVaults() != nullptr)
            stored =
                primary->sharedVaults()->setVaultPasswordInfo(params.uuid, password, derived, keyFile, false);
    }
    if (!stored) {
        vault->close();
        return VaultOpenResult::NotAVault;
    }
    applyReadOnly(*vault, params, *primary);
    vault->setName(params.name, false);
    vault->setIcon(params.icon, false);
    if (vault->getKind() == VaultKind::TeamSecondary) {
        vault->setCreatorInfo(params.creatorInfo);
        if (vault->securityInspector())
            vault->securityInspector()->recalculatePasswordsStrength();
    }
    std::unique_lock<std::shared_mutex> guard(lock);
    secondaryVaults.push_back(vault);
    return VaultOpenResult::Opened;
}

VaultOpenResult VaultManager::restoreVaultFromDir(const VaultParams& params, const VaultPasswordInfo& info) {
    static constexpr const char* kContext = "Ovelin::VaultManager::restoreVaultFromDir";
    if (!VaultHelper::isSafeVaultUuid(params.uuid) || params.uuid == VaultIds::kSync)
        return VaultOpenResult::OpenFailed;
    const std::string target = joinFolder(rootFolder, params.uuid);
    const bool existedBefore = FileUtils::directoryExists(target);
    if (!FileUtils::createDirectories(target))
        throw CommandException(kNoPermission, -981);
    const std::int32_t iterations = VaultHelper::readKdfIterations(params.folder);
    if (!FileUtils::copyDirectory(params.folder, target))
        return VaultOpenResult::FileMissing;

    auto vault = makeVault(params.uuid, target);
    VaultOpenResult result = VaultOpenResult::NotAVault;
    if (info.masterPassword)
        result = vault->unlockWithPassword(*info.masterPassword, info.keyFile.get(), iterations);
    else if (info.derivedKey && info.derivedKey->hasBytes())
        result = vault->open(*info.derivedKey);
    if (result != VaultOpenResult::Opened)
        return result;
    if (info.derivedKey && info.derivedKey->hasBytes())
        vault->copyStoredCredentialsFrom(params.sourceUuid);
    if (vault->isOpen() && vault->isKDFUpgradeRequired())
        vault->upgradeKDFIterationsIfRequired();
    vault->setDirty(1, false);

    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (primary)
        applyReadOnly(*vault, params, *primary);
    else
        vault->setReadOnly(params.readOnly);
    if (teamId != VaultIds::kLocalTeam)
        vault->setCreatorInfo(params.creatorInfo);

    if (!primary) {
        std::unique_lock<std::shared_mutex> guard(lock);
        primaryVault = vault;
        return VaultOpenResult::Opened;
    }

    bool stored = false;
    if (info.masterPassword) {
        auto key =
            vault->vaultInfoStore() ? vault->vaultInfoStore()->getDerivedKeyForVault(params.uuid) : nullptr;
        if (key && !key->hasBytes())
            key.reset();
        stored = key && storeInPrimary(*primary, params.uuid, copyOf(info.masterPassword.get()), key,
                                       copyOf(info.keyFile.get()), vault->getKind());
    } else {
        auto password = vault->storedMasterPassword();
        auto keyFile = vault->storedKeyFile();
        if (keyFile && !keyFile->hasBytes())
            keyFile.reset();
        auto key = vault->storedDerivedKey();
        stored = password && key && key->hasBytes() &&
                 storeInPrimary(*primary, params.uuid, password, key, keyFile, vault->getKind());
    }
    vaultDebug(kContext, " : ", stored ? "1" : "0");
    if (!stored) {
        // The team could not open this vault on the next unlock: do not keep it.
        vault->close();
        if (!existedBefore)
            FileUtils::deleteDirectory(target);
        return VaultOpenResult::NotAVault;
    }
    std::unique_lock<std::shared_mutex> guard(lock);
    secondaryVaults.push_back(vault);
    return VaultOpenResult::Opened;
}

bool VaultManager::removeVault(const std::string& uuid) {
    if (uuid == primaryVaultUuid || !VaultHelper::isSafeVaultUuid(uuid))
        return false;
    std::shared_ptr<Vault> vault = getVault(uuid);
    if (!vault)
        return false;
    vault->close();
    if (!FileUtils::deleteDirectory(joinFolder(rootFolder, uuid)))
        return false;
    std::shared_ptr<Vault> primary = getPrimaryVault();
    // The lookup rows are derived data and the folder is already gone: a
    // failed clean-up is logged by the cache and does not stop the removal.
    if (primary && primary->loginCacheManager() != nullptr)
        primary->loginCacheManager()->removeVault(uuid);
    if (primary && primary->vaultInfoStore() != nullptr &&
        !primary->vaultInfoStore()->removeDerivedKeyForVault(uuid))
        return false;
    if (primary && primary->identicalPasswords() != nullptr &&
        !primary->identicalPasswords()->remove_from_identical(uuid))
        return false;
    std::unique_lock<std::shared_mutex> guard(lock);
    auto found = std::find_if(secondaryVaults.begin(), secondaryVaults.end(),
                              [&](const std::shared_ptr<Vault>& v) { return v->getUuid() == uuid; });
    if (found != secondaryVaults.end())
        secondaryVaults.erase(found);
    return true;
}

bool VaultManager::removeAllVaults() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary)
        return false;
    bool ok = true;
    for (const auto& vault : getSecondaryVaults()) {
        if (!ok)
            break;
        if (primary->identicalPasswords() != nullptr)
            primary->identicalPasswords()->remove_from_identical(vault->getUuid());
        if (vault->isOpen()) {
            ok = removeVault(vault->getUuid());
        } else {
            if (primary->loginCacheManager() != nullptr)
                primary->loginCacheManager()->removeVault(vault->getUuid());
            ok = FileUtils::deleteDirectory(joinFolder(rootFolder, vault->getUuid()));
        }
    }
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        secondaryVaults.clear();
    }
    bool result = false;
    if (ok) {
        // The primary vault goes too: no lookup may offer its items any more.
        if (primary->loginCacheManager() != nullptr)
            primary->loginCacheManager()->removeVault(primary->getUuid());
        bool folderDeleted = false;
        if (primary->close())
            folderDeleted = FileUtils::deleteDirectory(joinFolder(rootFolder, primaryFolderName));
        {
            std::unique_lock<std::shared_mutex> guard(lock);
            primaryVault.reset();
        }
        result = folderDeleted && FileUtils::deleteDirectory(rootFolder);
    }
    setRootFolder(rootFolder, "");
    return result;
}

void VaultManager::refreshLoginCaches(bool reset) {
    if (!Config::instance().isDesktopClass())
        return;
    for (const auto& vault : getOpenVaults()) {
        LoginCacheManager* cache = vault->loginCacheManager();
        if (cache == nullptr)
            continue;
        if (reset)
            cache->resetCache(1);
        cache->initCache();
    }
}

bool VaultManager::deleteAllVaultData() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    bool ok = true;
    if (primary)
        ok = primary->deleteAll();
    for (const auto& vault : getSecondaryVaults()) {
        if (!ok)
            break;
        ok = removeVault(vault->getUuid());
    }
    if (ok) {
        std::unique_lock<std::shared_mutex> guard(lock);
        secondaryVaults.clear();
    }
    return ok;
}

bool VaultManager::closeAllVaults() {
    std::unique_lock<std::shared_mutex> guard(lock);
    bool ok = true;
    if (primaryVault)
        ok = primaryVault->close();
    for (const auto& vault : secondaryVaults) {
        if (!ok)
            break;
        ok = vault->close();
    }
    return ok;
}

void VaultManager::upgradeKDFIterationsForAllVaults() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || !primary->isOpen())
        return;
    for (const auto& vault : getOpenVaults()) {
        if (!vault->isOpen() || !vault->isKDFUpgradeRequired())
            continue;
        auto key = vault->upgradeKDFIterationsIfRequired();
        if (!key)
            continue;
        auto keyFile = vault->storedKeyFile();
        if (keyFile && !keyFile->hasBytes())
            keyFile.reset();
        auto password = vault->storedMasterPassword();
        const bool stored = password && primary->vaultInfoStore() != nullptr &&
                            primary->vaultInfoStore()->addOrUpdateVaultInfo(
                                vault->getUuid(), password, key, keyFile, PermissionScope::Full, false);
        vault->setDirty(kKeyChanged, false);
        if (stored && vault->getKind() == VaultKind::TeamSecondary && primary->sharedVaults() != nullptr &&
            primary->sharedVaults()->setVaultPasswordInfo(vault->getUuid(), password, key, keyFile, false))
            RecoveryDataUploadWorker::updateVaultRecoveryData(vault->getUuid(), vault->getTeamId(), true);
    }
}

std::shared_ptr<Vault> VaultManager::getPrimaryVault() {
    std::shared_lock<std::shared_mutex> guard(lock);
    return primaryVault;
}

std::shared_ptr<Vault> VaultManager::getVault(const std::string& uuid) {
    std::shared_lock<std::shared_mutex> guard(lock);
    if (uuid == primaryVaultUuid)
        return primaryVault;
    for (const auto& vault : secondaryVaults)
        if (vault->isOpen() && vault->getUuid() == uuid)
            return vault;
    return nullptr;
}

std::vector<std::shared_ptr<Vault>> VaultManager::getSecondaryVaults() {
    std::shared_lock<std::shared_mutex> guard(lock);
    return secondaryVaults;
}

std::vector<std::shared_ptr<Vault>> VaultManager::getOpenVaults() {
    std::shared_lock<std::shared_mutex> guard(lock);
    std::vector<std::shared_ptr<Vault>> open;
    if (primaryVault && primaryVault->isOpen())
        open.push_back(primaryVault);
    for (const auto& vault : secondaryVaults)
        if (vault->isOpen())
            open.push_back(vault);
    return open;
}

std::vector<std::shared_ptr<Vault>> VaultManager::getAllVaults() {
    std::shared_lock<std::shared_mutex> guard(lock);
    std::vector<std::shared_ptr<Vault>> all;
    if (primaryVault)
        all.push_back(primaryVault);
    all.insert(all.end(), secondaryVaults.begin(), secondaryVaults.end());
    return all;
}

std::vector<std::string> VaultManager::getOpenVaultUuids() {
    std::vector<std::string> uuids;
    for (const auto& vault : getOpenVaults())
        uuids.push_back(vault->getUuid());
    return uuids;
}

std::vector<std::pair<std::string, std::string>> VaultManager::resetVaultIcon(const std::string& iconName) {
    std::vector<std::pair<std::string, std::string>> changed;
    for (const auto& vault : getSecondaryVaults()) {
        if (vault->getIcon() != iconName)
            continue;
        vault->setIcon("vault/v3", false);
        changed.emplace_back(vault->getUuid(), teamId);
    }
    return changed;
}

bool VaultManager::copyMissingCustomIcons() {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || primary->iconManager() == nullptr)
        return false;
    for (const auto& vault : getSecondaryVaults()) {
        if (!vault->isOpen() || vault->iconManager() == nullptr)
            continue;
        const auto missing = vault->iconManager()->getMissingCustomIconUUIDs();
        for (const std::string& uuid : missing)
            if (auto data = primary->iconManager()->getIconDataForUUID(uuid))
                vault->iconManager()->addOrUpdateCustomIconData(uuid, data, CustomIconType::ItemIcon,
                                                                currentTimeSeconds());
        if (!missing.empty())
            vault->setDirty(0x40, false);
    }
    return false;
}

bool VaultManager::isVaultReadOnlyShared(const std::string& uuid) {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || !primary->isOpen() || primary->vaultShareInfoDB() == nullptr)
        return false;
    return primary->vaultShareInfoDB()->isSharedReadOnly(uuid);
}

bool VaultManager::isVaultShared(const std::string& uuid) {
    std::shared_ptr<Vault> primary = getPrimaryVault();
    if (!primary || !primary->isOpen() || primary->vaultShareInfoDB() == nullptr)
        return false;
    return primary->vaultShareInfoDB()->isSharedInfoExistsForVault(uuid);
}

} // namespace Ovelin
