#include "vault/Vault.h"

#include "audit/IdenticalPasswords.h"
#include "audit/SecurityInspector.h"
#include "cache/AutoFillPkgCacheMgr.h"
#include "cache/LoginCacheManager.h"
#include "cache/PasskeyCacheManager.h"
#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "passkeys/PasskeyManager.h"
#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/AttachmentManager.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/IdentityManager.h"
#include "vault/LogsManager.h"
#include "hub/LockedVaultsManager.h"
#include "hub/UserKeys.h"
#include "hub/VaultPasswordRecovery.h"
#include "security/AccountStatus.h"
#include "vault/PasswordGenerator.h"
#include "vault/SharedVaults.h"
#include "vault/SqlStatement.h"
#include "vault/StandardTemplates.h"
#include "vault/TemplatesManager.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultLog.h"
#include "vault/VaultSettings.h"
#include "vault/VaultShareInfoDB.h"
#include "vault/VaultTeamDirectory.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Ovelin {

namespace {

constexpr const char* kPrimaryKey = "primary";

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json kNull;
    if (!object.is_object())
        return kNull;
    auto found = object.find(key);
    return found == object.end() ? kNull : *found;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    return member(object, key).get<std::string>();
}

std::string optionalString(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const nlohmann::json& value = member(object, key);
    if (value.is_null())
        return fallback;
    return value.get<std::string>();
}

// Numbers (fractions cut towards zero); booleans only where allowBool.
template <class T> T requiredNumber(const nlohmann::json& object, const char* key, bool allowBool) {
    const nlohmann::json& value = member(object, key);
    if (value.is_boolean()) {
        if (!allowBool)
            throw nlohmann::json::type_error::create(302, "type must be number, but is boolean", &value);
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_float())
        return static_cast<T>(value.get<double>());
    return value.get<T>();
}

