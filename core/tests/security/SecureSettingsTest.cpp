#include "security/SecureSettings.h"
#include "security/SafeQL.h"
#include "support/TestDir.h"

#include "foundation/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Ovelin;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<secure_string> text(const char* value) {
    return SecureMemory::makeSecureString(value);
}

class SecureSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { Config::instance().setRootPath(dir.path().string() + "/"); }

    std::string settingsFile(const char* name) const { return dir.path().string() + "/.settings/" + name; }
    std::string current() const { return settingsFile("securesettings.db"); }
    std::string old() const { return settingsFile("ovelinsettings.db"); }

    // Rows of preferences as "team|vault|key=value", read with the key.
    static std::vector<std::string> rows(SafeQL& db) {
        std::vector<std::string> out;
        for (auto& [team, vault, key, value] :
             db.read<std::tuple<std::string, std::string, std::string, std::string>>(
                 "SELECT team_id, vault_uuid, key, value FROM preferences ORDER BY team_id, vault_uuid, key"))
            out.push_back(team + "|" + vault + "|" + key + "=" + value);
        return out;
    }

    OvelinTest::TestDir dir;
};

TEST_F(SecureSettingsTest, NewStoreGetsRandomPasswordAndItsOneDefault) {
    SecureSettings store;
    auto password = store.openOrCreate(nullptr);
    ASSERT_TRUE(password);
    EXPECT_EQ(64u, password->size());
    EXPECT_EQ(std::string::npos, password->find_first_not_of("0123456789abcdef"));
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ("1", store.getValueForKey("SP_AUTO_PWNED_CHECKER_POPUP_SHOWN", ""));
    const auto local = store.database().read<std::tuple<std::string, std::string, std::string, std::int32_t>>(
        "SELECT team_id, vault_password, uuid, cloud_id FROM team_accounts");
    ASSERT_EQ(1u, local.size());
    EXPECT_EQ(std::make_tuple(std::string("local"), std::string(), std::string(), 1), local[0]);

    // An empty password never yields an unencrypted store.
    store.close();
    fs::remove(current());
    auto fromEmpty = store.openOrCreate(text(""));
    ASSERT_TRUE(fromEmpty);
    EXPECT_EQ(64u, fromEmpty->size());
}

TEST_F(SecureSettingsTest, RightPasswordReopensWithoutDefaultsAndWrongOneKeepsTheOldFile) {
    std::unique_ptr<secure_string> password;
    {
        SecureSettings store;
        password = store.openOrCreate(nullptr);
        store.removeValueForKey("SP_AUTO_PWNED_CHECKER_POPUP_SHOWN");
        store.setValueForKey("vault_token", "precious", "v1", "t1");
    }
    {
        SecureSettings store;
        auto again = store.openOrCreate(text(password->c_str()));
        ASSERT_TRUE(again);
        EXPECT_EQ(*password, *again);
        EXPECT_EQ("", store.getValueForKey("SP_AUTO_PWNED_CHECKER_POPUP_SHOWN", ""));
        EXPECT_EQ("precious", store.getValueForKey("vault_token", "", "v1", "t1"));
    }
    SecureSettings store;
    auto fresh = store.openOrCreate(text("not the password"));
    ASSERT_TRUE(fresh);
    EXPECT_NE(*password, *fresh);
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ("", store.getValueForKey("vault_token", "", "v1", "t1"));

    // The store that did not open is kept beside the new one, readable with its password.
    const std::string aside = store.lastSetAsidePath();
    ASSERT_FALSE(aside.empty());
    ASSERT_TRUE(fs::exists(aside));
    SafeQL kept(aside, std::string_view(password->c_str()), false);
    EXPECT_EQ(std::vector<std::string>{"precious"},
              kept.read("SELECT value FROM preferences WHERE key = 'vault_token'"));
}

