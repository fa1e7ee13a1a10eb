#include "security/SecureSettings.h"

#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/AuxSchema.h"
#include "security/CacheDataDB.h"
#include "security/Crypto.h"
#include "security/JsonUtils.h"
#include "account/OvelinServerSDK.h"
#include "security/SecureSettingsMigrator.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace Ovelin {

namespace {

constexpr const char* kOpenOrCreate = "Ovelin::SecureSettings::openOrCreate";

template <class... Items> void logDebug(const char* context, const Items&... items) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    (line.append(items), ...);
}

template <class... Items> void logError(const char* context, const Items&... items) {
    if (!Logger::isLevelEnabled(LogLevel::Error))
        return;
    LogMessage line(LogLevel::Error, context);
    (line.append(items), ...);
}

std::string_view keyView(const std::unique_ptr<secure_string>& password) {
    return std::string_view(password->data(), password->size());
}

bool hasPassword(const std::unique_ptr<secure_string>& password) {
    return password && !password->empty();
}

} // namespace

SecureSettings::SecureSettings() : m_browserSRPStore(&m_connection), m_teamPwdManager(this) {}

SecureSettings::~SecureSettings() {
    close();
}

SecureSettings& SecureSettings::instance() {
    // Lives for the whole process: statements may still run from other
    // objects' destructors at exit.
    static SecureSettings* store = new SecureSettings;
    return *store;
}

CacheDataDB& SecureSettings::securedUrlsInstance() {
    static CacheDataDB* cache = new CacheDataDB;
    return *cache;
}

SafeQL& SecureSettings::database() {
    if (!m_connection)
        throw std::runtime_error("SecureSettings Database isn't open!");
    return *m_connection;
}

template <class Text>
Text SecureSettings::getTStringForKey(const std::string& key, const std::string& defaultValue,
                                      const std::string& vaultUuid, const std::string& teamId) {
    auto makeText = [](const char* data, std::size_t size) {
        Text text;
        if constexpr (std::is_same_v<Text, secure_string>)
            text.reserve(SecureMemory::kSecureStringCapacity);
        text.assign(data, size);
        return text;
    };
    try {
        {
            std::shared_lock<std::shared_mutex> lock(m_pendingLock);
            auto it = m_pending.find(Scope(key, vaultUuid, teamId));
            if (it != m_pending.end())
                return makeText(it->second.data(), it->second.size());
            if (!isOpen())
                throw std::runtime_error("key not found in pending values: " + key);
        }
        const std::string sql =
            StringUtils::format("SELECT %s FROM %s WHERE %s = ? AND %s = ? AND %s = ? ORDER BY ID "
                                "DESC LIMIT 1",
                                "value", "preferences", "key", "vault_uuid", "team_id");
        const auto rows = database().executor_bind_ret<Text>(sql, std::make_tuple(key, vaultUuid, teamId));
        if (rows.empty())
            return makeText(defaultValue.data(), defaultValue.size());
        return rows.front();
    } catch (const std::exception& e) {
        logDebug("Ovelin::SecureSettings::getTStringForKey", e.what(), vaultUuid, teamId);
    }
    return makeText(defaultValue.data(), defaultValue.size());
}

std::string SecureSettings::getValueForKey(const std::string& key, const std::string& defaultValue,
                                           const std::string& vaultUuid, const std::string& teamId) {
    return getTStringForKey<std::string>(key, defaultValue, vaultUuid, teamId);
}

secure_string SecureSettings::getSecureValueForKey(const std::string& key, const std::string& defaultValue,
                                                   const std::string& vaultUuid, const std::string& teamId) {
    return getTStringForKey<secure_string>(key, defaultValue, vaultUuid, teamId);
}

int SecureSettings::getIntValueForKey(const std::string& key, int defaultValue, const std::string& vaultUuid,
                                      const std::string& teamId) {
    const std::string text = getValueForKey(key, std::to_string(defaultValue), vaultUuid, teamId);
    return StringUtils::stringToNumType<int>(text, defaultValue);
}

std::uint64_t SecureSettings::getUInt64ValueForKey(const std::string& key, std::uint64_t defaultValue,
                                                   const std::string& vaultUuid, const std::string& teamId) {
    const std::string text = getValueForKey(key, std::to_string(defaultValue), vaultUuid, teamId);
    return StringUtils::stringToNumType<unsigned long long>(text, defaultValue);
}