// Letter case folded for ASCII only, inline: the search calls this for every
// character of every field value, so a library call per character shows.
inline unsigned char foldAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// value REGEXP pattern calls regexp(pattern, value): a case-insensitive
// substring test, not a regular-expression engine.
void regexpFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (pattern == nullptr || value == nullptr) {
        sqlite3_result_int(context, 0);
        return;
    }
    const std::size_t patternLength = std::strlen(pattern);
    const std::size_t valueLength = std::strlen(value);
    if (patternLength == 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    for (std::size_t start = 0; start + patternLength <= valueLength; ++start) {
        std::size_t i = 0;
        while (i < patternLength && foldAscii(value[start + i]) == foldAscii(pattern[i]))
            ++i;
        if (i == patternLength) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

// The index of a team lives in its primary vault. A failure here leaves the
// item stored; the index catches up at the next refresh of the vault.
bool writeIdenticalPasswords(const std::string& teamId, const std::string& vaultUuid,
                             std::vector<IdenticalPasswordInfo> toAdd,
                             std::vector<IdenticalPasswordInfo> toRemove) {
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(teamId);
    IdenticalPasswords* index = primary ? primary->identicalPasswords() : nullptr;
    if (!index)
        return false;
    // The rows belong to the vault that stores the items.
    for (auto& info : toAdd)
        info.vaultUuid = vaultUuid;
    for (auto& info : toRemove)
        info.vaultUuid = vaultUuid;
    const bool filled = index->identical_fill_passwords(toAdd);
    const bool removed = index->remove_from_identical(toRemove);
    if (!filled || !removed)
        vaultDebug("Ovelin::Vault::updateIdenticalPasswords",
                   "Error while updating identical passwords of vault", vaultUuid);
    return filled && removed;
}

// A replaced database may bring changes made elsewhere with times older than
// the vault's last index stamp, so its rows are rebuilt whole.
void refreshIdenticalPasswordsAfterReplace(Vault& vault) {
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(vault.getTeamId());
    if (primary && primary->isOpen() && vault.isOpen() && primary->identicalPasswords())
        primary->identicalPasswords()->updateForVault(vault, true);
}

} // namespace

// ---------------------------------------------------------------------------
// construction and paths

Vault::Vault(const VaultParams& params)
    : uuid(params.uuid), teamId(params.teamId),
      fileName(params.fileName.empty() ? std::string(VaultIds::kDefaultFileName) : params.fileName),
      folder(params.folder) {
    if (teamId == VaultIds::kLocalTeam)
        kind = uuid == VaultIds::kLocalPrimary ? VaultKind::LocalPrimary : VaultKind::LocalSecondary;
    else
        kind = uuid == VaultIds::kTeamPrimary ? VaultKind::TeamPrimary : VaultKind::TeamSecondary;

    if (FileUtils::fileExists(databaseFilePath())) {
        dbExists = true;
        if (FileUtils::fileExists(metaFilePath())) {
            loadMeta();
        } else {
            vaultDebug("Vault", " )))))))))))  META JSON FILE NOT FOUND ((((((((((((  ", metaFilePath());
            setDefaultMeta();
        }
    } else {
        dbExists = false;
        setDefaultMeta();
    }
}

Vault::~Vault() {
    if (open_.load())
        close();
}

std::string Vault::databaseFilePath() const {
    return folder + fileName + ".ovelindb";
}
std::string Vault::metaFilePath() const {
    return folder + fileName + ".json";
}
std::string Vault::databaseFilePathIn(const std::string& otherFolder) const {
    return otherFolder + fileName + ".ovelindb";
}
std::string Vault::metaFilePathIn(const std::string& otherFolder) const {
    return otherFolder + fileName + ".json";
}

bool Vault::copyFilesTo(const std::string& otherFolder) const {
    const bool database =
        FileUtils::copyFile(databaseFilePath(), databaseFilePathIn(otherFolder), false, true);
    const bool meta = FileUtils::copyFile(metaFilePath(), metaFilePathIn(otherFolder), false, true);
    return database && meta;
}

// ---------------------------------------------------------------------------
// metadata

void Vault::setDefaultMeta() {
    version = VaultIds::kCurrentVersion;
    encryptionAlgo = "aes-256-cbc";
    kdfAlgo = "pbkdf2";
    kdfIter = VaultIds::kCurrentKdfIterations;
    haveKeyFile = 0;
    hint.clear();
    lastModifiedDevice = Config::instance().getDeviceName();
    lastPasswordChangingDevice = lastModifiedDevice;
    lastModifiedTime = currentTimeSeconds();
    lastPasswordChangedTime = lastModifiedTime;
}

bool Vault::loadMeta() {
    const nlohmann::json meta = FileUtils::readJSONFromFilePath(metaFilePath());
    if (meta.is_null() || ((meta.is_object() || meta.is_array()) && meta.empty())) {
        setDefaultMeta();
        return false;
    }
    vaultName = requiredString(meta, "vault_name");
    version = requiredNumber<std::uint32_t>(meta, "version", true);
    encryptionAlgo = requiredString(meta, "encryption_algo");
    kdfAlgo = requiredString(meta, "kdf_algo");
    kdfIter = requiredNumber<std::int32_t>(meta, "kdf_iter", true);
    haveKeyFile = member(meta, "have_keyfile").is_null()
                      ? requiredNumber<std::int32_t>(meta, "haveKeyFile", true)
                      : requiredNumber<std::int32_t>(meta, "have_keyfile", true);
    const nlohmann::json& icon = member(meta, "vault_icon");
    if (!icon.is_null()) {
        vaultIcon = icon.get<std::string>();
        if (vaultIcon.empty())
            vaultIcon = "vault/v2";
    }
    creatingDevice = requiredString(meta, "creating_device");
    lastModifiedTime = requiredNumber<std::uint64_t>(meta, "last_modified_time", false);
    lastModifiedByUser = optionalString(meta, "last_modified_by_user", "");
    lastModifiedDevice = requiredString(meta, "last_modified_device");
    lmbTuid = optionalString(meta, "lmb_tuid", "");
    lastPasswordChangedTime = requiredNumber<std::uint64_t>(meta, "last_password_changed_time", false);
    lastPasswordChangedBy = optionalString(meta, "last_password_changed_by", "");
    lastPasswordChangingDevice = requiredString(meta, "last_password_changing_device");
    lpcbTuid = optionalString(meta, "lpcb_tuid", "");
    if (teamId != VaultIds::kLocalTeam) {
        creatorInfo.email = optionalString(meta, "creator_email", "");
        creatorInfo.name = optionalString(meta, "creator_name", "");
        creatorInfo.teamSlug = optionalString(meta, "team_slug", "");
        creatorInfo.teamUserId = optionalString(meta, "c_tuid", "");
    }
    if (uuid == VaultIds::kSync)
        uuid = optionalString(meta, "vault_uuid", uuid);
    return true;
}

nlohmann::json Vault::metaJson() {
    nlohmann::json meta = {
        {"vault_name", vaultName},
        {"vault_uuid", uuid},
        {"vault_icon", vaultIcon},
        {"version", version},
        {"encryption_algo", encryptionAlgo},
        {"kdf_algo", kdfAlgo},
        {"kdf_iter", kdfIter},
        {"have_keyfile", haveKeyFile},
        {"creating_device", creatingDevice},
        {"last_modified_device", lastModifiedDevice},
        {"last_modified_time", lastModifiedTime},
        {"last_modified_by_user", lastModifiedByUser},
        {"last_password_changed_time", lastPasswordChangedTime},
        {"last_password_changing_device", lastPasswordChangingDevice},
        {"last_password_changed_by", lastPasswordChangedBy},
    };
    if (open_.load()) {
        if (itemMgr)
            meta["vault_items_count"] = itemMgr->getActiveItemCount();
        if (attachmentMgr)
            meta["vault_att_count"] = attachmentMgr->getAllAttachmentsCount(false);
    }
    if (teamId != VaultIds::kLocalTeam) {
        meta["creator_email"] = creatorInfo.email;
        meta["creator_name"] = creatorInfo.name;
        meta["c_tuid"] = creatorInfo.teamUserId;
        meta["team_slug"] = creatorInfo.teamSlug;
        meta["lmb_tuid"] = lmbTuid;
        meta["lpcb_tuid"] = lpcbTuid;
    }
    return meta;
}

bool Vault::saveMeta() {
    const std::string text = metaJson().dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const bool ok = writeFileAtomically(metaFilePath(), text);
    if (!ok)
        vaultDebug("Vault", "Unable to write the vault metadata file", metaFilePath());
    return ok;
}

nlohmann::json Vault::infoJson() const {
    return {{"vault_name", vaultName},
            {"vault_uuid", uuid},
            {"have_keyfile", haveKeyFile},
            {"open", open_.load()}};
}

std::string Vault::byUserText() const {
    if (teamId == VaultIds::kLocalTeam)
        return teamId;
    return VaultTeamDirectory::accountEmail(teamId, creatorInfo.email);
}

std::string Vault::teamUserIdText() const {
    if (teamId == VaultIds::kLocalTeam)
        return {};
    return VaultTeamDirectory::teamUserId(teamId, creatorInfo.teamUserId);
}

void Vault::noteModifier() {
    lastModifiedByUser = byUserText();
    if (teamId != VaultIds::kLocalTeam)
        lmbTuid = teamUserIdText();
}

void Vault::changeMetaText(std::string& field, const std::string& value, bool recordChange) {
    if (value == field)
        return;
    if (recordChange) {
        noteModifier();
        lastModifiedTime = currentTimeSeconds();
    }
    field = value;
    saveMeta();
}

void Vault::setName(const std::string& name, bool recordChange) {
    changeMetaText(vaultName, name, recordChange);
}

void Vault::setIcon(const std::string& icon, bool recordChange) {
    changeMetaText(vaultIcon, icon, recordChange);
}

void Vault::setLastModified(std::uint64_t time, const std::string& device) {
    lastModifiedTime = time;
    lastModifiedDevice = device;
    saveMeta();
}

void Vault::setLastModifiedTime(std::uint64_t time) {
    lastModifiedTime = time;
    noteModifier();
    saveMeta();
}

void Vault::setLastPasswordChanged(std::uint64_t time, const std::string& device) {
    lastPasswordChangedTime = time;
    lastPasswordChangingDevice = device;
    saveMeta();
}

void Vault::setCreatorInfo(const VaultCreatorInfo& info) {
    creatorInfo = info;
    saveMeta();
}

void Vault::setLastModifiedBy(const std::string& email, const std::string& teamUserId) {
    lastModifiedByUser = email;
    lmbTuid = teamUserId;
    saveMeta();
}

void Vault::setLastPasswordChangedBy(const std::string& email, const std::string& teamUserId) {
    lastPasswordChangedBy = email;
    lpcbTuid = teamUserId;
    saveMeta();
}

// ---------------------------------------------------------------------------
// access

void Vault::executeRead(DbCallback callback) {
    {
        std::shared_lock<std::shared_mutex> guard(lock);
        if (db != nullptr && open_.load())
            callback(db);
    }
    callback = nullptr;
}

void Vault::executeWrite(DbCallback callback, bool force) {
    if (!force && isReadOnly())
        return;
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        if (db != nullptr && open_.load())
            callback(db);
    }
    callback = nullptr;
}

bool Vault::isReadOnly() {
    if (!settingsMgr)
        return false;
    return settingsMgr->getIntForKey("vault_read_only", uuid) == 1;
}

