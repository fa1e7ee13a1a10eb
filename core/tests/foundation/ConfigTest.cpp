#include "foundation/Config.h"
#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Ovelin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_logLines;
void collectLine(const char* line) {
    g_logLines.emplace_back(line);
}

nlohmann::json completeDict(const std::string& root) {
    return {{"root_path", root},
            {"asset_path", root + "assets/"},
            {"temp_path", root + "tmp/"},
            {"logintemplate_path", root + "templates.json"}};
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovelin-config-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_root = m_dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    std::string m_root;
    Config m_config;
};

TEST_F(ConfigTest, EmptyDictionaryGivesDefaultsAndFails) {
    EXPECT_FALSE(m_config.init(nlohmann::json::object()));
    EXPECT_TRUE(m_config.isInitialised());
    EXPECT_EQ(m_config.getDeviceName(), "Unkown Device");
    EXPECT_EQ(m_config.getAppVersion(), "6.0.0");
    EXPECT_EQ(m_config.getOsName(), "Unknown OS");
    EXPECT_EQ(m_config.getDeviceScaleFactor(), -1);
    EXPECT_EQ(m_config.getUserAgent(), "Mozilla/5.0 Ovelin/Unknown OS/6.0.0");
    EXPECT_TRUE(m_config.isDesktopClass());
}

TEST_F(ConfigTest, RequiredPathsAreCheckedInOrder) {
    EXPECT_FALSE(Config().init({{"root_path", m_root}}));

    try {
        Config().init({{"logintemplate_path", "t.json"}});
        FAIL() << "an empty data root must throw";
    } catch (const CommandException& error) {
        EXPECT_EQ(error.getErrorCode(), -957);
        EXPECT_STREQ(error.what(), "The root data location is empty.");
    }

    nlohmann::json dict = completeDict(m_root);
    dict.erase("asset_path");
    EXPECT_FALSE(Config().init(dict));
    dict = completeDict(m_root);
    dict.erase("temp_path");
    EXPECT_FALSE(Config().init(dict));
    EXPECT_TRUE(Config().init(completeDict(m_root)));
}

TEST_F(ConfigTest, EachMissingPathIsLoggedAtDebugLevel) {
    const struct {
        const char* missing;
        const char* logged;
    } cases[] = {
        {"logintemplate_path", "loginTemplatesFilePathJSON"},
        {"asset_path", "COMMAND_DATA_ASSET_PATH"},
        {"temp_path", "COMMAND_DATA_TEMP_PATH"},
    };
    Logger::setLogFile("", false);
    Logger::setLevel(LogLevel::Verbose);
    Logger::setLogSink(collectLine);
    for (const auto& c : cases) {
        g_logLines.clear();
        nlohmann::json dict = completeDict(m_root);
        dict.erase(c.missing);
        EXPECT_FALSE(Config().init(dict));
        ASSERT_EQ(g_logLines.size(), 1u) << c.missing;
        EXPECT_EQ(g_logLines[0].rfind("Debug: ", 0), 0u);
        EXPECT_NE(g_logLines[0].find(std::string("[Config]  ") + c.logged +
                                     " not found in config dict++++++++++++++++++++ \n"),
                  std::string::npos)
            << g_logLines[0];
    }
    Logger::setLogSink(nullptr);
}

TEST_F(ConfigTest, ValuesReadStayWhateverTheOutcome) {
    nlohmann::json dict = {{"root_path", m_root}, {"device_name", "Desk"}, {"team_slug", "acme"}};
    EXPECT_FALSE(m_config.init(dict));
    EXPECT_EQ(m_config.getRootPath(), m_root);
    EXPECT_EQ(m_config.getDeviceName(), "Desk");
    EXPECT_EQ(m_config.getTeamSlug(), "acme");
}

