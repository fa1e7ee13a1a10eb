#include "security/SecureSettingsMigrator.h"

#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "security/AuxSchema.h"
#include "utils/FileUtils.h"

#include <cstdint>
#include <tuple>

namespace Ovelin {

namespace {

constexpr const char* kContext = "Ovelin::SecureSettingsMigrator::migrate";

void logDebug(const std::string& context, const std::string& a, const std::string& b = std::string()) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    line.append(a);
    if (!b.empty())
        line.append(b);
}

using Text = std::string;
using I32 = std::int32_t;
using I64 = std::int64_t;

} // namespace

std::string secureSettingsMigrationPath() {
    return Config::instance().getRootPath() + ".settings" + FileUtils::pathSeparator() +
           "securesettings_mig.db";
}

SecureSettingsMigrator::~SecureSettingsMigrator() {
    m_target.reset();
    m_old.reset();
    if (!m_migrationPath.empty())
        FileUtils::deleteFile(m_migrationPath);
}

bool SecureSettingsMigrator::migrate(const std::string& oldPath,
                                     const std::unique_ptr<secure_string>& password) {
    m_migrationPath = secureSettingsMigrationPath();
    FileUtils::deleteFile(m_migrationPath);
    logDebug(kContext, "migrating", oldPath);
    const std::string_view key =
        password ? std::string_view(password->data(), password->size()) : std::string_view();

    try {
        m_old.reset();
        m_old.emplace(oldPath, key, true);
    } catch (const std::exception& e) {
        logDebug(kContext, e.what());
        return false;
    }
    try {
        m_target.reset();
        m_target.emplace(m_migrationPath, key, false);
        m_target->createTables(migrationCreateQueries());
    } catch (const std::exception& e) {
        logDebug(kContext, e.what());
        m_target.reset();
        m_old.reset();
        return false;
    }
    const bool result = migrateTables();
    m_target.reset();
    m_old.reset();
    logDebug(kContext, "result", result ? "1" : "0");
    return result;
}

bool SecureSettingsMigrator::migrateTables() {
    try {
        loadTableNames();
        migrate_preferences();
        migrate_android_app_association_data();
        migrate_breach_domains();
        migrate_browser();
        migrate_cache_mgr_domains_data();
        migrate_cache_mgr_items_data();
        migrate_cache_mgr_packages_data();
        migrate_favicon_urls();
        migrate_srpauth_new();
        migrate_twoFA_data();
        return true;
    } catch (const std::exception& e) {
        logDebug("Ovelin::SecureSettingsMigrator::migrateTables", "::::", e.what());
        return false;
    }
}

void SecureSettingsMigrator::loadTableNames() {
    for (std::string& name : m_old->read("SELECT name FROM sqlite_master WHERE type='table'"))
        m_tableNames.push_back(std::move(name));
}

bool SecureSettingsMigrator::hasTable(const std::string& name) const {
    for (const std::string& table : m_tableNames)
        if (table == name)
            return true;
    return false;
}

template <class Row>
void SecureSettingsMigrator::copyTable(const char* step, const char* oldTable, const char* select,
                                       const char* insert) {
    if (!hasTable(oldTable))
        return;
    const std::vector<Row> rows = m_old->executor_ret<Row>(select);
    m_target->executor_bind_multiple(insert, rows);
    logDebug(std::string("Ovelin::SecureSettingsMigrator::") + step, "SUCCESSFUL...");
}

void SecureSettingsMigrator::migrate_preferences() {
    if (!hasTable("preferences"))
        return;
    const auto rows = m_old->executor_ret<std::tuple<Text, secure_string, Text, I64>>(
        "SELECT key, value, vault, max(id) FROM preferences GROUP BY key, vault");
    std::vector<std::tuple<Text, secure_string, Text>> values;
    values.reserve(rows.size());
    for (const auto& [key, value, vault, id] : rows) {
        // Values may be secrets: only keys and vaults are logged.
        logDebug("Ovelin::SecureSettingsMigrator::migrate_preferences", key, vault);
        values.emplace_back(key, value, vault);
    }
    m_target->executor_bind_multiple("INSERT INTO preferences(key, value, vault_uuid) VALUES (?,?,?)",
                                     values);
    logDebug("Ovelin::SecureSettingsMigrator::migrate_preferences", "SUCCESSFUL...");
}