void Vault::setReadOnly(bool readOnly) {
    if (!settingsMgr)
        return;
    const bool stored = settingsMgr->setIntForKey("vault_read_only", readOnly ? 1 : 0, uuid);
    vaultDebug("Ovelin::Vault::setReadOnly", "stored:", stored ? "true" : "false");
}

void Vault::setDirty(std::uint64_t mask, bool recordChange) {
    if (!open_.load())
        return;
    std::lock_guard<std::mutex> serial(dirtyMutex);
    if (mask == 1)
        dirtyMask.store(1);
    else
        dirtyMask.fetch_or(mask);
    if (recordChange) {
        noteModifier();
        lastModifiedTime = currentTimeSeconds();
        lastModifiedDevice = Config::instance().getDeviceInfo().name;
        saveMeta();
    }
    if (settingsMgr)
        settingsMgr->setUInt64ForKey("dirty", dirtyMask.load(), kPrimaryKey);
}

nlohmann::json Vault::permissionsJson() {
    nlohmann::json permissions = nlohmann::json::object();
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(teamId);
    Vault* host = primary ? primary.get() : (isPrimaryKind() ? this : nullptr);
    if (host == nullptr || host->vaultShareInfoDB() == nullptr)
        return permissions;
    VaultShareInfoDB* sharing = host->vaultShareInfoDB();
    if (sharing->isSharedInfoExistsForVault(uuid)) {
        const SharedVaultMeta meta = sharing->getSharedInfoForVault(uuid);
        permissions["is_manager"] = meta.isManager();
        permissions["is_readonly"] = meta.isReadOnly();
        permissions["is_autofill_only"] = meta.isAutofillOnly();
    }
    return permissions;
}

bool Vault::isAutofillOnly() {
    const nlohmann::json permissions = permissionsJson();
    if (permissions.is_null() || permissions.empty())
        return false;
    auto found = permissions.find("is_autofill_only");
    return found != permissions.end() && found->is_boolean() && found->get<bool>();
}

int Vault::locationKind() {
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(teamId);
    if (!primary)
        return 0;
    if (teamId == VaultIds::kLocalTeam)
        return 1;
    if (uuid == VaultIds::kTeamPrimary)
        return 2;
    if (primary->sharedVaults() == nullptr)
        return 0;
    auto record = primary->sharedVaults()->getVaultRecord(uuid, false);
    return record ? VaultHelper::locationKindForRecord(*record) : 0;
}

std::unique_ptr<secure_string> Vault::secureSettingsPassword() {
    std::unique_ptr<secure_string> password;
    if (settingsMgr)
        password = settingsMgr->getStringForKey("secure_settings", kPrimaryKey, "", true);
    if (!password)
        password = SecureMemory::makeSecureString("");
    return password;
}

bool Vault::setSecureSettingsPassword(const secure_string& password) {
    if (!settingsMgr)
        return false;
    return settingsMgr->setStringForKey("secure_settings", SecureMemory::makeSecureString(password.c_str()),
                                        kPrimaryKey);
}

// ---------------------------------------------------------------------------
// open, create, close

void Vault::registerFunctions() {
    sqlite3_create_function(db, "regexp", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, regexpFunction,
                            nullptr, nullptr);
}

void Vault::removeCreatedFiles(bool metaExistedBefore) {
    const std::string path = databaseFilePath();
    FileUtils::deleteFile(path);
    FileUtils::deleteFile(path + "-journal");
    FileUtils::deleteFile(path + "-wal");
    FileUtils::deleteFile(path + "-shm");
    if (!metaExistedBefore)
        FileUtils::deleteFile(metaFilePath());
}

void Vault::closeHandleUnlocked() {
    if (db != nullptr) {
        // Statements of managers are always finalized inside their callbacks,
        // so the close itself only fails on a programming error.
        if (sqlite3_close(db) == SQLITE_OK)
            db = nullptr;
    }
    open_.store(false);
}

std::unique_ptr<SecureMemory::ByteArray> Vault::create(const VaultParams& params,
                                                       const secure_string& password,
                                                       const SecureMemory::ByteArray* keyFile,
                                                       std::int32_t iterations, const std::string& encryption,
                                                       const std::string& kdf) {
    static constexpr const char* kContext = "VAULT";
    if (open_.load()) {
        vaultDebug(kContext, "create refused: the vault is open", databaseFilePath());
        return nullptr;
    }
    const std::string path = databaseFilePath();
    if (FileUtils::fileExists(path) && FileUtils::getFileSize(path) > 0) {
        vaultDebug(kContext, "create refused: a database exists at", path);
        return nullptr;
    }
    if (!folder.empty() && !FileUtils::directoryExists(folder) && !FileUtils::createDirectories(folder)) {
        vaultDebug(kContext, "error in creating the vault folder:", folder);
        return nullptr;
    }

    vaultName = params.name;
    haveKeyFile = keyFile != nullptr && keyFile->hasBytes() ? 1 : 0;
    kdfIter = iterations;
    kdfAlgo = kdf;
    encryptionAlgo = encryption;
    version = VaultIds::kCurrentVersion;
    hint = params.hint;
    vaultIcon = params.icon;
    creatingDevice = Config::instance().getDeviceName();
    if (teamId != VaultIds::kLocalTeam)
        creatorInfo = params.creatorInfo;
    const std::uint64_t now = currentTimeSeconds();
    const std::string by = teamId == VaultIds::kLocalTeam ? teamId : params.creatorInfo.email;
    lastModifiedTime = lastPasswordChangedTime = now;
    lastModifiedByUser = lastPasswordChangedBy = by;
    lastModifiedDevice = lastPasswordChangingDevice = creatingDevice;
    lmbTuid = lpcbTuid = params.creatorInfo.teamUserId;

    const bool metaExistedBefore = FileUtils::fileExists(metaFilePath());
    if (!saveMeta())
        return nullptr;

    auto fail = [&](const char* message) -> std::unique_ptr<SecureMemory::ByteArray> {
        vaultDebug(kContext, message, path);
        {
            std::unique_lock<std::shared_mutex> guard(lock);
            if (db != nullptr)
                sqlite3_close_v2(db);
            db = nullptr;
            open_.store(false);
        }
        identityUuid.clear();
        identityKey.reset();
        currentKey.reset();
        dbExists = false;
        removeCreatedFiles(metaExistedBefore);
        return nullptr;
    };

    VaultHelper::DeriveError deriveError = VaultHelper::DeriveError::None;
    auto key = VaultHelper::deriveVaultKeyChecked(password, keyFile, iterations, path, deriveError);
    if (!key)
        return fail("error in deriving the key of a new vault:");

    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(handle);
        return fail("error in creating sqlcipher database:");
    }
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        db = handle;
    }
    if (!VaultHelper::keyAndProbe(db, *key, kContext))
        return fail("error in opening sqlcipher database:");

    open_.store(true);
    registerFunctions();
    dbExists = true;

    identityMgr = std::make_unique<IdentityManager>(this);
    auto [identityOk, identity] = identityMgr->createIdentities();
    if (identityOk) {
        version = static_cast<std::uint32_t>(identity.Version);
        identityUuid = identity.Sync_UUID;
        identityKey = identity.Info;
    }
    if (!identityOk)
        return fail("error in creating the identity of a new vault:");
    if (!createTables())
        return fail("error in creating the tables of a new vault:");

    currentKey =
        std::shared_ptr<SecureMemory::ByteArray>(new SecureMemory::ByteArray(key->data, key->length, true));
    storeCredentials(uuid, password, *key, keyFile);
    return key;
}

