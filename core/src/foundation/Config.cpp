#include "foundation/Config.h"

#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "zz/Path.h"

#include <mutex>

namespace Ovelin {

namespace {

constexpr const char* kLocalTeam = "local";
constexpr const char* kMissingSuffix = " not found in config dict++++++++++++++++++++";

void logConfig(const std::string& message) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Config").append(message);
}

// A folder name taken from outside must name one entry of its parent folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool ensureDirectory(const std::string& path) {
    return zz::path::is_directory(path) || zz::path::create_directory(path);
}

bool ensureDirectories(const std::string& path) {
    return zz::path::is_directory(path) || zz::path::create_directories(path);
}

} // namespace

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::json& settings() {
    static nlohmann::json dictionary = nlohmann::json::object();
    return dictionary;
}

} // namespace

std::string Config::getSetting(const std::string& key) {
    std::lock_guard lock(settingsMutex());
    auto found = settings().find(key);
    return found != settings().end() && found->is_string() ? found->get<std::string>() : std::string();
}

void Config::setSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(settingsMutex());
    settings()[key] = value;
}

bool Config::init(const nlohmann::json& dict) {
    {
        std::lock_guard lock(settingsMutex());
        settings() = dict.is_object() ? dict : nlohmann::json::object();
    }
    rootPath = dict.value("root_path", std::string());
    assetPath = dict.value("asset_path", std::string());
    tempPath = dict.value("temp_path", std::string());
    deviceName = dict.value("device_name", std::string("Unkown Device"));
    appVersion = dict.value("app_version", std::string("6.0.0"));
    osName = dict.value("os_name", std::string("Unknown OS"));
    mobile = dict.value("mobile", 0) != 0;
    loginTemplatePath = dict.value("logintemplate_path", std::string());
    runningOnChromebook = dict.value("isRunningOnChromebook", false);
    deviceScaleFactor = dict.value("deviceScaleFactor", -1);
    miscJsonPath = dict.value("miscjson_path", std::string());
    appLaunchBaseUrl = dict.value("app_launch_base_url", std::string());
    restServiceBaseUrl = dict.value(restServiceUrlKey, std::string());
    pwnedRangeBaseUrl = dict.value(pwnedRangeUrlKey, std::string());
    accountClientId = dict.value("account_client_id", std::string());
    accountClientSecret = dict.value("account_client_secret", std::string());
    hubUrlFromMdm = dict.value("ovelin_hub_url_in_mdm", std::string());
    subordinateApp = dict.value("is_subordinate_app", false);
    setAccountServerBaseUrl(dict.value(accountServerUrlKey, std::string()));
    teamSlug = dict.value("team_slug", std::string());
    teamUserId = dict.value("teamuser_id", std::string());
    deviceInfo = DeviceInfo::fromJson(dict.value("device_info", nlohmann::json::object()));
    softwareInfo = SoftwareInfo::fromJson(dict.value("software_info", nlohmann::json::object()));
    initialised = true;

    if (loginTemplatePath.empty()) {
        logConfig(std::string("loginTemplatesFilePathJSON") + kMissingSuffix);
        return false;
    }
    if (rootPath.empty()) {
        logConfig(std::string("COMMAND_DATA_ROOTPATH") + kMissingSuffix);
        throw CommandException("The root data location is empty.", -957);
    }
    if (assetPath.empty()) {
        logConfig(std::string("COMMAND_DATA_ASSET_PATH") + kMissingSuffix);
        return false;
    }
    if (tempPath.empty()) {
        logConfig(std::string("COMMAND_DATA_TEMP_PATH") + kMissingSuffix);
        return false;
    }
    return true;
}

void Config::setApplicationInfo(const ApplicationInfo& info) {
    applicationInfo = info;
}

bool Config::setRootPath(const std::string& path) {
    rootPath = path;
    return true;
}

void Config::setTeamSlug(const std::string& slug) {
    teamSlug = slug;
}

void Config::setTeamUserId(const std::string& id) {
    teamUserId = id;
}

std::string Config::getUserAgent() const {
    return "Mozilla/5.0 Ovelin/" + osName + "/" + appVersion;
}

std::string Config::settingsFilePath(const char* fileName) const {
    // Without a data root there is no store: a relative path would land in
    // whatever folder the process was started from.
    if (rootPath.empty())
        return std::string();
    const std::string folder = rootPath + ".settings";
    // A missing folder shows up when the database is opened; nothing to report here.
    ensureDirectory(folder);
    return folder + "/" + fileName;
}

std::string Config::getCacheDataDbPath() const {
    return settingsFilePath("cachedata.db");
}

std::string Config::getSecureSettingsDbPath() const {
    return settingsFilePath("securesettings.db");
}

std::string Config::getOldSettingsDbPath() const {
    return settingsFilePath("ovelinsettings.db");
}

std::string Config::getTeamsFolder() const {
    if (rootPath.empty())
        return std::string();
    return rootPath + "Teams" + "/";
}

std::string Config::getVaultsFolderForTeam(const std::string& teamId) const {
    if (teamId.empty() || rootPath.empty())
        return std::string();
    std::string folder;
    if (teamId == kLocalTeam) {
        folder = rootPath + "Vaults" + "/";
    } else {
        if (!isPlainName(teamId))
            return std::string();
        folder = getTeamsFolder() + teamId + "/";
    }
    if (!ensureDirectories(folder))
        return std::string();
    return folder;
}

std::string Config::getVaultFolder(const std::string& vaultFolderName, const std::string& teamId) const {
    const std::string vaults = getVaultsFolderForTeam(teamId);
    if (vaults.empty() || !isPlainName(vaultFolderName))
        return std::string();
    const std::string folder = vaults + vaultFolderName + "/";
    if (!ensureDirectory(folder))
        return std::string();
    return folder;
}

std::string Config::getSyncFolderForTeam(const std::string& teamId) const {
    if (rootPath.empty())
        return std::string();
    if (teamId == kLocalTeam)
        return rootPath + ".sync" + "/";
    if (!isPlainName(teamId))
        return std::string();
    return rootPath + ".sync" + "/" + "Teams" + "/" + teamId + "/";
}

std::string Config::getSyncFolderPath(const std::string& name, const std::string& teamId) const {
    const std::string teamFolder = getSyncFolderForTeam(teamId);
    if (teamFolder.empty() || !isPlainName(name))
        return std::string();
    const std::string folder = teamFolder + name + "/";
    ensureDirectories(folder);
    return folder;
}

std::string Config::getFaviconFolder() const {
    if (assetPath.empty())
        return std::string();
    const std::string folder = assetPath + "fav" + "/";
    ensureDirectory(folder);
    return folder;
}

std::string Config::getItemIconsFolder() const {
    if (assetPath.empty())
        return std::string();
    return assetPath + "icons" + "/" + "item" + "/";
}

bool assignIfChanged(std::string& target, const std::string& value) {
    if (value.empty() || value == target)
        return false;
    target = value;
    return true;
}

} // namespace Ovelin
