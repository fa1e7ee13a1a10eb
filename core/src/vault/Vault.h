#pragma once

#include "security/SecureMemory.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace Ovelin {

class ItemManager;
class FolderManager;
class TemplatesManager;
class AttachmentManager;
class IconManager;
class VaultSettings;
class PasswordGenerator;
class IdentityManager;
class LogsManager;
class SharedVaults;
class VaultInfoStore;
class VaultShareInfoDB;
class LoginCacheManager;
class AutoFillPkgCacheMgr;
class PasskeyCacheManager;
class LockedVaultsManager;
class UserKeys;
class VaultPasswordRecovery;
class PasskeyManager;
class IdenticalPasswords;
class SecurityInspector;
class Item;

// One vault folder: its encrypted database (<folder><fileName>.ovelindb) and its
// metadata file (<folder><fileName>.json). Held by shared pointer, owned by the
// team's VaultManager; never copied or moved.
//
// Every statement on the database runs inside executeRead (shared lock) or
// executeWrite (exclusive lock). The lock is not re-entrant: a callback must not
// call back into executeRead/executeWrite of the same vault.
class Vault {
public:
    using DbCallback = std::function<void(sqlite3*)>;

    explicit Vault(const VaultParams& params);
    ~Vault();
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    // ---- access -----------------------------------------------------------
    // Runs the callback with the open connection under the shared lock; not run
    // while the vault is closed.
    void executeRead(DbCallback callback);
    // Runs the callback under the exclusive lock. Refused (callback not run) on a
    // read-only vault unless force is set; not run while the vault is closed.
    void executeWrite(DbCallback callback, bool force = false);
    bool isReadOnly();
    void setReadOnly(bool readOnly);
    // 1 replaces the mask; anything else is OR-ed in. Persisted as preference "dirty".
    void setDirty(std::uint64_t mask, bool recordChange);
    std::uint64_t getDirtyMask() const { return dirtyMask.load(); }
    nlohmann::json permissionsJson();
    bool isAutofillOnly();
    // 1 local team, 2 primary vault of a business team, 3-10 the cloud kinds of
    // the team registry's record, 0 unknown.
    int locationKind();
    std::unique_ptr<secure_string> secureSettingsPassword();
    bool setSecureSettingsPassword(const secure_string& password);

    // ---- paths ------------------------------------------------------------
    std::string databaseFilePath() const;
    std::string metaFilePath() const;
    std::string databaseFilePathIn(const std::string& otherFolder) const;
    std::string metaFilePathIn(const std::string& otherFolder) const;
    bool copyFilesTo(const std::string& otherFolder) const;

    // ---- metadata file ----------------------------------------------------
    // Throws nlohmann::json::type_error for a file with a missing or mistyped
    // required key; false when the defaults were used instead.
    bool loadMeta();
    void setDefaultMeta();
    nlohmann::json metaJson();
    // Written to a temporary file beside the target and renamed over it.
    bool saveMeta();
    nlohmann::json infoJson() const;

    void setName(const std::string& name, bool recordChange);
    void setIcon(const std::string& icon, bool recordChange);
    void setLastModified(std::uint64_t time, const std::string& device);
    void setLastModifiedTime(std::uint64_t time);
    void setLastPasswordChanged(std::uint64_t time, const std::string& device);
    void setCreatorInfo(const VaultCreatorInfo& info);
    // Who modified the vault last / changed its password last, by e-mail and
    // team user id; the times and devices stay.
    void setLastModifiedBy(const std::string& email, const std::string& teamUserId);
    void setLastPasswordChangedBy(const std::string& email, const std::string& teamUserId);