TEST_F(SecureSettingsTest, DamagedStoreFileIsSetAsideNotDeleted) {
    fs::create_directories(dir.path() / ".settings");
    std::ofstream(current()) << "this is not a database at all, just bytes";
    SecureSettings store;
    auto password = store.openOrCreate(text("whatever"));
    ASSERT_TRUE(password);
    EXPECT_TRUE(store.isOpen());
    std::ifstream kept(store.lastSetAsidePath());
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ("this is not a database at all, just bytes", content);
}

TEST_F(SecureSettingsTest, ValuesSetWhileClosedKeepTheirScope) {
    SecureSettings store;
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.setValueForKey("token", "team-value", "vault-a", "team-b"));
    EXPECT_TRUE(store.setSecureValueForKey("token", *text("local-value")));
    EXPECT_TRUE(store.setIntValueForKey("count", 5, "vault-a", "team-b"));
    EXPECT_TRUE(store.setValueForKey("gone", "x"));
    EXPECT_TRUE(store.removeValueForKey("gone"));

    EXPECT_EQ("team-value", store.getValueForKey("token", "", "vault-a", "team-b"));
    EXPECT_EQ("local-value", store.getValueForKey("token", ""));
    EXPECT_EQ("dflt", store.getValueForKey("token", "dflt", "other-vault", "team-b"));
    EXPECT_EQ(5, store.getIntValueForKey("count", 0, "vault-a", "team-b"));
    EXPECT_EQ(2u + 1u, store.pendingValueCount());

    ASSERT_TRUE(store.openOrCreate(nullptr));
    EXPECT_EQ(0u, store.pendingValueCount());
    const auto stored = rows(store.database());
    EXPECT_EQ((std::vector<std::string>{"local|primary|SP_AUTO_PWNED_CHECKER_POPUP_SHOWN=1",
                                        "local|primary|token=local-value", "team-b|vault-a|count=5",
                                        "team-b|vault-a|token=team-value"}),
              stored);
}

