#include "security/AuxSchema.h"

namespace Ovelin {

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::vector<std::string> teamAccountsCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS team_accounts( uuid TEXT UNIQUE NOT NULL DEFAULT '', team_id TEXT UNIQUE "
        "NOT "
        "NULL,team_slug TEXT NOT NULL DEFAULT '',cloud_id INTEGER NOT NULL DEFAULT 1, email_id TEXT NOT NULL "
        "DEFAULT "
        "'',vault_password TEXT NOT NULL DEFAULT '',meta_info TEXT NOT NULL DEFAULT '{}',created_time "
        "INTEGER NOT "
        "NULL DEFAULT (strftime('%s', 'now')),  UNIQUE(team_id) ON CONFLICT REPLACE);",
        "INSERT OR IGNORE INTO team_accounts (team_id, vault_password) VALUES ('local', '');",
    };
}

std::vector<std::string> preferencesCreateQueries() {
    std::vector<std::string> list = teamAccountsCreateQueries();
    append(
        list,
        {
            "CREATE TABLE IF NOT EXISTS preferences(id INTEGER PRIMARY KEY AUTOINCREMENT,team_id TEXT NOT "
            "NULL DEFAULT 'local', key TEXT NOT NULL, value TEXT NOT NULL, vault_uuid TEXT NOT NULL DEFAULT "
            "'primary',  UNIQUE (team_id,key,vault_uuid));",
            "CREATE INDEX IF NOT EXISTS idx_team_key_vault ON preferences(team_id,key,vault_uuid)",
            "CREATE TABLE IF NOT EXISTS favicon_urls(domain TEXT UNIQUE NOT NULL,url TEXT NOT NULL,status "
            "INTEGER NOT NULL,updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),extra TEXT DEFAULT "
            "'', UNIQUE(domain) ON CONFLICT REPLACE);",
        });
    return list;
}

std::vector<std::string> cacheManagerCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS cache_mgr_items_data(team_id TEXT NOT NULL DEFAULT 'local', item_uuid "
        "TEXT NOT "
        "NULL, username_hashes TEXT NOT NULL DEFAULT '[]', password_hashes TEXT NOT NULL DEFAULT '[]', urls "
        "TEXT NOT "
        "NULL DEFAULT '[]', packages TEXT NOT NULL DEFAULT '[]', vault_uuid TEXT NOT NULL, updated_at "
        "INTEGER NOT "
        "NULL DEFAULT (strftime('%s','now')),extra TEXT NOT NULL DEFAULT '', FOREIGN KEY(team_id) REFERENCES "
        "team_accounts(team_id) ON DELETE CASCADE,  UNIQUE (team_id, item_uuid, vault_uuid) ON CONFLICT "
        "REPLACE);",
        "CREATE INDEX IF NOT EXISTS idx_team_item_vault ON "
        "cache_mgr_items_data(team_id,item_uuid,vault_uuid)",
        "CREATE TABLE IF NOT EXISTS cache_mgr_packages_data (team_id TEXT NOT NULL DEFAULT 'local', package "
        "TEXT NOT "
        "NULL, items_uuid TEXT NOT NULL DEFAULT '[]', vault_uuid TEXT NOT NULL, updated_at INTEGER NOT NULL "
        "DEFAULT "
        "(strftime('%s','now')), extra TEXT NOT NULL DEFAULT '', FOREIGN KEY(team_id) REFERENCES "
        "team_accounts(team_id) ON DELETE CASCADE,  UNIQUE (team_id, package, vault_uuid) ON CONFLICT "
        "REPLACE);",
        "CREATE INDEX IF NOT EXISTS idx_team_package_vault ON cache_mgr_packages_data(team_id, package, "
        "vault_uuid)",
        "CREATE TABLE IF NOT EXISTS cache_mgr_domains_data (team_id TEXT NOT NULL DEFAULT 'local', domain "
        "TEXT NOT "
        "NULL, items_uuid TEXT NOT NULL DEFAULT '[]', vault_uuid TEXT NOT NULL, updated_at INTEGER NOT NULL "
        "DEFAULT "
        "(strftime('%s','now')), extra TEXT NOT NULL DEFAULT '', FOREIGN KEY(team_id) REFERENCES "
        "team_accounts(team_id) ON DELETE CASCADE,  UNIQUE (team_id, domain, vault_uuid) ON CONFLICT "
        "REPLACE);",
        "CREATE INDEX IF NOT EXISTS idx_team_domain_vault ON cache_mgr_domains_data(team_id, domain, "
        "vault_uuid)",
        "CREATE TABLE IF NOT EXISTS cache_mgr_passkey_data (team_id TEXT NOT NULL DEFAULT 'local', "
        "vault_uuid TEXT "
        "NOT NULL, uuid TEXT NOT NULL,item_uuid TEXT NOT NULL, credential_id TEXT NOT NULL, relying_party_id "
        "TEXT NOT "
        "NULL, user_display_name TEXT NOT NULL, user_handle TEXT NOT NULL, updated_at INTEGER NOT NULL "
        "DEFAULT "
        "(strftime('%s','now')),  FOREIGN KEY(team_id) REFERENCES team_accounts(team_id) ON DELETE CASCADE,  "
        "UNIQUE "
        "(uuid) ON CONFLICT REPLACE);",
    };
}

std::vector<std::string> eventsLogsCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS events_logs (uuid TEXT UNIQUE NOT NULL, category TEXT NOT NULL, action "
        "TEXT NOT "
        "NULL, priority TEXT NOT NULL, actor TEXT NOT NULL, target TEXT DEFAULT '{}', timestamp INTEGER NOT "
        "NULL "
        "DEFAULT (strftime('%s', 'now')), device TEXT NOT NULL, software TEXT NOT NULL, ip_address TEXT NOT "
        "NULL "
        "DEFAULT '', data TEXT DEFAULT '{}', sdata TEXT DEFAULT '{}', uploaded INTEGER NOT NULL DEFAULT 0, "
        "team_id "
        "TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '');",
    };
}