    // ---- open / close / keys ----------------------------------------------
    // Null on failure; every file made by a failed create is removed again.
    std::unique_ptr<SecureMemory::ByteArray>
    create(const VaultParams& params, const secure_string& password, const SecureMemory::ByteArray* keyFile,
           std::int32_t iterations, const std::string& encryptionAlgo, const std::string& kdfAlgo);
    VaultOpenResult open(const SecureMemory::ByteArray& derivedKey);
    // iterations -1: the vault's kdf_iter.
    VaultOpenResult unlockWithPassword(const secure_string& password, const SecureMemory::ByteArray* keyFile,
                                       std::int32_t iterations = -1);
    std::unique_ptr<SecureMemory::ByteArray> deriveStoredKey();
    bool close();
    // iterations -1 keeps kdf_iter. On any failure the database, vault.json and
    // the registry keep the old password.
    bool changePassword(const secure_string& password, const std::string& hint,
                        const SecureMemory::ByteArray* keyFile, std::int32_t iterations, bool recordChange);
    bool isKDFUpgradeRequired() const;
    std::unique_ptr<SecureMemory::ByteArray> upgradeKDFIterationsIfRequired();
    bool replaceDatabaseFile(const std::string& otherFolder);
    // 0 not run, 1 damaged, 2 sound.
    int checkIntegrity();
    bool compactDatabase();

    std::unique_ptr<SecureMemory::ByteArray> storedDerivedKey();
    std::unique_ptr<SecureMemory::ByteArray> storedKeyFile();
    std::unique_ptr<secure_string> storedMasterPassword();
    bool copyStoredCredentialsFrom(const std::string& otherUuid);
    bool storeSyncCredentials(const secure_string& password, const SecureMemory::ByteArray& derivedKey,
                              const SecureMemory::ByteArray* keyFile);
    std::unique_ptr<SecureMemory::ByteArray> syncDerivedKey();
    bool removeSyncCredentials();

    // ---- tables -----------------------------------------------------------
    bool createTables();
    bool deleteAll();
    void ensureLogsTable();
    void ensureTeamVaultTables();
    void ensureVaultSharingTable();
    void ensureLockedVaultsTable();
    void ensureUserKeysTable();
    void ensureRecoveryUploadTable();
    void removeInvalidFolderItems();
    void upgradeFolderItemsTrigger();
    bool fixWebfieldsForWebformDeletedItems();
    bool fixItemfieldsForDeletedItems();
    bool fixIdentityItemSubtitles();
    bool fixDuplicatesInItemfieldHistory();
    bool fixInvalidTimestamps();
    bool fixDeletedPSKs();

    // ---- items ------------------------------------------------------------
    // Store through the item store and mark the change mask (0x6). The result
    // is the store's: true exactly when the rows were written.
    bool addItem(const std::unique_ptr<Item>& item);
    bool addItems(const std::vector<std::unique_ptr<Item>>& items);
    bool updateItem(const std::unique_ptr<Item>& item);
    // Writes the items' live password fields into the identical-password index
    // of the team's primary vault and removes their other fields from it; false
    // when the team has no primary vault or a write failed.
    bool updateIdenticalPasswords(const std::unique_ptr<Item>& item);
    bool updateIdenticalPasswords(const std::vector<std::unique_ptr<Item>>& items);
    // Marks the password field of each listed vault's password item (kept in
    // this vault) as a vault password, once per database, and refreshes the
    // index for the items it changed.
    bool updateIdenticalPasswordsForUuids(const std::vector<std::string>& vaultUuids);
    // Items not deleted, trashed and archived ones included; 0 while closed.
    int itemCount();
    // Moves the live items of one category into another; the change mask is
    // left to the caller.
    bool changeItemsCategory(const std::string& fromCategory, const std::string& toCategory);
    // Deletes the trashed items with their folder links and attachments.
    bool emptyTrash();
    // Keeps another vault's password as an item of this vault (the item's uuid
    // is the other vault's uuid) with its key file as an attachment.
    VaultPasswordItemResult saveVaultPasswordAsItem(const VaultParams& other, const secure_string& password,
                                                    const SecureMemory::ByteArray* keyFile, bool updateOnly);