VaultOpenResult Vault::open(const SecureMemory::ByteArray& derivedKey) {
    static constexpr const char* kContext = "Ovelin::Vault::open";
    if (!dbExists)
        return VaultOpenResult::FileMissing;
    if (version > static_cast<std::uint32_t>(VaultIds::kCurrentVersion))
        return VaultOpenResult::NewerVersion;
    if (open_.load())
        close();

    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, kContext)
            .append(uuid)
            .append(" ")
            .append(vaultName)
            .append(" ")
            .append(teamId)
            .append(" size:")
            .append(derivedKey.length)
            .append(" ")
            .append(databaseFilePath());

    sqlite3* handle = nullptr;
    const std::string path = databaseFilePath();
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        vaultDebug(kContext, "error in opening sqlcipher database:", handle ? sqlite3_errmsg(handle) : "");
        sqlite3_close_v2(handle);
        return VaultOpenResult::OpenFailed;
    }
    if (!VaultHelper::keyAndProbe(handle, derivedKey, kContext)) {
        sqlite3_close_v2(handle);
        return VaultOpenResult::OpenFailed;
    }
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        db = handle;
        open_.store(true);
    }
    registerFunctions();
    const VaultOpenResult identityResult = VaultHelper::checkIdentity(db);
    if (identityResult != VaultOpenResult::Opened) {
        close();
        return identityResult;
    }
    currentKey = std::shared_ptr<SecureMemory::ByteArray>(
        new SecureMemory::ByteArray(derivedKey.data, derivedKey.length, true));

    identityMgr = std::make_unique<IdentityManager>(this);
    auto [restored, identity] = identityMgr->restoreIdentities();
    if (restored) {
        version = static_cast<std::uint32_t>(identity.Version);
        identityUuid = identity.Sync_UUID;
        identityKey = identity.Info;
    }

    createTables();
    removeInvalidFolderItems();
    upgradeFolderItemsTrigger();
    fixWebfieldsForWebformDeletedItems();
    fixItemfieldsForDeletedItems();
    fixIdentityItemSubtitles();
    fixDuplicatesInItemfieldHistory();
    fixInvalidTimestamps();
    fixDeletedPSKs();
    if (uuid != VaultIds::kSync && itemMgr)
        itemMgr->fixSyncSwappedFields();
    if (attachmentMgr)
        attachmentMgr->fixAttachmentsWithNullUpdatedAt();
    if (templatesMgr) {
        templatesMgr->fixOrphanedTemplatesAfterCatDeleted();
        templatesMgr->fixWrongOrderedTemplates();
    }
    return VaultOpenResult::Opened;
}

VaultOpenResult Vault::unlockWithPassword(const secure_string& password,
                                          const SecureMemory::ByteArray* keyFile, std::int32_t iterations) {
    if (!dbExists)
        return VaultOpenResult::FileMissing;
    if (version > static_cast<std::uint32_t>(VaultIds::kCurrentVersion))
        return VaultOpenResult::NewerVersion;
    if (iterations == -1)
        iterations = kdfIter;
    VaultHelper::DeriveError error = VaultHelper::DeriveError::None;
    auto key = VaultHelper::deriveVaultKeyChecked(password, keyFile, iterations, databaseFilePath(), error);
    if (!key) {
        switch (error) {
        case VaultHelper::DeriveError::ShortFile:
            vaultDebug("Ovelin::Vault::unlockWithPassword", "the database file is too short to be a vault");
            return VaultOpenResult::NotAVault;
        case VaultHelper::DeriveError::EmptyPassword:
            vaultDebug("Ovelin::Vault::unlockWithPassword", "no key is made from an empty password");
            return VaultOpenResult::OpenFailed;
        default:
            vaultDebug("Ovelin::Vault::unlockWithPassword", "the key derivation failed");
            return VaultOpenResult::OpenFailed;
        }
    }
    const VaultOpenResult result = open(*key);
    if (result == VaultOpenResult::Opened)
        storeCredentials(uuid, password, *key, keyFile);
    return result;
}

bool Vault::storeCredentials(const std::string& forUuid, const secure_string& password,
                             const SecureMemory::ByteArray& key, const SecureMemory::ByteArray* keyFile) {
    if (!infoStore)
        return false;
    auto mp = SecureMemory::makeSecureString(password.c_str());
    auto keyCopy = std::make_unique<SecureMemory::ByteArray>(key.data, key.length, true);
    std::unique_ptr<SecureMemory::ByteArray> fileCopy;
    if (keyFile != nullptr && keyFile->hasBytes())
        fileCopy = std::make_unique<SecureMemory::ByteArray>(keyFile->data, keyFile->length, true);
    return infoStore->addOrUpdateVaultInfo(forUuid, mp, keyCopy, fileCopy, PermissionScope::Full, false);
}

bool Vault::close() {
    std::unique_lock<std::shared_mutex> guard(lock);
    if (!open_.load())
        return true;
    int rc = SQLITE_OK;
    if (db != nullptr) {
        rc = sqlite3_close(db);
        vaultDebug("VAULT", "Closed " + databaseFilePath() + " Result : ", std::to_string(rc));
        if (rc == SQLITE_OK)
            db = nullptr;
    }
    open_.store(false);
    currentKey.reset();
    return rc == SQLITE_OK;
}

std::unique_ptr<SecureMemory::ByteArray> Vault::deriveStoredKey() {
    auto password = storedMasterPassword();
    if (!password)
        return nullptr;
    auto keyFile = storedKeyFile();
    return VaultHelper::deriveVaultKey(*password, keyFile.get(), VaultIds::kCurrentKdfIterations,
                                       databaseFilePath());
}

// ---------------------------------------------------------------------------
// re-keying

