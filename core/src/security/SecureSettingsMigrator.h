#pragma once

#include "security/SafeQL.h"
#include "security/SecureMemory.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

// Copies the settings database of earlier releases (SQLCipher 3 format,
// preferences keyed by vault only) into a new database in the current format
// beside it. The old file is only read.
class SecureSettingsMigrator {
public:
    SecureSettingsMigrator() = default;
    ~SecureSettingsMigrator();
    SecureSettingsMigrator(const SecureSettingsMigrator&) = delete;
    SecureSettingsMigrator& operator=(const SecureSettingsMigrator&) = delete;

    bool migrate(const std::string& oldPath, const std::unique_ptr<secure_string>& password);
    bool migrateTables();
    void loadTableNames();
    bool hasTable(const std::string& name) const;

private:
    void migrate_preferences();
    void migrate_android_app_association_data();
    void migrate_breach_domains();
    void migrate_browser();
    void migrate_cache_mgr_domains_data();
    void migrate_cache_mgr_items_data();
    void migrate_cache_mgr_packages_data();
    void migrate_favicon_urls();
    void migrate_srpauth_new();
    void migrate_twoFA_data();

    template <class Row>
    void copyTable(const char* step, const char* oldTable, const char* select, const char* insert);

    std::string m_migrationPath;
    std::optional<SafeQL> m_old;
    std::optional<SafeQL> m_target;
    std::vector<std::string> m_tableNames;
};

// <data root>.settings/securesettings_mig.db
std::string secureSettingsMigrationPath();

} // namespace Ovelin