    // ---- identity and state -----------------------------------------------
    const std::string& getUuid() const { return uuid; }
    const std::string& getTeamId() const { return teamId; }
    const std::string& getFileName() const { return fileName; }
    const std::string& getFolder() const { return folder; }
    VaultKind getKind() const { return kind; }
    bool isPrimaryKind() const { return kind == VaultKind::LocalPrimary || kind == VaultKind::TeamPrimary; }
    bool isOpen() const { return open_.load(); }
    bool databaseExists() const { return dbExists; }
    bool isCompacted() const { return compacted; }
    const std::string& getHint() const { return hint; }
    const std::string& getIdentityUuid() const { return identityUuid; }
    std::shared_ptr<SecureMemory::ByteArray> getIdentityKey() const { return identityKey; }

    std::string getName() const { return vaultName; }
    std::string getIcon() const { return vaultIcon; }
    std::uint32_t getVersion() const { return version; }
    std::string getEncryptionAlgo() const { return encryptionAlgo; }
    std::string getKdfAlgo() const { return kdfAlgo; }
    std::int32_t getKdfIterations() const { return kdfIter; }
    bool hasKeyFile() const { return haveKeyFile != 0; }
    std::string getCreatingDevice() const { return creatingDevice; }
    std::uint64_t getLastModifiedTime() const { return lastModifiedTime; }
    std::string getLastModifiedByUser() const { return lastModifiedByUser; }
    std::string getLastModifiedDevice() const { return lastModifiedDevice; }
    std::string getLmbTuid() const { return lmbTuid; }
    std::uint64_t getLastPasswordChangedTime() const { return lastPasswordChangedTime; }
    std::string getLastPasswordChangedBy() const { return lastPasswordChangedBy; }
    std::string getLastPasswordChangingDevice() const { return lastPasswordChangingDevice; }
    std::string getLpcbTuid() const { return lpcbTuid; }
    VaultCreatorInfo getCreatorInfo() const { return creatorInfo; }

    // ---- managers (empty until createTables) ------------------------------
    ItemManager* itemManager() const { return itemMgr.get(); }
    FolderManager* folderManager() const { return folderMgr.get(); }
    TemplatesManager* templatesManager() const { return templatesMgr.get(); }
    AttachmentManager* attachmentManager() const { return attachmentMgr.get(); }
    IconManager* iconManager() const { return iconMgr.get(); }
    VaultSettings* vaultSettings() const { return settingsMgr.get(); }
    PasswordGenerator* passwordGenerator() const { return passwordGen.get(); }
    IdentityManager* identityManager() const { return identityMgr.get(); }
    LogsManager* logsManager() const { return logsMgr.get(); }
    SharedVaults* sharedVaults() const { return sharedVaultsMgr.get(); }
    VaultInfoStore* vaultInfoStore() const { return infoStore.get(); }
    VaultShareInfoDB* vaultShareInfoDB() const { return shareInfoDb.get(); }
    // The autofill lookup caches of this vault.
    LoginCacheManager* loginCacheManager() const { return loginCacheMgr.get(); }
    AutoFillPkgCacheMgr* packageCacheManager() const { return packageCacheMgr.get(); }
    PasskeyCacheManager* passkeyCacheManager() const { return passkeyCacheMgr.get(); }
    // Tables of a business team's primary vault; empty on every other vault.
    LockedVaultsManager* lockedVaultsManager() const { return lockedVaultsMgr.get(); }
    UserKeys* userKeys() const { return userKeysMgr.get(); }
    VaultPasswordRecovery* vaultPasswordRecovery() const { return recoveryMgr.get(); }
    PasskeyManager* passkeyManager() const { return passkeyMgr.get(); }
    IdenticalPasswords* identicalPasswords() const { return identicalMgr.get(); }
    SecurityInspector* securityInspector() const { return inspectorMgr.get(); }

    // Text of who changed the vault: "local" for the personal team, else the
    // team account's e-mail (the team's creator e-mail until a teams registry
    // can answer).
    std::string byUserText() const;
    std::string teamUserIdText() const;

