#include "commands/CoreConfigurator.h"

#include "events/AnalyticsManager.h"
#include "events/EventManager.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "network/NetConfig.h"
#include "utils/FileUtils.h"
#include "utils/ZipArchive.h"

#include <thread>

namespace Ovelin {

namespace {

std::atomic<int> g_runningExtractions{0};

void logConfig(const char* text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Config").append(text);
}

bool isObjectOrAbsent(const nlohmann::json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() || it->is_object();
}

// A changed proxy is an audit event; whether a proxy is in use is a usage event.
void logProxyChange(const nlohmann::json& proxy) {
    EventManager::instance().logAppEvent("proxy_updated", {{"proxy_info", proxy}}, nlohmann::json::object(),
                                         false);
    if (!proxy.is_object())
        return;
    const auto type = proxy.find("proxy_type");
    const auto host = proxy.find("proxy_hostname");
    const bool hasHost = host != proxy.end() && host->is_string() && !host->get<std::string>().empty();
    if (type == proxy.end() && !hasHost)
        return;
    const bool inUse = type == proxy.end() || (type->is_number_integer() && type->get<std::int64_t>() > 1);
    AnalyticsManager::instance().logAnalyticsEvent("proxy_setup", static_cast<std::int64_t>(inUse ? 1 : 0), false);
}

} // namespace

bool CoreConfigurator::configure(const nlohmann::json& dictionary) {
    Config& config = Config::instance();
    if (!config.init(dictionary))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_auditDataPath = dictionary.value("auditdata_path", std::string());
    }
    const std::string templatePath = dictionary.value("template_path", std::string());
    const std::string legacyIconPath = dictionary.value("legacyicon_path", std::string());
    if (templatePath.empty()) {
        logConfig("templatesFilePath not found in config dict++++++++++++++++++++");
        return false;
    }
    if (!isObjectOrAbsent(dictionary, "net_config") ||
        !isObjectOrAbsent(dictionary, "update_and_analytics_config")) {
        logConfig("all keys related check for update  not found in config dict++++++++++++++++++++");
        return false;
    }
    const nlohmann::json netConfig = dictionary.value("net_config", nlohmann::json::object());
    const nlohmann::json update = dictionary.value("update_and_analytics_config", nlohmann::json::object());

    FileUtils::createDirectory(config.getTempPath());
    FileUtils::createDirectory(config.getAssetPath());
    extractZipToDirectory(config.getAssetPath() + "assets.zip", config.getAssetPath());
    extractZipToDirectory(config.getAssetPath() + "wifi.zip", config.getAssetPath());

    const bool iconsLoaded = !m_loaders.legacyIcons || m_loaders.legacyIcons(legacyIconPath);
    if (iconsLoaded && m_loaders.standardTemplates)
        m_loaders.standardTemplates(templatePath);

    NetConfig::instance().initFromJSON(netConfig);

    UpdateInfo info;
    info.appPackageId = update.value("app_package_id", std::string());
    info.osNameVersion = update.value("os_name_version", std::string());
    info.appVersion = update.value("app_version", std::string());
    info.appVersionCode = update.value("app_version_code", std::string());
    info.appSystemLanguage = update.value("app_system_language", std::string());
    info.serverUrl = update.value("server_url", std::string());
    info.country = update.value("country", std::string());
    const bool autoCheckDisabled = update.value("update_auto_check_disabled", false);
    {
        std::lock_guard lock(m_mutex);
        m_updateInfo = std::move(info);
    }
    m_updateAutoCheckDisabled.store(autoCheckDisabled);
    if (m_loaders.updateAutoCheckDisabled)
        m_loaders.updateAutoCheckDisabled(autoCheckDisabled);
    return true;
}