TEST_F(ConfigTest, FlagAndNumberConversions) {
    Config a;
    a.init({{"mobile", 2}});
    EXPECT_TRUE(a.isMobile());
    Config b;
    b.init({{"mobile", true}, {"isRunningOnChromebook", true}, {"deviceScaleFactor", 1.5}});
    EXPECT_TRUE(b.isMobile());
    EXPECT_TRUE(b.isDesktopClass());
    EXPECT_EQ(b.getDeviceScaleFactor(), 1);
    Config c;
    c.init({{"mobile", 0}});
    EXPECT_FALSE(c.isMobile());
    c.init({{"mobile", 1}});
    EXPECT_FALSE(c.isDesktopClass());

    EXPECT_THROW(Config().init({{"mobile", "yes"}}), nlohmann::json::type_error);
    EXPECT_THROW(Config().init({{"isRunningOnChromebook", 1}}), nlohmann::json::type_error);
    EXPECT_THROW(Config().init({{"root_path", 5}}), nlohmann::json::type_error);
    EXPECT_THROW(Config().init(nlohmann::json::array()), nlohmann::json::type_error);
}

TEST_F(ConfigTest, TypeErrorKeepsEarlierKeys) {
    Config config;
    EXPECT_THROW(config.init({{"root_path", m_root}, {"device_name", "D"}, {"os_name", 3}}),
                 nlohmann::json::type_error);
    EXPECT_EQ(config.getRootPath(), m_root);
    EXPECT_EQ(config.getDeviceName(), "D");
}

TEST_F(ConfigTest, RecordsAndAccountServerAddressAreRead) {
    nlohmann::json dict = completeDict(m_root);
    dict["device_info"] = {{"id", "dev-1"}, {"os", "Linux"}, {"edgeWebViewRuntime", true}};
    dict["software_info"] = {{"version", "1.2"}, {"beta", true}};
    dict[Config::accountServerUrlKey] = "https://accounts.example.test/";
    dict["teamuser_id"] = "u-7";
    dict["is_subordinate_app"] = true;
    ASSERT_TRUE(m_config.init(dict));
    EXPECT_EQ(m_config.getDeviceInfo().id, "dev-1");
    EXPECT_TRUE(m_config.getDeviceInfo().edgeWebViewRuntime);
    EXPECT_EQ(m_config.getDeviceInfo().lang, "");
    EXPECT_EQ(m_config.getSoftwareInfo().version, "1.2");
    EXPECT_TRUE(m_config.getSoftwareInfo().beta);
    EXPECT_EQ(m_config.getTeamUserId(), "u-7");
    EXPECT_TRUE(m_config.isSubordinateApp());
    EXPECT_EQ(accountServerBaseUrl(), "https://accounts.example.test/");
}

TEST_F(ConfigTest, InfoRecordsWriteEveryMember) {
    const nlohmann::json device = DeviceInfo().toJson();
    EXPECT_EQ(device.size(), 14u);
    EXPECT_EQ(device["architecture"], "");
    EXPECT_EQ(device["edgeWebViewRuntime"], false);
    const nlohmann::json software = SoftwareInfo{"1", "2", "en", true, "b"}.toJson();
    EXPECT_EQ(
        software,
        (nlohmann::json{{"version", "1"}, {"code", "2"}, {"lang", "en"}, {"beta", true}, {"build", "b"}}));
    EXPECT_THROW(DeviceInfo::fromJson({{"id", 3}}), nlohmann::json::type_error);
}

TEST_F(ConfigTest, DataFolderLayout) {
    ASSERT_TRUE(m_config.init(completeDict(m_root)));
    const std::string team = "team42";

    EXPECT_EQ(m_config.getVaultsFolderForTeam("local"), m_root + "Vaults/");
    EXPECT_TRUE(fs::is_directory(m_root + "Vaults"));
    EXPECT_EQ(m_config.getVaultsFolderForTeam(team), m_root + "Teams/" + team + "/");
    EXPECT_TRUE(fs::is_directory(m_root + "Teams/" + team));
    EXPECT_EQ(m_config.getTeamsFolder(), m_root + "Teams/");
    EXPECT_EQ(m_config.getVaultFolder("primary", "local"), m_root + "Vaults/primary/");
    EXPECT_TRUE(fs::is_directory(m_root + "Vaults/primary"));

    EXPECT_EQ(m_config.getSyncFolderForTeam("local"), m_root + ".sync/");
    EXPECT_EQ(m_config.getSyncFolderForTeam(team), m_root + ".sync/Teams/" + team + "/");
    EXPECT_FALSE(fs::exists(m_root + ".sync"));
    EXPECT_EQ(m_config.getSyncFolderPath("dropbox", "local"), m_root + ".sync/dropbox/");
    EXPECT_TRUE(fs::is_directory(m_root + ".sync/dropbox"));

    EXPECT_EQ(m_config.getSecureSettingsDbPath(), m_root + ".settings/securesettings.db");
    EXPECT_EQ(m_config.getCacheDataDbPath(), m_root + ".settings/cachedata.db");
    EXPECT_EQ(m_config.getOldSettingsDbPath(), m_root + ".settings/ovelinsettings.db");
    EXPECT_TRUE(fs::is_directory(m_root + ".settings"));

    fs::create_directories(m_root + "assets");
    EXPECT_EQ(m_config.getFaviconFolder(), m_root + "assets/fav/");
    EXPECT_TRUE(fs::is_directory(m_root + "assets/fav"));
    EXPECT_EQ(m_config.getItemIconsFolder(), m_root + "assets/icons/item/");
}