    // Test seam: the SQLCipher connection, for tests that need to damage or
    // inspect the file behind the vault's back. Not for production callers.
    sqlite3* rawHandleForTests() const { return db; }

private:
    void closeHandleUnlocked();
    // Records the current account (and its team user id) as the last modifier.
    void noteModifier();
    void changeMetaText(std::string& field, const std::string& value, bool recordChange);
    bool rekeyConnection(const SecureMemory::ByteArray& key);
    // Registry first, then the database, then vault.json; every failed step
    // undoes the earlier ones, so the old password keeps working.
    bool rekey(const secure_string& password, const SecureMemory::ByteArray* keyFile, std::int32_t iterations,
               const std::function<void()>& applyMeta, std::unique_ptr<SecureMemory::ByteArray>& newKeyOut);
    void registerFunctions();
    bool runRepair(const char* prefKey, const std::function<bool()>& work, bool compactAfterSuccess,
                   bool compactAlways, const char* logContext);
    void removeCreatedFiles(bool metaExistedBefore);
    bool storeCredentials(const std::string& forUuid, const secure_string& password,
                          const SecureMemory::ByteArray& key, const SecureMemory::ByteArray* keyFile);

    // identity and location
    std::string uuid;
    std::string teamId;
    std::string fileName;
    std::string folder;
    VaultKind kind;

    // state
    std::atomic<bool> open_{false};
    bool dbExists = false;
    std::atomic<std::uint64_t> dirtyMask{1};
    std::mutex dirtyMutex;
    bool compacted = false;
    std::string hint;
    std::string identityUuid;
    std::shared_ptr<SecureMemory::ByteArray> identityKey;
    // The raw key the open connection was keyed with: lets a failed re-key step
    // put the old key back.
    std::shared_ptr<SecureMemory::ByteArray> currentKey;

    // metadata
    std::string vaultName;
    std::string vaultIcon = "vault/v3";
    std::uint32_t version = 6;
    std::string encryptionAlgo;
    std::string kdfAlgo;
    std::int32_t kdfIter = VaultIds::kCurrentKdfIterations;
    std::int32_t haveKeyFile = 0;
    std::string creatingDevice;
    std::uint64_t lastModifiedTime = 0;
    std::string lastModifiedByUser;
    std::string lastModifiedDevice;
    std::string lmbTuid;
    std::uint64_t lastPasswordChangedTime = 0;
    std::string lastPasswordChangedBy;
    std::string lastPasswordChangingDevice;
    std::string lpcbTuid;
    VaultCreatorInfo creatorInfo;

    // database
    std::shared_mutex lock;
    sqlite3* db = nullptr;

    // managers
    std::unique_ptr<VaultInfoStore> infoStore;
    std::unique_ptr<ItemManager> itemMgr;
    std::unique_ptr<FolderManager> folderMgr;
    std::unique_ptr<AttachmentManager> attachmentMgr;
    std::unique_ptr<IconManager> iconMgr;
    std::unique_ptr<VaultSettings> settingsMgr;
    std::unique_ptr<TemplatesManager> templatesMgr;
    std::unique_ptr<PasswordGenerator> passwordGen;
    std::unique_ptr<IdentityManager> identityMgr;
    std::unique_ptr<LogsManager> logsMgr;
    std::unique_ptr<SharedVaults> sharedVaultsMgr;
    std::unique_ptr<VaultShareInfoDB> shareInfoDb;
    // Their background fills read the vault: they go before the lock and the
    // connection above.
    std::unique_ptr<LoginCacheManager> loginCacheMgr;
    std::unique_ptr<AutoFillPkgCacheMgr> packageCacheMgr;
    std::unique_ptr<PasskeyCacheManager> passkeyCacheMgr;
    std::unique_ptr<LockedVaultsManager> lockedVaultsMgr;
    std::unique_ptr<UserKeys> userKeysMgr;
    std::unique_ptr<VaultPasswordRecovery> recoveryMgr;
    std::unique_ptr<PasskeyManager> passkeyMgr;
    std::unique_ptr<IdenticalPasswords> identicalMgr;
    std::unique_ptr<SecurityInspector> inspectorMgr;
};

} // namespace Ovelin