std::vector<std::string> eventPreferencesCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS event_preferences(id INTEGER PRIMARY KEY AUTOINCREMENT,key TEXT NOT "
        "NULL, value "
        "TEXT NOT NULL,  UNIQUE (key));",
    };
}

std::vector<std::string> vaultAutomountQueueCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS vault_automount_queue(ID INTEGER PRIMARY KEY AUTOINCREMENT,team_id TEXT "
        "NOT "
        "NULL,vault_uuid TEXT NOT NULL,link TEXT,meta_info TEXT,completed INTEGER,updated_at INTEGER, "
        "UNIQUE(vault_uuid) ON CONFLICT REPLACE);",
    };
}

std::vector<std::string> appAnalyticsCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS app_analytics (uuid TEXT UNIQUE NOT NULL, name TEXT NOT NULL, data TEXT "
        "DEFAULT "
        "'{}', timestamp INTEGER NOT NULL DEFAULT (strftime('%s', 'now')), uploaded INTEGER NOT NULL DEFAULT "
        "0, "
        "frequency TEXT DEFAULT '', extra TEXT DEFAULT '{}');",
    };
}

std::vector<std::string> ssoDomainPasswordsCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS sso_domain_passwords (team_id TEXT NOT NULL, vault_uuid TEXT NOT NULL, "
        "item_uuid "
        "TEXT NOT NULL, password_hash TEXT NOT NULL, domains TEXT DEFAULT '[]', updated_at INTEGER NOT NULL "
        "DEFAULT "
        "(strftime('%s', 'now')), UNIQUE(team_id, vault_uuid, item_uuid));",
    };
}

std::vector<std::string> twoFADataCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS twoFA_data(domain TEXT NOT NULL UNIQUE, tfa_type TEXT NOT NULL, "
        "help_link TEXT "
        "NOT NULL, extra TEXT NOT NULL DEFAULT '', modified_at INTEGER NOT NULL DEFAULT (strftime('%s', "
        "'now')));",
    };
}

std::vector<std::string> androidAppAssociationCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS android_app_association_data(domain TEXT NOT NULL, package_name TEXT NOT "
        "NULL, "
        "sha_256_key TEXT NOT NULL, modified_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),  UNIQUE ( "
        "domain, "
        "package_name, sha_256_key))",
        "CREATE INDEX IF NOT EXISTS idx_package_name ON android_app_association_data (package_name)",
    };
}

std::vector<std::string> breachDomainsCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS breach_domains(id INTEGER NOT NULL UNIQUE,uuid TEXT NOT NULL UNIQUE,name "
        "TEXT NOT "
        "NULL,domain TEXT NOT NULL,title TEXT NOT NULL,description TEXT NOT NULL,logo_url TEXT NOT "
        "NULL,breached_at "
        "INTEGER NOT NULL,provider TEXT NOT NULL,breach_data TEXT NOT NULL,fabricated INTEGER NOT "
        "NULL,verified "
        "INTEGER NOT NULL,retired INTEGER NOT NULL,sensitive INTEGER NOT NULL,isspamlist INTEGER NOT "
        "NULL,source_added_date INTEGER NOT NULL,source_modified_date INTEGER NOT NULL,modified_at INTEGER "
        "NOT NULL "
        "DEFAULT (strftime('%s', 'now')),  UNIQUE(uuid) ON CONFLICT REPLACE);",
        "CREATE INDEX IF NOT EXISTS idx_breached_at ON breach_domains(breached_at)",
    };
}

std::vector<std::string> passkeyDataCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS passkey_data(domain TEXT NOT NULL UNIQUE, usage_type TEXT NOT NULL, "
        "help_link "
        "TEXT NOT NULL, setup_link TEXT NOT NULL, notes TEXT NOT NULL, created_date INTEGER NOT NULL DEFAULT "
        "(strftime('%s', 'now')), modified_date INTEGER NOT NULL DEFAULT (strftime('%s', 'now')), extra TEXT "
        "NOT "
        "NULL DEFAULT '');",
    };
}

std::vector<std::string> browserPairingCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS srp_auth(id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, "
        "salt TEXT "
        "NOT NULL, verifier TEXT NOT NULL, info TEXT NOT NULL,  UNIQUE (username) ON CONFLICT REPLACE);",
        "CREATE TABLE IF NOT EXISTS browser (id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT UNIQUE NOT "
        "NULL,info TEXT "
        "NOT NULL,status INTEGER NOT NULL,updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),extra "
        "TEXT NOT "
        "NULL DEFAULT '', UNIQUE (path) ON CONFLICT REPLACE);",
    };
}

std::vector<std::string> migrationCreateQueries() {
    std::vector<std::string> list = teamAccountsCreateQueries();
    append(list, breachDomainsCreateQueries());
    append(list, androidAppAssociationCreateQueries());
    append(list, preferencesCreateQueries());
    append(list, cacheManagerCreateQueries());
    append(list, browserPairingCreateQueries());
    append(list, twoFADataCreateQueries());
    return list;
}

std::vector<std::string> secureSettingsCreateQueries() {
    std::vector<std::string> list = preferencesCreateQueries();
    append(list, cacheManagerCreateQueries());
    append(list, eventsLogsCreateQueries());
    append(list, vaultAutomountQueueCreateQueries());
    append(list, appAnalyticsCreateQueries());
    append(list, ssoDomainPasswordsCreateQueries());
    return list;
}

} // namespace Ovelin