bool Vault::rekeyConnection(const SecureMemory::ByteArray& key) {
    std::unique_lock<std::shared_mutex> guard(lock);
    if (db == nullptr)
        return false;
    return sqlite3_rekey(db, key.data, VaultHelper::rawKeyLength(key)) == SQLITE_OK;
}

bool Vault::rekey(const secure_string& password, const SecureMemory::ByteArray* keyFile,
                  std::int32_t iterations, const std::function<void()>& applyMeta,
                  std::unique_ptr<SecureMemory::ByteArray>& newKeyOut) {
    static constexpr const char* kContext = "Ovelin::Vault::rekey";
    if (db == nullptr || !open_.load() || !currentKey)
        return false;
    auto key = VaultHelper::deriveVaultKey(password, keyFile, iterations, databaseFilePath());
    if (!key || !key->hasBytes())
        return false;

    // What the registry held before, so a later failure can put it back.
    auto oldPassword = storedMasterPassword();
    auto oldKeyFile = storedKeyFile();
    auto oldKey = storedDerivedKey();
    auto restoreRegistry = [&]() {
        if (!infoStore)
            return;
        if (oldPassword && oldKey && oldKey->hasBytes()) {
            std::unique_ptr<SecureMemory::ByteArray> file =
                oldKeyFile && oldKeyFile->hasBytes() ? std::move(oldKeyFile) : nullptr;
            infoStore->addOrUpdateVaultInfo(uuid, oldPassword, oldKey, file, PermissionScope::Full, false);
        } else {
            executeWrite(
                [&](sqlite3* handle) {
                    SqlStatement remove(handle, "DELETE FROM vault_info WHERE vault_uuid=?");
                    remove.bind(1, uuid);
                    remove.run();
                },
                true);
        }
    };

    // 1. The new credentials go into the registry first: it lives in this same
    //    database, so it is re-keyed with it.
    if (!storeCredentials(uuid, password, *key, keyFile)) {
        vaultDebug(kContext, "storing the new credentials failed; nothing changed");
        return false;
    }
    // 2. Re-key the database.
    if (!rekeyConnection(*key)) {
        vaultDebug(kContext, "sqlite3_rekey failed; the old key stays");
        restoreRegistry();
        return false;
    }
    // 3. Rewrite vault.json; on failure the database goes back to the old key.
    const std::int32_t oldIter = kdfIter;
    const std::int32_t oldHaveKeyFile = haveKeyFile;
    const std::string oldBy[4] = {lastModifiedByUser, lastPasswordChangedBy, lmbTuid, lpcbTuid};
    const std::uint64_t oldChanged = lastPasswordChangedTime;
    const std::string oldDevice = lastPasswordChangingDevice;
    kdfIter = iterations;
    haveKeyFile = keyFile != nullptr && keyFile->hasBytes() ? 1 : 0;
    if (applyMeta)
        applyMeta();
    if (!saveMeta()) {
        vaultDebug(kContext, "vault.json could not be written; restoring the old key");
        kdfIter = oldIter;
        haveKeyFile = oldHaveKeyFile;
        lastModifiedByUser = oldBy[0];
        lastPasswordChangedBy = oldBy[1];
        lmbTuid = oldBy[2];
        lpcbTuid = oldBy[3];
        lastPasswordChangedTime = oldChanged;
        lastPasswordChangingDevice = oldDevice;
        rekeyConnection(*currentKey);
        restoreRegistry();
        return false;
    }
    currentKey =
        std::shared_ptr<SecureMemory::ByteArray>(new SecureMemory::ByteArray(key->data, key->length, true));
    newKeyOut = std::move(key);
    return true;
}

bool Vault::changePassword(const secure_string& password, const std::string& newHint,
                           const SecureMemory::ByteArray* keyFile, std::int32_t iterations,
                           bool recordChange) {
    const std::int32_t target = iterations == -1 ? kdfIter : iterations;
    const std::string oldHint = hint;
    std::unique_ptr<SecureMemory::ByteArray> key;
    const bool ok = rekey(
        password, keyFile, target,
        [&]() {
            hint = newHint;
            const std::string by = byUserText();
            lastModifiedByUser = lastPasswordChangedBy = by;
            if (teamId != VaultIds::kLocalTeam)
                lmbTuid = lpcbTuid = teamUserIdText();
            if (recordChange) {
                lastPasswordChangedTime = currentTimeSeconds();
                lastPasswordChangingDevice = Config::instance().getDeviceName();
            }
        },
        key);
    if (!ok)
        hint = oldHint; // the hint belongs to the password that still opens the vault
    if (ok && recordChange)
        setDirty(0x200, false);
    return ok;
}

bool Vault::isKDFUpgradeRequired() const {
    return kdfIter < VaultIds::kCurrentKdfIterations;
}

std::unique_ptr<SecureMemory::ByteArray> Vault::upgradeKDFIterationsIfRequired() {
    if (!isKDFUpgradeRequired())
        return nullptr;
    auto password = storedMasterPassword();
    if (!password)
        return nullptr;
    auto keyFile = storedKeyFile();
    std::unique_ptr<SecureMemory::ByteArray> key;
    if (!rekey(*password, keyFile.get(), VaultIds::kCurrentKdfIterations, nullptr, key)) {
        vaultDebug("Ovelin::Vault::upgradeKDFIterationsIfRequired", "the iteration upgrade failed");
        return nullptr;
    }
    setDirty(0x200, false);
    return key;
}

bool Vault::replaceDatabaseFile(const std::string& otherFolder) {
    const std::string newPath = databaseFilePathIn(otherFolder);
    auto key = storedDerivedKey();
    if (!key || !key->hasBytes())
        return false;
    if (VaultHelper::validateFile(newPath, key.get()) != VaultOpenResult::Opened)
        return false;
    const std::string path = databaseFilePath();
    const std::string backup = path + ".temp";
    close();
    if (!FileUtils::copyFile(path, backup, false, true)) {
        open(*key);
        return false;
    }
    if (FileUtils::copyFile(newPath, path, false, true) && open(*key) == VaultOpenResult::Opened &&
        checkIntegrity() == 2) {
        FileUtils::deleteFile(backup);
        if (Config::instance().isDesktopClass()) {
            if (loginCacheMgr)
                loginCacheMgr->initCache();
            if (passkeyCacheMgr)
                passkeyCacheMgr->initCache();
        }
        refreshIdenticalPasswordsAfterReplace(*this);
        return true;
    }
    close();
    FileUtils::deleteFile(path);
    FileUtils::copyFile(backup, path, false, true);
    open(*key);
    return false;
}