void SecureSettingsMigrator::migrate_android_app_association_data() {
    copyTable<std::tuple<Text, Text, Text, I64>>("migrate_android_app_association_data",
                                                 "android_app_association_data",
                                                 "SELECT * FROM android_app_association_data",
                                                 "INSERT INTO android_app_association_data VALUES (?,?,?,?)");
}

void SecureSettingsMigrator::migrate_breach_domains() {
    copyTable<std::tuple<I64, Text, Text, Text, Text, Text, Text, I64, Text, Text, I32, I32, I32, I32, I32,
                         I64, I64>>("migrate_breach_domains", "breach_domains",
                                    "SELECT * FROM breach_domains",
                                    "INSERT INTO breach_domains(id, uuid, name, domain, title, description, "
                                    "logo_url, breached_at, provider, "
                                    "breach_data, fabricated, verified, retired, sensitive, isspamlist, "
                                    "source_added_date, source_modified_date) "
                                    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
}

void SecureSettingsMigrator::migrate_browser() {
    copyTable<std::tuple<Text, Text, I32>>("migrate_browser", "browser",
                                           "SELECT path, info, status FROM browser",
                                           "INSERT INTO browser(path, info, status) VALUES (?,?,?)");
}

void SecureSettingsMigrator::migrate_cache_mgr_domains_data() {
    copyTable<std::tuple<Text, Text, Text, I64>>(
        "migrate_cache_mgr_domains_data", "cache_mgr_domains_data",
        "SELECT domain, items_uuid, vault_uuid, updated_at FROM cache_mgr_domains_data",
        "INSERT INTO cache_mgr_domains_data(domain, items_uuid, vault_uuid, updated_at) VALUES (?,?,?,?)");
}

void SecureSettingsMigrator::migrate_cache_mgr_items_data() {
    copyTable<std::tuple<Text, Text, Text, Text, Text, Text, I64>>(
        "migrate_cache_mgr_items_data", "cache_mgr_items_data",
        "SELECT item_uuid, username_hashes, password_hashes, urls, packages, vault_uuid, updated_at FROM "
        "cache_mgr_items_data",
        "INSERT INTO cache_mgr_items_data(item_uuid, username_hashes, password_hashes, urls, packages, "
        "vault_uuid, "
        "updated_at) VALUES (?,?,?,?,?,?,?)");
}

void SecureSettingsMigrator::migrate_cache_mgr_packages_data() {
    copyTable<std::tuple<Text, Text, Text, I64>>(
        "migrate_cache_mgr_packages_data", "cache_mgr_packages_data",
        "SELECT package, items_uuid, vault_uuid, updated_at FROM cache_mgr_packages_data",
        "INSERT INTO cache_mgr_packages_data(package, items_uuid, vault_uuid, updated_at) VALUES (?,?,?,?)");
}

void SecureSettingsMigrator::migrate_favicon_urls() {
    copyTable<std::tuple<Text, Text, I32, I64, Text>>(
        "migrate_favicon_urls", "favicon_urls",
        "SELECT domain, url, status,updated_at,extra FROM favicon_urls",
        "INSERT INTO favicon_urls VALUES (?,?,?,?,?)");
}

void SecureSettingsMigrator::migrate_srpauth_new() {
    copyTable<std::tuple<Text, Text, Text, Text>>(
        "migrate_srpauth_new", "srpauth_new", "SELECT username, salt, verifier, info FROM srpauth_new",
        "INSERT INTO srp_auth(username, salt, verifier, info) VALUES (?,?,?,?)");
}

void SecureSettingsMigrator::migrate_twoFA_data() {
    copyTable<std::tuple<Text, Text, Text, I64>>(
        "migrate_twoFA_data", "twoFA_data", "SELECT domain, tfa_type, help_link, modified_at FROM twoFA_data",
        "INSERT INTO twoFA_data(domain, tfa_type, help_link, modified_at) VALUES (?,?,?,?)");
}

} // namespace Ovelin