TEST_F(SecureSettingsTest, FailedFlushIsReportedAndKeepsTheValue) {
    std::unique_ptr<secure_string> password;
    {
        SecureSettings store;
        password = store.openOrCreate(nullptr);
        store.database().executor_simple(
            "CREATE TRIGGER refuse BEFORE INSERT ON preferences WHEN NEW.key = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    SecureSettings store;
    store.setValueForKey("a-first", "1");
    store.setValueForKey("bad", "2");
    store.setValueForKey("z-last", "3");
    ASSERT_TRUE(store.openOrCreate(text(password->c_str())));
    // Everything that could be written was, before and after the failure.
    EXPECT_EQ("1", store.getValueForKey("a-first", ""));
    EXPECT_EQ("3", store.getValueForKey("z-last", ""));
    EXPECT_EQ(1u, store.pendingValueCount());
    EXPECT_EQ("2", store.getValueForKey("bad", "")) << "the newest value the caller set is still visible";
    EXPECT_FALSE(store.flushPendingValues());
    store.database().executor_simple("DROP TRIGGER refuse");
    EXPECT_TRUE(store.flushPendingValues());
    EXPECT_EQ(0u, store.pendingValueCount());
    EXPECT_EQ(std::vector<std::string>{"2"},
              store.database().read("SELECT value FROM preferences WHERE key='bad'"));
}

TEST_F(SecureSettingsTest, TypedValuesAndRowRules) {
    SecureSettings store;
    ASSERT_TRUE(store.openOrCreate(nullptr));
    struct IntCase {
        const char* stored;
        int expected;
    } ints[] = {{"letters", 7}, {"-15", -15}, {"42abc", 42}, {"", 7}, {"99999999999", 7}};
    for (const IntCase& c : ints) {
        store.setValueForKey("n", c.stored);
        EXPECT_EQ(c.expected, store.getIntValueForKey("n", 7)) << c.stored;
    }
    EXPECT_EQ(7, store.getIntValueForKey("missing", 7));
    EXPECT_TRUE(store.setUInt64ValueForKey("big", 18446744073709551615ull));
    EXPECT_EQ(18446744073709551615ull, store.getUInt64ValueForKey("big", 0));

    store.setValueForKey("k", "first");
    store.setValueForKey("k", "second");
    store.setValueForKey("k", "elsewhere", "vault-2");
    EXPECT_EQ(std::vector<std::string>{"second"},
              store.database().read("SELECT value FROM preferences WHERE key='k' AND vault_uuid='primary'"));
    EXPECT_EQ("elsewhere", store.getSecureValueForKey("k", "", "vault-2"));
    EXPECT_TRUE(store.removeValueForKey("never-stored"));

    // A second open while open keeps the connection, whatever password is given.
    EXPECT_TRUE(store.open(text("anything")));
    EXPECT_EQ("second", store.getValueForKey("k", ""));
}

TEST_F(SecureSettingsTest, ClosedStoreAndFileRemoval) {
    SecureSettings store;
    try {
        store.database();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("SecureSettings Database isn't open!", e.what());
    }
    ASSERT_TRUE(store.openOrCreate(nullptr));
    std::ofstream(old()) << "old";
    store.close();
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(store.closeAndDeleteFiles());
    EXPECT_FALSE(fs::exists(current()));
    EXPECT_FALSE(fs::exists(old()));
}

TEST_F(SecureSettingsTest, PairedBrowserMarksExtensionConnected) {
    std::unique_ptr<secure_string> password;
    {
        SecureSettings store;
        password = store.openOrCreate(nullptr);
        EXPECT_EQ(0, store.getIntValueForKey("BROWSER_EXTENSION_CONNECTED", 0));
        store.database().executor_simple(
            "INSERT INTO srp_auth(username, salt, verifier, info) VALUES ('ext', 's', 'v', '{}')");
    }
    SecureSettings store;
    ASSERT_TRUE(store.openOrCreate(text(password->c_str())));
    EXPECT_EQ(1, store.getIntValueForKey("BROWSER_EXTENSION_CONNECTED", 0));
    EXPECT_EQ(1u, store.browserSRPStore().getAllPairedBrowsers().size());
}

TEST_F(SecureSettingsTest, SchemaTiesCacheRowsToTheirTeamAndSurvivesReopening) {
    std::unique_ptr<secure_string> password;
    {
        SecureSettings store;
        password = store.openOrCreate(nullptr);
        SafeQL& db = store.database();
        EXPECT_THROW(
            db.executor_simple("INSERT INTO cache_mgr_items_data(team_id, item_uuid, vault_uuid) VALUES "
                               "('unknown-team', 'i', 'v')"),
            safeql_exception);
        db.executor_simple("INSERT INTO team_accounts(team_id, uuid) VALUES ('biz', 'u-biz')");
        db.executor_simple(
            "INSERT INTO cache_mgr_items_data(team_id, item_uuid, vault_uuid) VALUES ('biz', 'i', 'v')");
        db.executor_simple(
            "INSERT INTO cache_mgr_passkey_data VALUES ('biz', 'v', 'p', 'i', 'c', 'rp', 'n', 'h', 1)");
        db.executor_simple("DELETE FROM team_accounts WHERE team_id = 'biz'");
        EXPECT_EQ(0, db.read<std::int64_t>("SELECT count(*) FROM cache_mgr_items_data").front());
        EXPECT_EQ(0, db.read<std::int64_t>("SELECT count(*) FROM cache_mgr_passkey_data").front());

        db.executor_simple("INSERT INTO preferences(key, value) VALUES ('bare', 'x')");
        db.executor_simple("UPDATE team_accounts SET vault_password = 'changed' WHERE team_id = 'local'");
        db.executor_simple("INSERT INTO favicon_urls(domain, url, status) VALUES ('d.com', 'one', 0)");
        db.executor_simple("INSERT INTO favicon_urls(domain, url, status) VALUES ('d.com', 'two', 0)");
    }
    SecureSettings store;
    ASSERT_TRUE(store.openOrCreate(text(password->c_str())));
    SafeQL& db = store.database();
    EXPECT_EQ("x", store.getValueForKey("bare", "", "primary", "local"));
    EXPECT_EQ(std::vector<std::string>{"changed"}, db.read("SELECT vault_password FROM team_accounts"));
    EXPECT_EQ(std::vector<std::string>{"two"}, db.read("SELECT url FROM favicon_urls"));
}

// ---- migration from the settings file of earlier releases ----

void execOld(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, &error)) << (error ? error : "") << "\n"
                                                                          << sql;
}

