#pragma once

#include "foundation/ApplicationInfo.h"
#include "foundation/DeviceInfo.h"
#include "foundation/SoftwareInfo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// What the desktop layer tells the core about the machine and the user, and the
// layout of the data folder derived from it. The one instance lives in Core.
class Config {
public:
    Config() = default;

    static Config& instance();

    // Key of the configuration dictionary that carries the account server's base address.
    static constexpr const char* accountServerUrlKey = "account_server_url";
    // Base address of the REST services (favicon look-ups and the like); empty
    // means the built-in address.
    static constexpr const char* restServiceUrlKey = "rest_service_url";
    // Base address of the compromised-password range service (its path ends
    // in "range/"); empty means the built-in address.
    static constexpr const char* pwnedRangeUrlKey = "pwned_range_url";

    // Fills the record from the configuration dictionary. False when a required
    // path other than the data root is missing; an empty data root throws
    // CommandException -957. A value of the wrong type throws nlohmann::json::type_error.
    bool init(const nlohmann::json& dict);

    void setApplicationInfo(const ApplicationInfo& info);
    bool setRootPath(const std::string& path);
    void setTeamSlug(const std::string& slug);
    void setTeamUserId(const std::string& id);

    std::string getRootPath() const { return rootPath; }
    std::string getAssetPath() const { return assetPath; }
    std::string getTempPath() const { return tempPath; }
    std::string getDeviceName() const { return deviceName; }
    std::string getAppVersion() const { return appVersion; }
    std::string getOsName() const { return osName; }
    std::string getLoginTemplatePath() const { return loginTemplatePath; }
    std::string getMiscJsonPath() const { return miscJsonPath; }
    std::string getAppLaunchBaseUrl() const { return appLaunchBaseUrl; }
    std::string getRestServiceBaseUrl() const { return restServiceBaseUrl; }
    std::string getPwnedRangeBaseUrl() const { return pwnedRangeBaseUrl; }
    // The account server's OAuth client of this deployment.
    std::string getAccountClientId() const { return accountClientId; }
    std::string getAccountClientSecret() const { return accountClientSecret; }
    std::string getHubUrlFromMdm() const { return hubUrlFromMdm; }
    // A text member of the configuration dictionary by name (cloud endpoints
    // and client registrations); empty when absent or not a text.
    // Process-wide, so readers need not make the core root.
    static std::string getSetting(const std::string& key);
    static void setSetting(const std::string& key, const std::string& value);
    std::string getTeamSlug() const { return teamSlug; }
    std::string getTeamUserId() const { return teamUserId; }
    std::int32_t getDeviceScaleFactor() const { return deviceScaleFactor; }
    DeviceInfo getDeviceInfo() const { return deviceInfo; }
    SoftwareInfo getSoftwareInfo() const { return softwareInfo; }
    ApplicationInfo getApplicationInfo() const { return applicationInfo; }
    bool isInitialised() const { return initialised; }
    bool isMobile() const { return mobile; }
    bool isRunningOnChromebook() const { return runningOnChromebook; }
    bool isDesktopClass() const { return !mobile || runningOnChromebook; }
    bool isSubordinateApp() const { return subordinateApp; }
    std::string getUserAgent() const;

    // Paths of the data folder. Folder names that come from outside (team ids,
    // vault and sync folder names) must be single plain names: anything that
    // could leave the data root ("..", separators) gives the empty text, and
    // so does every path while the data (or asset) root is not set.
    std::string getCacheDataDbPath() const;
    std::string getSecureSettingsDbPath() const;
    std::string getOldSettingsDbPath() const;
    std::string getTeamsFolder() const;
    std::string getVaultsFolderForTeam(const std::string& teamId) const;
    std::string getVaultFolder(const std::string& vaultFolderName, const std::string& teamId) const;
    std::string getSyncFolderForTeam(const std::string& teamId) const;
    std::string getSyncFolderPath(const std::string& name, const std::string& teamId) const;
    std::string getFaviconFolder() const;
    std::string getItemIconsFolder() const;

private:
    std::string settingsFilePath(const char* fileName) const;

    ApplicationInfo applicationInfo;
    DeviceInfo deviceInfo;
    SoftwareInfo softwareInfo;
    std::string rootPath;
    std::string assetPath;
    std::string tempPath;
    std::string deviceName;
    std::string appVersion;
    std::string osName;
    std::string loginTemplatePath;
    std::string miscJsonPath;
    std::string appLaunchBaseUrl;
    std::string restServiceBaseUrl;
    std::string pwnedRangeBaseUrl;
    std::string accountClientId;
    std::string accountClientSecret;
    std::string hubUrlFromMdm;
    std::string teamUserId;
    std::string teamSlug;
    bool initialised = false;
    bool mobile = false;
    bool runningOnChromebook = false;
    bool subordinateApp = false;
    std::int32_t deviceScaleFactor = -1;
};

// Assigns value to target unless it is empty or equal; true when target changed.
bool assignIfChanged(std::string& target, const std::string& value);

} // namespace Ovelin