int Vault::checkIntegrity() {
    std::shared_lock<std::shared_mutex> guard(lock);
    if (!open_.load() || db == nullptr)
        return 0;
    SqlStatement check(db, "PRAGMA integrity_check;");
    if (!check.ok())
        return 0;
    int result = 0;
    while (check.step()) {
        if (check.isNull(0))
            continue;
        result = check.text(0).rfind("ok", 0) == 0 ? 2 : 1;
    }
    return result;
}

bool Vault::compactDatabase() {
    bool ok = false;
    std::string error = "(null)";
    {
        std::unique_lock<std::shared_mutex> guard(lock);
        if (db != nullptr && open_.load()) {
            ok = sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!ok)
                error = sqlite3_errmsg(db);
        }
    }
    compacted = true;
    if (!ok)
        vaultDebug("Ovelin::Vault::compactDatabase", "Error running VACUUM command on database.", error);
    return ok;
}

// ---------------------------------------------------------------------------
// stored credentials

std::unique_ptr<SecureMemory::ByteArray> Vault::storedDerivedKey() {
    return infoStore ? infoStore->getDerivedKeyForVault(uuid) : nullptr;
}

std::unique_ptr<SecureMemory::ByteArray> Vault::storedKeyFile() {
    return infoStore ? infoStore->getKeyFileForVault(uuid) : nullptr;
}

std::unique_ptr<secure_string> Vault::storedMasterPassword() {
    return infoStore ? infoStore->getMPForVault(uuid) : nullptr;
}

bool Vault::copyStoredCredentialsFrom(const std::string& otherUuid) {
    if (!infoStore)
        return false;
    auto mp = infoStore->getMPForVault(otherUuid);
    auto keyFile = infoStore->getKeyFileForVault(otherUuid);
    auto key = infoStore->getDerivedKeyForVault(otherUuid);
    if (!mp || !key || !key->hasBytes())
        return false;
    if (keyFile && !keyFile->hasBytes())
        keyFile.reset();
    return infoStore->addOrUpdateVaultInfo(uuid, mp, key, keyFile, PermissionScope::Full, false);
}

bool Vault::storeSyncCredentials(const secure_string& password, const SecureMemory::ByteArray& derivedKey,
                                 const SecureMemory::ByteArray* keyFile) {
    return storeCredentials(VaultIds::kSync, password, derivedKey, keyFile);
}

std::unique_ptr<SecureMemory::ByteArray> Vault::syncDerivedKey() {
    return infoStore ? infoStore->getDerivedKeyForVault(VaultIds::kSync) : nullptr;
}

bool Vault::removeSyncCredentials() {
    return infoStore ? infoStore->removeDerivedKeyForVault(VaultIds::kSync) : false;
}

// ---------------------------------------------------------------------------
// items

bool Vault::addItem(const std::unique_ptr<Item>& item) {
    if (!itemMgr || !item)
        return false;
    const bool stored = itemMgr->addItem(item);
    if (stored)
        updateIdenticalPasswords(item);
    // The write may have stored part of the item: the cache reads what is there.
    if (Config::instance().isDesktopClass() && loginCacheMgr)
        loginCacheMgr->updateCacheForItems({item->uuid});
    if (stored)
        setDirty(0x6, true);
    return stored;
}

bool Vault::addItems(const std::vector<std::unique_ptr<Item>>& items) {
    if (!itemMgr)
        return false;
    const bool stored = items.empty() || itemMgr->addItems(items);
    if (stored)
        updateIdenticalPasswords(items);
    if (Config::instance().isDesktopClass() && loginCacheMgr) {
        std::vector<std::string> uuids;
        for (const auto& item : items)
            if (item)
                uuids.push_back(item->uuid);
        loginCacheMgr->updateCacheForItems(uuids);
    }
    // The batch may have stored part of its rows before failing: mark anyway.
    setDirty(0x6, true);
    return stored;
}

bool Vault::updateItem(const std::unique_ptr<Item>& item) {
    if (!itemMgr || !item)
        return false;
    const bool stored = itemMgr->updateItem(item);
    if (stored)
        updateIdenticalPasswords(item);
    if (Config::instance().isDesktopClass() && loginCacheMgr) {
        // Sites of URLs the update replaced first, then the item's current data.
        loginCacheMgr->removeItemUrls(item->uuid, item->changedUrlValues);
        loginCacheMgr->refreshCacheForItems({item->uuid});
    }
    if (stored)
        setDirty(0x6, true);
    return stored;
}

bool Vault::updateIdenticalPasswords(const std::vector<std::unique_ptr<Item>>& items) {
    std::vector<IdenticalPasswordInfo> toAdd;
    std::vector<IdenticalPasswordInfo> toRemove;
    for (const auto& item : items)
        ItemManager::getIdenticalPasswordInfosForItem(item, toAdd, toRemove);
    return writeIdenticalPasswords(teamId, uuid, toAdd, toRemove);
}

bool Vault::updateIdenticalPasswords(const std::unique_ptr<Item>& item) {
    std::vector<IdenticalPasswordInfo> toAdd;
    std::vector<IdenticalPasswordInfo> toRemove;
    ItemManager::getIdenticalPasswordInfosForItem(item, toAdd, toRemove);
    return writeIdenticalPasswords(teamId, uuid, toAdd, toRemove);
}

bool Vault::updateIdenticalPasswordsForUuids(const std::vector<std::string>& vaultUuids) {
    if (!itemMgr)
        return false;
    return updateIdenticalPasswords(itemMgr->markVaultPasswordFields(vaultUuids));
}

int Vault::itemCount() {
    return itemMgr && open_.load() ? itemMgr->getItemCount() : 0;
}

bool Vault::changeItemsCategory(const std::string& fromCategory, const std::string& toCategory) {
    if (!itemMgr)
        return false;
    return itemMgr->setItemsCategory(itemMgr->getItemUUIDsForCategory(fromCategory), toCategory);
}

bool Vault::emptyTrash() {
    if (!itemMgr || !folderMgr || !attachmentMgr)
        return false;
    const std::vector<std::string> trashed = itemMgr->getTrashedItemUUIDs();
    if (trashed.empty())
        return true;
    // Read before the rows are marked deleted, which hides them from this query.
    const auto metas = itemMgr->getActiveItemMetasForUuids(trashed, false);
    if (!itemMgr->deletedAllTrashedItems())
        return false; // the items stay in the trash with their links and attachments
    bool ok = !passkeyMgr || passkeyMgr->deletePasskeyFieldsForItems(trashed);
    for (const auto& meta : metas) {
        if (!folderMgr->removeItemFromAllFolders(meta->uuid))
            ok = false;
        if (!attachmentMgr->deleteAllAttachmentsOfItem(meta->uuid))
            ok = false;
    }
    if (metas.size() > 10)
        compactDatabase();
    if (ok)
        setDirty(0x100006, true);
    return ok;
}