template <class Text>
bool SecureSettings::writeValue(const std::string& key, const Text& value, const std::string& vaultUuid,
                                const std::string& teamId) {
    if (!isOpen()) {
        std::unique_lock<std::shared_mutex> lock(m_pendingLock);
        secure_string& slot = m_pending[Scope(key, vaultUuid, teamId)];
        slot.reserve(SecureMemory::kSecureStringCapacity);
        slot.assign(value.data(), value.size());
        return true;
    }
    try {
        const std::string sql = StringUtils::format("REPLACE INTO %s (%s, %s, %s, %s) VALUES (?,?,?,?)",
                                                    "preferences", "key", "value", "vault_uuid", "team_id");
        database().executor_bind_single(
            sql, std::tuple<const std::string&, const Text&, const std::string&, const std::string&>(
                     key, value, vaultUuid, teamId));
    } catch (const std::exception& e) {
        logDebug("Ovelin::SecureSettings::setValueForKey", e.what(), vaultUuid, teamId);
        return false;
    }
    // A value that failed to flush earlier is now superseded.
    std::unique_lock<std::shared_mutex> lock(m_pendingLock);
    if (!m_pending.empty())
        m_pending.erase(Scope(key, vaultUuid, teamId));
    return true;
}

bool SecureSettings::setValueForKey(const std::string& key, const std::string& value,
                                    const std::string& vaultUuid, const std::string& teamId) {
    return writeValue(key, value, vaultUuid, teamId);
}

bool SecureSettings::setValueForKey(const std::string& key, const char* value, const std::string& vaultUuid,
                                    const std::string& teamId) {
    return setValueForKey(key, std::string(value ? value : ""), vaultUuid, teamId);
}

bool SecureSettings::setSecureValueForKey(const std::string& key, const secure_string& value,
                                          const std::string& vaultUuid, const std::string& teamId) {
    return writeValue(key, value, vaultUuid, teamId);
}

bool SecureSettings::setIntValueForKey(const std::string& key, int value, const std::string& vaultUuid,
                                       const std::string& teamId) {
    return setValueForKey(key, std::to_string(value), vaultUuid, teamId);
}

bool SecureSettings::setUInt64ValueForKey(const std::string& key, std::uint64_t value,
                                          const std::string& vaultUuid, const std::string& teamId) {
    return setValueForKey(key, std::to_string(value), vaultUuid, teamId);
}

bool SecureSettings::removeValueForKey(const std::string& key, const std::string& vaultUuid,
                                       const std::string& teamId) {
    {
        std::unique_lock<std::shared_mutex> lock(m_pendingLock);
        m_pending.erase(Scope(key, vaultUuid, teamId));
    }
    if (!isOpen())
        return true;
    try {
        const std::string sql = StringUtils::format("DELETE FROM %s WHERE %s = ? AND %s = ? AND %s = ?;",
                                                    "preferences", "key", "vault_uuid", "team_id");
        database().executor_bind_single(sql, std::make_tuple(key, vaultUuid, teamId));
    } catch (const std::exception& e) {
        logDebug("Ovelin::SecureSettings::removeValueForKey", key, vaultUuid, teamId);
        return false;
    }
    return true;
}

std::unique_ptr<secure_string> SecureSettings::openOrCreate(const std::unique_ptr<secure_string>& password) {
    logDebug(kOpenOrCreate, "entry");
    m_oldFilePath = Config::instance().getOldSettingsDbPath();
    m_filePath = Config::instance().getSecureSettingsDbPath();
    const bool fileExists = FileUtils::fileExists(m_filePath);
    const bool oldFileExists = FileUtils::fileExists(m_oldFilePath);

    // An empty password would make an unencrypted store: treat it as none.
    if (!hasPassword(password)) {
        logDebug(kOpenOrCreate, "++++++++++++++password not found so creating new securitysettings");
        return createNew();
    }
    auto copy = SecureMemory::makeSecureString(password->data(), password->size());
    if (fileExists) {
        if (open(copy))
            return copy;
        logDebug(kOpenOrCreate,
                 "++++++++++++securesettings didn't open with provided password so creating newone");
    } else if (oldFileExists) {
        logDebug(kOpenOrCreate, "++++++++++++securesettings upgrading from old to new");
        if (!migrate(copy))
            logDebug(kOpenOrCreate, "++++++++++++securesettings error while upgrading so creating new");
        else if (open(copy))
            return copy;
    }
    return createNew();
}

