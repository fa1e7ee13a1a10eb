#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Ovelin {

// Applies the configuration the desktop layer sends: the dictionary of the
// first "config" command, later client data, pinned certificates, and the
// deletion of the data folders when everything is erased. Keeps the few
// settings no other service holds yet (update information, audit data path).
class CoreConfigurator {
public:
    // Application and update information of "update_and_analytics_config".
    struct UpdateInfo {
        std::string appPackageId;
        std::string osNameVersion;
        std::string appVersion;
        std::string appVersionCode;
        std::string appSystemLanguage;
        std::string serverUrl;
        std::string country;
    };
    // Loaders of the template and icon files, bound by the areas that own
    // them; unbound loaders count as succeeded.
    struct Loaders {
        std::function<bool(const std::string& path)> legacyIcons;
        std::function<bool(const std::string& path)> standardTemplates;
        std::function<void(std::uint64_t itemCount)> startSecurityDataUpdate;
        // Receives the configured "update_auto_check_disabled" switch.
        std::function<void(bool disabled)> updateAutoCheckDisabled;
    };

    CoreConfigurator() = default;
    CoreConfigurator(const CoreConfigurator&) = delete;
    CoreConfigurator& operator=(const CoreConfigurator&) = delete;

    // The configuration dictionary of "config". False when a required path or
    // object is missing; an empty data root throws CommandException -957; a
    // member of the wrong JSON type throws the JSON library's type error.
    bool configure(const nlohmann::json& dictionary);
    // Later client data ("update_config"); itemCount is the number of items of
    // the local primary vault (0 when it is not open).
    bool updateConfig(const nlohmann::json& data, std::uint64_t itemCount);
    bool updatePinnedCertificates(const nlohmann::json& data);
    // Removes the data root's Vaults and .sync folders and empties the
    // temporary folder; true when all of it went.
    bool deleteLocalVaultFolders();
    // Unpacks the archive into the folder on a detached thread; an archive
    // that is missing or empty is left alone. The archive is deleted once it
    // was unpacked.
    static void extractZipToDirectory(const std::string& zipPath, const std::string& folder);
    // Unpacking threads still running (for tests and orderly shutdown).
    static int runningExtractions();

    Loaders& loaders() { return m_loaders; }
    UpdateInfo getUpdateInfo() const;
    std::string getAuditDataPath() const;
    bool isUpdateAutoCheckDisabled() const { return m_updateAutoCheckDisabled.load(); }

private:
    mutable std::mutex m_mutex;
    UpdateInfo m_updateInfo;
    std::string m_auditDataPath;
    std::atomic<bool> m_updateAutoCheckDisabled{false};
    Loaders m_loaders;
};

} // namespace Ovelin