namespace {

std::string keyFileText(const SecureMemory::ByteArray* keyFile) {
    if (keyFile == nullptr || !keyFile->hasBytes())
        return {};
    return "<key>" + StringUtils::toHex(keyFile->data, keyFile->length) + "</key>";
}

// The text after the last "/" of a key-file path; empty without one.
std::string keyFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// The first password field whatever its value, marked as a vault password.
bool setVaultPasswordField(Item& item, const secure_string& password, std::int64_t now) {
    item.sortFields();
    for (auto& field : item.fields) {
        if (field->type != "password" || field->deleted)
            continue;
        if (field->changeValue(password.c_str(), now, false))
            item.field_updated_at = now;
        field->isVaultPassword = true;
        field->modified = true;
        return true;
    }
    return false;
}

std::unique_ptr<Template> copyOfStandardTemplate(const std::string& uuid) {
    auto found = StandardTemplates::instance().findTemplate(uuid);
    if (!found)
        return nullptr;
    auto copy = std::make_unique<Template>(found->uuid, found->title, found->icon, found->category_uuid,
                                           found->updated_at, found->deleted);
    for (const auto& field : found->fields)
        if (field)
            copy->addField(std::make_unique<TemplateField>(*field));
    return copy;
}

} // namespace

VaultPasswordItemResult Vault::saveVaultPasswordAsItem(const VaultParams& other,
                                                       const secure_string& password,
                                                       const SecureMemory::ByteArray* keyFile,
                                                       bool updateOnly) {
    VaultPasswordItemResult result;
    if (!itemMgr || !attachmentMgr)
        return result;
    const std::string keyText = keyFileText(keyFile);
    const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
    const std::string fallbackName = "Vault-" + other.name + " KeyFile";

    auto addKeyFileAttachment = [&](const std::string& itemUuid, const std::string& name) {
        auto attachment = std::make_unique<Attachment>(generateUuid(), itemUuid, name,
                                                       static_cast<std::int32_t>(keyText.size()),
                                                       "text/plain", now, now, 0, 0, 1);
        auto data = std::make_unique<SecureMemory::ByteArray>(keyText.data(),
                                                              static_cast<std::int32_t>(keyText.size()));
        attachmentMgr->addAttachment(attachment, data);
    };

    std::unique_ptr<Item> item = itemMgr->getItemForUuid(other.uuid);
    if (item) {
        std::string name = keyFileName(other.keyFilePath);
        if (name.empty()) {
            const auto attachments = attachmentMgr->getAttachmentsForItem(item->uuid);
            if (!attachments.empty())
                name = attachments.front()->name;
        }
        if (name.empty())
            name = fallbackName;
        setVaultPasswordField(*item, password, now);
        if (teamId == VaultIds::kLocalTeam && AccountStatus::usePasswordRulesCompliance())
            ItemManager::updateNonCompliantForItem(item);
        item->trashed = 0;
        item->archived = 0;
        item->meta_updated_at = now;
        if (item->deleted) {
            // A deleted item is written anew; it must come back live, or the
            // password would be stored out of sight.
            item->deleted = 0;
            itemMgr->deleteRowsForItemUUID(other.uuid);
            result.added = addItem(item);
        } else {
            result.updated = updateItem(item);
        }
        if (result.added || result.updated) {
            attachmentMgr->deleteAllAttachmentsOfItem(item->uuid);
            if (!keyText.empty())
                addKeyFileAttachment(item->uuid, name);
        }
        return result;
    }
    if (updateOnly) {
        result.skipped = true;
        return result;
    }
    auto passwordTemplate = copyOfStandardTemplate("password.default");
    if (!passwordTemplate)
        return result;
    item =
        Item::createFromTemplate(passwordTemplate, other.uuid, VaultIds::kLocalPrimary, VaultIds::kLocalTeam);
    if (!item)
        return result;
    item->clearFieldLabels();
    item->setTitle("Ovelin Vault-" + other.name);
    setVaultPasswordField(*item, password, now);
    if (teamId == VaultIds::kLocalTeam && AccountStatus::usePasswordRulesCompliance())
        ItemManager::updateNonCompliantForItem(item);
    item->trashed = 0;
    itemMgr->deleteRowsForItemUUID(other.uuid);
    result.added = addItem(item);
    if (result.added && !keyText.empty()) {
        std::string name = keyFileName(other.keyFilePath);
        addKeyFileAttachment(item->uuid, name.empty() ? fallbackName : name);
    }
    return result;
}

// ---------------------------------------------------------------------------
// tables

bool Vault::createTables() {
    if (!infoStore)
        infoStore =
            std::make_unique<VaultInfoStore>(this, uuid, teamId, identityUuid, identityKey, open_.load());

    itemMgr = std::make_unique<ItemManager>(this, uuid, teamId);
    folderMgr = std::make_unique<FolderManager>(this);
    attachmentMgr = std::make_unique<AttachmentManager>(this, folder, uuid, teamId);
    iconMgr = std::make_unique<IconManager>(this);
    settingsMgr = std::make_unique<VaultSettings>(this, identityKey, identityUuid);
    templatesMgr = std::make_unique<TemplatesManager>(this);
    passwordGen = std::make_unique<PasswordGenerator>(this, identityKey);
    passkeyMgr = std::make_unique<PasskeyManager>(this);
    identicalMgr = std::make_unique<IdenticalPasswords>(this);
    inspectorMgr = std::make_unique<SecurityInspector>(this);
    loginCacheMgr = std::make_unique<LoginCacheManager>(this, uuid, teamId);
    packageCacheMgr = std::make_unique<AutoFillPkgCacheMgr>(this, uuid, teamId);
    passkeyCacheMgr = std::make_unique<PasskeyCacheManager>(this, uuid, teamId);

    bool ok = settingsMgr->createTables();
    infoStore->createVaultsTable();

    if (isPrimaryKind()) {
        sharedVaultsMgr = std::make_unique<SharedVaults>(this, uuid, teamId, identityUuid, identityKey);
        const bool shared = sharedVaultsMgr->createTables();
        shareInfoDb = std::make_unique<VaultShareInfoDB>(this);
        const bool sharing = shareInfoDb->createTable();
        ok = ok && shared && sharing;
    }
    if (uuid == VaultIds::kTeamPrimary) {
        recoveryMgr = std::make_unique<VaultPasswordRecovery>(this);
        ok = recoveryMgr->createTable() && ok;
        userKeysMgr = std::make_unique<UserKeys>(this, identityKey, identityUuid);
        ok = userKeysMgr->createTable() && ok;
        logsMgr = std::make_unique<LogsManager>(this);
        ok = logsMgr->createTables() && ok;
        lockedVaultsMgr = std::make_unique<LockedVaultsManager>(this);
        ok = lockedVaultsMgr->createTables() && ok;
    }

    bool items = true;
    items = itemMgr->createTables();
    const bool folders = folderMgr->createTables();
    const bool attachments = attachmentMgr->createTables();
    const bool icons = iconMgr->createTables();
    const bool templates = templatesMgr->createTables();
    const bool history = passwordGen->createTables();
    const bool passkeys = passkeyMgr->createTable();
    ok = ok && items && folders && attachments && icons && templates && history && passkeys;

    dirtyMask.store(static_cast<std::uint64_t>(settingsMgr->getUInt64ForKey("dirty", kPrimaryKey)));
    return ok;
}

