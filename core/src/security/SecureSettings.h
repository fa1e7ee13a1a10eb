#pragma once

#include "security/BrowserSRPStore.h"
#include "security/SafeQL.h"
#include "security/SecureJson.h"
#include "security/SecureMemory.h"
#include "security/TeamPwdManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>

namespace Ovelin {

class CacheDataDB;

// The core's encrypted key/value store (securesettings.db in the data root's
// ".settings" folder). Rows are scoped by team id and vault uuid; the personal
// team is "local" and a team's primary vault "primary". Values set before the
// store opens are kept in memory, with their scope, and written when it opens.
class SecureSettings {
public:
    static constexpr const char* kLocalTeam = "local";
    static constexpr const char* kPrimaryVault = "primary";

    SecureSettings();
    ~SecureSettings();
    SecureSettings(const SecureSettings&) = delete;
    SecureSettings& operator=(const SecureSettings&) = delete;

    static SecureSettings& instance();
    // The process's cached-data database.
    static CacheDataDB& securedUrlsInstance();

    bool isOpen() const { return m_connection.has_value(); }
    // Throws std::runtime_error("SecureSettings Database isn't open!") while closed.
    SafeQL& database();

    std::string getValueForKey(const std::string& key, const std::string& defaultValue,
                               const std::string& vaultUuid = kPrimaryVault,
                               const std::string& teamId = kLocalTeam);
    secure_string getSecureValueForKey(const std::string& key, const std::string& defaultValue,
                                       const std::string& vaultUuid = kPrimaryVault,
                                       const std::string& teamId = kLocalTeam);
    int getIntValueForKey(const std::string& key, int defaultValue,
                          const std::string& vaultUuid = kPrimaryVault,
                          const std::string& teamId = kLocalTeam);
    std::uint64_t getUInt64ValueForKey(const std::string& key, std::uint64_t defaultValue,
                                       const std::string& vaultUuid = kPrimaryVault,
                                       const std::string& teamId = kLocalTeam);

    bool setValueForKey(const std::string& key, const std::string& value,
                        const std::string& vaultUuid = kPrimaryVault, const std::string& teamId = kLocalTeam);
    bool setValueForKey(const std::string& key, const char* value,
                        const std::string& vaultUuid = kPrimaryVault, const std::string& teamId = kLocalTeam);
    bool setSecureValueForKey(const std::string& key, const secure_string& value,
                              const std::string& vaultUuid = kPrimaryVault,
                              const std::string& teamId = kLocalTeam);
    bool setIntValueForKey(const std::string& key, int value, const std::string& vaultUuid = kPrimaryVault,
                           const std::string& teamId = kLocalTeam);
    bool setUInt64ValueForKey(const std::string& key, std::uint64_t value,
                              const std::string& vaultUuid = kPrimaryVault,
                              const std::string& teamId = kLocalTeam);
    bool removeValueForKey(const std::string& key, const std::string& vaultUuid = kPrimaryVault,
                           const std::string& teamId = kLocalTeam);

    // Opens the store with the password, migrates the old settings file, or
    // creates a new store. Returns the password the store is now open with, or
    // null. A store that cannot be opened is moved aside, never deleted.
    std::unique_ptr<secure_string> openOrCreate(const std::unique_ptr<secure_string>& password);
    bool open(const std::unique_ptr<secure_string>& password);
    void close();
    bool closeAndDeleteFiles();

    // Writes the values set while closed, each under its own scope. Values that
    // fail stay pending; false when any failed.
    bool flushPendingValues();
    std::size_t pendingValueCount() const;

    BrowserSRPStore& browserSRPStore() { return m_browserSRPStore; }
    TeamPwdManager& teamAccountsDatabase() { return m_teamPwdManager; }

    // Stored credentials and the cached-data database password.
    void loadStoredCredentials();
    bool openOrCreateSecuredUrlsDB();
    secure_json getAccountServerAuthInfo();
    secure_json getAuxServerAuthToken();

    // Where a store that could not be opened was moved; empty when none was.
    std::string lastSetAsidePath() const { return m_setAsidePath; }

private:
    using Scope = std::tuple<std::string, std::string, std::string>; // key, vault, team

    template <class Text>
    Text getTStringForKey(const std::string& key, const std::string& defaultValue,
                          const std::string& vaultUuid, const std::string& teamId);
    template <class Text>
    bool writeValue(const std::string& key, const Text& value, const std::string& vaultUuid,
                    const std::string& teamId);
    std::unique_ptr<secure_string> createNew();
    bool migrate(const std::unique_ptr<secure_string>& password);
    bool setAsideExistingFile();
    void setDefaultVaules();
    void updateBrowserExtensionConnected();
    void loadUserInfo();
    void loadAccountServerCredentials();
    void loadAuxServerCredentials();
    secure_json readTokenJson(const char* key);

    std::optional<SafeQL> m_connection;
    std::string m_oldFilePath;
    std::string m_filePath;
    BrowserSRPStore m_browserSRPStore;
    TeamPwdManager m_teamPwdManager;
    mutable std::shared_mutex m_pendingLock;
    std::map<Scope, secure_string> m_pending;
    std::string m_setAsidePath;
};

} // namespace Ovelin