bool CoreConfigurator::updateConfig(const nlohmann::json& data, std::uint64_t itemCount) {
    Config& config = Config::instance();
    if (data.contains("teamuser_id"))
        config.setTeamUserId(data["teamuser_id"].get<std::string>());
    if (data.contains("team_slug"))
        config.setTeamSlug(data["team_slug"].get<std::string>());

    const nlohmann::json netConfig = data.value("net_config", nlohmann::json::object());
    if (!netConfig.empty()) {
        NetConfig::instance().initFromJSON(netConfig);
        logProxyChange(netConfig.value("proxy_info_object", nlohmann::json::object()));
    }

    bool packageChanged = false;
    const std::string packageId = data.value("app_package_id", std::string());
    {
        std::lock_guard lock(m_mutex);
        if (!packageId.empty() && packageId != m_updateInfo.appPackageId) {
            m_updateInfo.appPackageId = packageId;
            packageChanged = true;
        }
    }
    const bool wasDisabled = m_updateAutoCheckDisabled.load();
    const bool nowDisabled = data.value("update_auto_check_disabled", false);
    m_updateAutoCheckDisabled.store(nowDisabled);
    if (m_loaders.updateAutoCheckDisabled)
        m_loaders.updateAutoCheckDisabled(nowDisabled);
    if (((wasDisabled && !nowDisabled) || packageChanged) && m_loaders.startSecurityDataUpdate)
        m_loaders.startSecurityDataUpdate(itemCount);

    const std::string templatePath = data.value("template_path", std::string());
    if (!templatePath.empty())
        return !m_loaders.standardTemplates || m_loaders.standardTemplates(templatePath);
    return true;
}

bool CoreConfigurator::updatePinnedCertificates(const nlohmann::json& data) {
    return NetConfig::instance().setPinnedCertOfDomains(data);
}

bool CoreConfigurator::deleteLocalVaultFolders() {
    const Config& config = Config::instance();
    const std::string root = config.getRootPath();
    if (root.empty())
        return false;
    const std::string vaults = root + "Vaults" + "/";
    const std::string sync = root + ".sync" + "/";
    if (FileUtils::directoryExists(vaults) && !FileUtils::deleteDirectory(vaults))
        return false;
    if (FileUtils::directoryExists(sync) && !FileUtils::deleteDirectory(sync))
        return false;
    if (config.getTempPath().empty() || !FileUtils::directoryExists(config.getTempPath()))
        return true;
    return FileUtils::deleteDirectoryContents(config.getTempPath());
}

void CoreConfigurator::extractZipToDirectory(const std::string& zipPath, const std::string& folder) {
    if (!FileUtils::fileExists(zipPath) || FileUtils::getFileSize(zipPath) == 0)
        return;
    try {
        ++g_runningExtractions;
        std::thread([zipPath, folder] {
            try {
                FileUtils::createDirectory(folder);
                {
                    ZipArchive archive(zipPath, ZipArchive::Mode::ReadOnly);
                    archive.extractAll(folder);
                }
                if (FileUtils::fileExists(zipPath)) {
                    FileUtils::deleteFile(zipPath);
                } else if (Logger::isLevelEnabled(LogLevel::Debug)) {
                    LogMessage(LogLevel::Debug, "Ovelin::Config::extractZipToDirectory")
                        .append("Zip file not found for deletion: " + zipPath);
                }
            } catch (const std::exception& e) {
                if (Logger::isLevelEnabled(LogLevel::Debug))
                    LogMessage(LogLevel::Debug, "Ovelin::Config::extractZipToDirectory").append(e.what());
            } catch (...) {
                if (Logger::isLevelEnabled(LogLevel::Debug))
                    LogMessage(LogLevel::Debug, "Ovelin::Config::extractZipToDirectory")
                        .append("Extract thread failed with unknown exception");
            }
            --g_runningExtractions;
        }).detach();
    } catch (const std::exception& e) {
        --g_runningExtractions;
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::Config::extractZipToDirectory")
                .append(std::string("Failed to start extract thread: ") + e.what());
    }
}

int CoreConfigurator::runningExtractions() {
    return g_runningExtractions.load();
}

CoreConfigurator::UpdateInfo CoreConfigurator::getUpdateInfo() const {
    std::lock_guard lock(m_mutex);
    return m_updateInfo;
}

std::string CoreConfigurator::getAuditDataPath() const {
    std::lock_guard lock(m_mutex);
    return m_auditDataPath;
}

} // namespace Ovelin