// Writes an SQLCipher-3 format settings file the way earlier releases laid it out.
void writeOldSettings(const std::string& path, const char* password, bool allTables) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    sqlite3_key(db, password, static_cast<int>(std::strlen(password)));
    execOld(db, "PRAGMA cipher_compatibility = 3;");
    execOld(
        db,
        "CREATE TABLE preferences(id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT, vault TEXT);"
        "INSERT INTO preferences(key, value, vault) VALUES ('theme', 'old', 'primary'),"
        "('theme', 'older', 'primary'), ('theme', 'newest', 'primary'), ('theme', 'vault2', 'v2'),"
        "('token', 'secret', 'primary');");
    if (allTables) {
        execOld(
            db,
            "CREATE TABLE android_app_association_data(domain TEXT, package_name TEXT, sha_256_key TEXT, "
            "modified_at INTEGER);"
            "INSERT INTO android_app_association_data VALUES ('a.com', 'com.a', 'ff', 11);"
            "CREATE TABLE breach_domains(id INTEGER, uuid TEXT, name TEXT, domain TEXT, title TEXT, "
            "description TEXT, logo_url TEXT, breached_at INTEGER, provider TEXT, breach_data TEXT, "
            "fabricated INTEGER, verified INTEGER, retired INTEGER, sensitive INTEGER, isspamlist INTEGER, "
            "source_added_date INTEGER, source_modified_date INTEGER);"
            "INSERT INTO breach_domains VALUES (1, 'u-1', 'n', 'b.com', 't', 'd', 'l', 1600000000, 'p', "
            "'{}', 0, 1, 0, 0, 0, 5000000000, 6);"
            "CREATE TABLE browser(id INTEGER PRIMARY KEY, path TEXT, info TEXT, status INTEGER);"
            "INSERT INTO browser(path, info, status) VALUES ('/usr/bin/browser', 'i', 2);"
            "CREATE TABLE cache_mgr_domains_data(domain TEXT, items_uuid TEXT, vault_uuid TEXT, "
            "updated_at INTEGER);"
            "INSERT INTO cache_mgr_domains_data VALUES ('c.com', '[\"i1\"]', 'primary', 3);"
            "CREATE TABLE cache_mgr_items_data(item_uuid TEXT, username_hashes TEXT, password_hashes "
            "TEXT, urls TEXT, packages TEXT, vault_uuid TEXT, updated_at INTEGER);"
            "INSERT INTO cache_mgr_items_data VALUES ('i1', '[]', '[\"h\"]', '[]', '[]', 'primary', 4);"
            "CREATE TABLE cache_mgr_packages_data(package TEXT, items_uuid TEXT, vault_uuid TEXT, "
            "updated_at INTEGER);"
            "INSERT INTO cache_mgr_packages_data VALUES ('com.p', '[]', 'primary', 5);"
            "CREATE TABLE favicon_urls(domain TEXT, url TEXT, status INTEGER, updated_at INTEGER, extra "
            "TEXT);"
            "INSERT INTO favicon_urls VALUES ('f.com', 'https://f.com/i.png', 1, 7, NULL);"
            "CREATE TABLE srpauth_new(username TEXT, salt TEXT, verifier TEXT, info TEXT);"
            "INSERT INTO srpauth_new VALUES ('new-user', 's', 'v', 'i');"
            "CREATE TABLE srp_auth(username TEXT, salt TEXT, verifier TEXT, info TEXT);"
            "INSERT INTO srp_auth VALUES ('stale-user', 's', 'v', 'i');"
            "CREATE TABLE twoFA_data(domain TEXT, tfa_type TEXT, help_link TEXT, modified_at INTEGER);"
            "INSERT INTO twoFA_data VALUES ('t.com', 'totp', 'h', 8);");
    } else {
        execOld(db,
                "CREATE TABLE TWOFA_DATA(domain TEXT, tfa_type TEXT, help_link TEXT, modified_at INTEGER);"
                "INSERT INTO TWOFA_DATA VALUES ('t.com', 'totp', 'h', 8);");
    }
    sqlite3_close(db);
}