bool SecureSettings::setAsideExistingFile() {
    // Tokens, pairings and vault passwords must survive a failed open: the
    // file is kept under another name for recovery instead of being deleted.
    namespace fs = std::filesystem;
    const std::string base = m_filePath + ".unreadable-" + std::to_string(std::time(nullptr));
    std::string target = base;
    std::error_code ec;
    for (int i = 1; fs::exists(target, ec) && i < 1000; ++i)
        target = base + "-" + std::to_string(i);
    fs::rename(m_filePath, target, ec);
    if (ec) {
        logError(kOpenOrCreate, "cannot move the unreadable settings store aside:", ec.message());
        return false;
    }
    m_setAsidePath = target;
    logError(kOpenOrCreate, "settings store could not be opened and was kept as", target);
    return true;
}

std::unique_ptr<secure_string> SecureSettings::createNew() {
    close();
    if (m_filePath.empty())
        m_filePath = Config::instance().getSecureSettingsDbPath();
    if (FileUtils::fileExists(m_filePath) && !setAsideExistingFile())
        return nullptr;
    auto random = Crypto::randomBytes(32);
    auto password = SecureMemory::ByteArray::toSecureHex(random.get());
    if (!open(password))
        return nullptr;
    setDefaultVaules();
    return password;
}

bool SecureSettings::open(const std::unique_ptr<secure_string>& password) {
    const char* context = "Ovelin::SecureSettings::open";
    if (isOpen() && FileUtils::fileExists(m_filePath))
        return true;
    close();
    if (m_filePath.empty() || !hasPassword(password)) {
        logDebug(context, "no settings path or password");
        return false;
    }
    try {
        m_connection.emplace(m_filePath, keyView(password), false);
    } catch (const std::exception& e) {
        m_connection.reset();
        logDebug(context, e.what());
        return false;
    }
    // A wrong key is only noticed when the schema is read: check it before the
    // store reports itself open.
    if (!m_connection->verifyKey()) {
        logDebug(context, "the password does not open the settings database");
        m_connection.reset();
        return false;
    }
    try {
        m_connection->createTables(secureSettingsCreateQueries());
        m_browserSRPStore.createTables();
        updateBrowserExtensionConnected();
        if (!flushPendingValues())
            logError(context, "values set before the store opened could not all be written;",
                     pendingValueCount(), "kept pending");
    } catch (const std::exception& e) {
        logDebug(context, e.what());
    }
    return true;
}

void SecureSettings::close() {
    m_connection.reset();
}

bool SecureSettings::closeAndDeleteFiles() {
    close();
    if (m_filePath.empty())
        m_filePath = Config::instance().getSecureSettingsDbPath();
    if (m_oldFilePath.empty())
        m_oldFilePath = Config::instance().getOldSettingsDbPath();
    const bool oldGone = FileUtils::deleteFile(m_oldFilePath);
    const bool currentGone = FileUtils::deleteFile(m_filePath);
    return oldGone && currentGone;
}

bool SecureSettings::flushPendingValues() {
    if (!isOpen())
        return false;
    std::map<Scope, secure_string> values;
    {
        std::unique_lock<std::shared_mutex> lock(m_pendingLock);
        if (m_pending.empty())
            return true;
        values.swap(m_pending);
    }
    std::map<Scope, secure_string> failed;
    for (auto& [scope, value] : values) {
        const auto& [key, vault, team] = scope;
        if (!setSecureValueForKey(key, value, vault, team))
            failed.emplace(scope, std::move(value));
    }
    if (failed.empty())
        return true;
    std::unique_lock<std::shared_mutex> lock(m_pendingLock);
    // A value set again meanwhile is newer than the one that failed.
    for (auto& entry : failed)
        m_pending.emplace(entry.first, std::move(entry.second));
    return false;
}

std::size_t SecureSettings::pendingValueCount() const {
    std::shared_lock<std::shared_mutex> lock(m_pendingLock);
    return m_pending.size();
}

bool SecureSettings::migrate(const std::unique_ptr<secure_string>& password) {
    bool result = false;
    {
        SecureSettingsMigrator migrator;
        if (migrator.migrate(m_oldFilePath, password))
            result = FileUtils::copyFile(secureSettingsMigrationPath(), m_filePath, true, false);
        close();
    }
    return result;
}