TEST_F(ConfigTest, EmptyTeamAndUncreatableFoldersGiveEmptyText) {
    ASSERT_TRUE(m_config.init(completeDict(m_root)));
    EXPECT_EQ(m_config.getVaultsFolderForTeam(""), "");
    EXPECT_EQ(m_config.getVaultFolder("primary", ""), "");
    EXPECT_FALSE(fs::exists(m_root + "Vaults"));

    // A file where the vaults folder belongs makes creation fail.
    std::ofstream(m_root + "Vaults").put('x');
    EXPECT_EQ(m_config.getVaultsFolderForTeam("local"), "");
    EXPECT_EQ(m_config.getVaultFolder("primary", "local"), "");
}

TEST_F(ConfigTest, WithoutRootsNoPathFallsBackToTheWorkingFolder) {
    // Run from the test's own folder, so that anything a relative path
    // would create shows up there.
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir);
    const std::string paths[] = {
        m_config.getSecureSettingsDbPath(),       m_config.getCacheDataDbPath(),
        m_config.getOldSettingsDbPath(),          m_config.getTeamsFolder(),
        m_config.getVaultsFolderForTeam("local"), m_config.getVaultsFolderForTeam("team42"),
        m_config.getVaultFolder("primary", "local"), m_config.getSyncFolderForTeam("local"),
        m_config.getSyncFolderPath("dropbox", "local"), m_config.getFaviconFolder(),
        m_config.getItemIconsFolder(),
    };
    fs::current_path(previous);
    for (const std::string& path : paths)
        EXPECT_EQ(path, "");
    EXPECT_TRUE(fs::is_empty(m_dir)) << "nothing is created relative to the working folder";
}

TEST_F(ConfigTest, NamesFromOutsideCannotLeaveTheDataRoot) {
    ASSERT_TRUE(m_config.init(completeDict(m_root)));
    for (const std::string bad : {"..", ".", "../escape", "a/b", "a\\b"}) {
        EXPECT_EQ(m_config.getVaultsFolderForTeam(bad), "") << bad;
        EXPECT_EQ(m_config.getVaultFolder(bad, "local"), "") << bad;
        EXPECT_EQ(m_config.getSyncFolderForTeam(bad), "") << bad;
        EXPECT_EQ(m_config.getSyncFolderPath(bad, "local"), "") << bad;
    }
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escape"));
}

TEST_F(ConfigTest, Setters) {
    m_config.setTeamSlug("s");
    m_config.setTeamUserId("u");
    EXPECT_TRUE(m_config.setRootPath("/r/"));
    ApplicationInfo info{"pkg", "os 1", "1.0", "10", "en", "https://s", "DE"};
    m_config.setApplicationInfo(info);
    EXPECT_EQ(m_config.getTeamSlug(), "s");
    EXPECT_EQ(m_config.getTeamUserId(), "u");
    EXPECT_EQ(m_config.getRootPath(), "/r/");
    EXPECT_EQ(m_config.getApplicationInfo().country, "DE");
}

TEST(AssignIfChangedTest, OnlyNonEmptyNewValuesAssign) {
    std::string target = "old";
    EXPECT_FALSE(assignIfChanged(target, ""));
    EXPECT_EQ(target, "old");
    EXPECT_FALSE(assignIfChanged(target, "old"));
    EXPECT_TRUE(assignIfChanged(target, "new"));
    EXPECT_EQ(target, "new");
}

} // namespace
} // namespace Ovelin