TEST_F(SecureSettingsTest, MigratesAllTenTablesOfTheOldSettingsFile) {
    writeOldSettings(old(), "old-password", true);
    SecureSettings store;
    auto password = store.openOrCreate(text("old-password"));
    ASSERT_TRUE(password);
    EXPECT_EQ("old-password", *password);
    EXPECT_TRUE(fs::exists(old())) << "the old file is only read";
    EXPECT_FALSE(fs::exists(settingsFile("securesettings_mig.db")));

    SafeQL& db = store.database();
    // The migrated pairing also marks the browser extension connected.
    EXPECT_EQ(
        (std::vector<std::string>{"local|primary|BROWSER_EXTENSION_CONNECTED=1", "local|primary|theme=newest",
                                  "local|primary|token=secret", "local|v2|theme=vault2"}),
        rows(db));
    auto count = [&](const char* table) {
        return db.read<std::int64_t>(std::string("SELECT count(*) FROM ") + table).front();
    };
    for (const char* table :
         {"android_app_association_data", "breach_domains", "browser", "cache_mgr_domains_data",
          "cache_mgr_items_data", "cache_mgr_packages_data", "favicon_urls", "twoFA_data"})
        EXPECT_EQ(1, count(table)) << table;
    EXPECT_EQ(std::vector<std::string>{"new-user"}, db.read("SELECT username FROM srp_auth"));
    EXPECT_EQ(std::vector<std::int64_t>{5000000000},
              db.read<std::int64_t>("SELECT source_added_date FROM breach_domains"));
    EXPECT_EQ(std::vector<std::string>{"local"}, db.read("SELECT team_id FROM cache_mgr_items_data"));
    EXPECT_EQ(std::vector<std::string>{""}, db.read("SELECT extra FROM favicon_urls"));
    EXPECT_EQ(0, store.getIntValueForKey("SP_AUTO_PWNED_CHECKER_POPUP_SHOWN", 0))
        << "no defaults on migration";
}

TEST_F(SecureSettingsTest, MigrationSkipsMissingTablesAndClearsLeftovers) {
    writeOldSettings(old(), "pw", false);
    std::ofstream(settingsFile("securesettings_mig.db")) << "leftover of an interrupted run";
    SecureSettings store;
    ASSERT_TRUE(store.openOrCreate(text("pw")));
    EXPECT_EQ(3u, rows(store.database()).size());
    EXPECT_EQ(0, store.database().read<std::int64_t>("SELECT count(*) FROM twoFA_data").front())
        << "a table whose name differs in case is not one of ours";
}

TEST_F(SecureSettingsTest, WrongPasswordForOldFileStartsEmptyAndKeepsIt) {
    writeOldSettings(old(), "old-password", false);
    SecureSettings store;
    auto password = store.openOrCreate(text("something else"));
    ASSERT_TRUE(password);
    EXPECT_EQ(64u, password->size());
    EXPECT_EQ("", store.getValueForKey("token", ""));
    EXPECT_TRUE(fs::exists(old()));
    EXPECT_FALSE(fs::exists(settingsFile("securesettings_mig.db")));
}

TEST_F(SecureSettingsTest, BothFilesPresentIgnoresTheOldOne) {
    std::unique_ptr<secure_string> password;
    {
        SecureSettings store;
        password = store.openOrCreate(nullptr);
    }
    writeOldSettings(old(), password->c_str(), false);
    SecureSettings store;
    ASSERT_TRUE(store.openOrCreate(text(password->c_str())));
    EXPECT_EQ("", store.getValueForKey("token", ""));
}

} // namespace