void SecureSettings::setDefaultVaules() {
    logDebug("Ovelin::SecureSettings::setDefaultVaules", "");
    setValueForKey("SP_AUTO_PWNED_CHECKER_POPUP_SHOWN", "1", kPrimaryVault, kLocalTeam);
}

void SecureSettings::updateBrowserExtensionConnected() {
    if (getIntValueForKey("BROWSER_EXTENSION_CONNECTED", 0, kPrimaryVault, kLocalTeam) == 0 &&
        !m_browserSRPStore.getAllPairedBrowsers().empty())
        setValueForKey("BROWSER_EXTENSION_CONNECTED", "1", kPrimaryVault, kLocalTeam);
}

void SecureSettings::loadStoredCredentials() {
    loadUserInfo();
    loadAccountServerCredentials();
    loadAuxServerCredentials();
}

void SecureSettings::loadUserInfo() {
    const std::string sql = "SELECT value FROM preferences WHERE key = 'userinfo';";
    const auto rows = database().read<secure_string>(sql);
    std::size_t index = 0;
    for (const secure_string& row : rows) {
        ++index;
        try {
            authManager().getAuthIDFromUserInfo(secure_json::parse(row.begin(), row.end()));
        } catch (const std::exception&) {
            // One damaged row must not keep every other account signed out.
            // The text may hold tokens, so only its position is logged.
            logDebug("Ovelin::SecureSettings::loadStoredCredentials", "skipping malformed userinfo row",
                     index);
        }
    }
}

void SecureSettings::loadAccountServerCredentials() {
    const secure_string text =
        getSecureValueForKey(AuthManager::kAccountAuthInfoKey, "{}", kPrimaryVault, kLocalTeam);
    auto [json, ok] = JsonUtils::parseSecureJson(text);
    if (!ok || json.empty())
        return;
    const AuthID id(kAccountServerRemoteId, AccountStatus::email());
    authManager().setOAuthTokensFromJson(id, json);
    accountServerSdk().setAuthID(id, accountServerBaseUrl());
}

void SecureSettings::loadAuxServerCredentials() {
    if (!AccountStatus::hasAuxService())
        return;
    const secure_string text = getSecureValueForKey("AUX_SERVER_AUTH_TOKEN", "{}", kPrimaryVault, kLocalTeam);
    auto [json, ok] = JsonUtils::parseSecureJson(text);
    if (!ok || json.empty())
        return;
    const AuthID id(kAuxServerRemoteId, AccountStatus::email());
    authManager().setAuxAuthFromJson(id, json);
    const secure_string secured =
        getSecureValueForKey("AUX_SERVER_SECURED_TOKEN", "", kPrimaryVault, kLocalTeam);
    if (!secured.empty())
        authManager().setAuxSecuredToken(id, secured);
}

bool SecureSettings::openOrCreateSecuredUrlsDB() {
    const char* context = "Ovelin::SecureSettings::openOrCreateSecuredUrlsDB";
    if (!isOpen()) {
        logDebug(context, "securesettings is not opened yet");
        return false;
    }
    const secure_string stored =
        getSecureValueForKey("SP_CACHED_DATA_PASSWORD", "", kPrimaryVault, kLocalTeam);
    auto password = SecureMemory::makeSecureString(stored.c_str());
    auto result = securedUrlsInstance().openOrCreate(password);
    if (!result) {
        logDebug(context, "unable to create/open Secured URLS db");
        return false;
    }
    logDebug(context, "password of Cached Data DB");
    setSecureValueForKey("SP_CACHED_DATA_PASSWORD", *result, kPrimaryVault, kLocalTeam);
    return true;
}

secure_json SecureSettings::readTokenJson(const char* key) {
    const secure_string text = getSecureValueForKey(key, "{}", kPrimaryVault, kLocalTeam);
    auto [json, ok] = JsonUtils::parseSecureJson(text);
    if (!ok || json.empty())
        return secure_json();
    return json;
}

secure_json SecureSettings::getAccountServerAuthInfo() {
    return readTokenJson("ACCOUNT_SERVER_AUTH_INFO");
}

secure_json SecureSettings::getAuxServerAuthToken() {
    return readTokenJson("AUX_SERVER_AUTH_TOKEN");
}

} // namespace Ovelin