bool Vault::deleteAll() {
    if (attachmentMgr)
        attachmentMgr->deleteAllAttachments();
    if (passwordGen)
        passwordGen->deleteAllPasswordsFromHistory();
    if (loginCacheMgr)
        loginCacheMgr->removeVault(uuid);
    if (folderMgr) {
        folderMgr->deleteAllFolders();
        folderMgr->deleteAllFolderItems();
    }
    if (iconMgr)
        iconMgr->deleteAllIcons();
    if (itemMgr) {
        itemMgr->deleteAllItems();
        itemMgr->deleteAllItemFields();
    }
    if (templatesMgr) {
        templatesMgr->deleteAllTemplates();
        templatesMgr->deleteAllCategories();
    }
    if (passkeyMgr)
        passkeyMgr->deleteAllPasskeys();
    if (infoStore)
        infoStore->clearKeysForOtherVaults();
    if (sharedVaultsMgr)
        sharedVaultsMgr->removeAllVaults();
    return true;
}

void Vault::ensureLogsTable() {
    logsMgr = std::make_unique<LogsManager>(this);
    logsMgr->createTables();
    logsMgr.reset();
}

void Vault::ensureTeamVaultTables() {
    sharedVaultsMgr = std::make_unique<SharedVaults>(this, uuid, teamId, identityUuid, identityKey);
    sharedVaultsMgr->createTables();
    sharedVaultsMgr.reset();
}

void Vault::ensureLockedVaultsTable() {
    lockedVaultsMgr = std::make_unique<LockedVaultsManager>(this);
    lockedVaultsMgr->createTables();
    lockedVaultsMgr.reset();
}

void Vault::ensureUserKeysTable() {
    userKeysMgr = std::make_unique<UserKeys>(this, identityKey, identityUuid);
    userKeysMgr->createTable();
    userKeysMgr.reset();
}

void Vault::ensureRecoveryUploadTable() {
    recoveryMgr = std::make_unique<VaultPasswordRecovery>(this);
    recoveryMgr->createTable();
    recoveryMgr.reset();
}

void Vault::ensureVaultSharingTable() {
    shareInfoDb = std::make_unique<VaultShareInfoDB>(this);
    shareInfoDb->createTable();
    shareInfoDb.reset();
}

void Vault::removeInvalidFolderItems() {
    if (!settingsMgr || !folderMgr)
        return;
    if (settingsMgr->getIntForKey("tags_version_info_key", kPrimaryKey) <= 0 &&
        folderMgr->remove_invalid_items())
        settingsMgr->setIntForKey("tags_version_info_key", 1, kPrimaryKey);
}

void Vault::upgradeFolderItemsTrigger() {
    if (!settingsMgr || !folderMgr)
        return;
    int stage = settingsMgr->getIntForKey("tags_version_info_key", kPrimaryKey);
    if (stage == 1) {
        if (itemMgr)
            itemMgr->createTriggerForUpdateFolderItemsOnItemDelete();
        folderMgr->deleteFolderItemsOfDeletedItems();
        settingsMgr->setIntForKey("tags_version_info_key", 2, kPrimaryKey);
        stage = 2;
    }
    if (stage == 2) {
        if (itemMgr) {
            itemMgr->fixDropBuggedFolderItemsTrigger();
            itemMgr->createTriggerForUpdateFolderItemsOnItemDelete();
        }
        settingsMgr->setIntForKey("tags_version_info_key", 3, kPrimaryKey);
    }
}

bool Vault::runRepair(const char* prefKey, const std::function<bool()>& work, bool compactAfterSuccess,
                      bool compactAlways, const char* logContext) {
    if (!settingsMgr)
        return false;
    if (settingsMgr->getIntForKey(prefKey, uuid) != 0)
        return true;
    const bool worked = work();
    bool stored = false;
    if (worked)
        stored = settingsMgr->setIntForKey(prefKey, 1, uuid);
    if (logContext != nullptr)
        vaultDebug(logContext, "for vault " + vaultName, worked ? "succeeded" : "failed");
    if (compactAlways || (compactAfterSuccess && worked))
        compactDatabase();
    return worked && stored;
}

bool Vault::fixWebfieldsForWebformDeletedItems() {
    runRepair(
        "fix-deleted-webform-itemfields", [&] { return itemMgr && itemMgr->fixDeletedWebFormFields(); },
        false, false, "Ovelin::Vault::fixWebfieldsForWebformDeletedItems");
    return true;
}

bool Vault::fixItemfieldsForDeletedItems() {
    runRepair(
        "fix-deleted-item-itemfields", [&] { return itemMgr && itemMgr->deleteItemFieldsOfDeletedItems(); },
        false, true, "Ovelin::Vault::fixItemfieldsForDeletedItems");
    return true;
}

bool Vault::fixIdentityItemSubtitles() {
    runRepair(
        "fix_identity_item_subtitle", [&] { return itemMgr && itemMgr->fixIdentityItemSubtitles(); }, false,
        false, nullptr);
    return true;
}

bool Vault::fixDuplicatesInItemfieldHistory() {
    return runRepair(
        "fix_duplicate_itemfield_history",
        [&] { return itemMgr && itemMgr->fixDuplicatesInItemfieldHistory(); }, true, false, nullptr);
}

bool Vault::fixInvalidTimestamps() {
    return runRepair(
        "fix_invalid_timestamp_item_itemfield",
        [&] {
            return itemMgr && itemMgr->updateInvalidTimeStampItem() &&
                   itemMgr->updateInvalidTimeStampItemField();
        },
        true, false, nullptr);
}

bool Vault::fixDeletedPSKs() {
    return runRepair(
        "fix-deleted-psk", [&] { return settingsMgr->fixDeletedPSKs(); }, true, false, nullptr);
}

} // namespace Ovelin
