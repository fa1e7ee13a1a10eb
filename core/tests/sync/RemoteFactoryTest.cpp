#include "foundation/Logger.h"
#include "security/AuthManager.h"
#include "support/RemoteTestSupport.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/adaptor/WLANAdaptor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace Ovelin {
namespace {

using nlohmann::json;

std::string failureOf(const json& syncInfo) {
    try {
        SyncUtils::createRemote(syncInfo, false);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

class RemoteFactoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        SyncUtils::installAdaptorMaker(9, {});
        authManager().clear();
    }
};

TEST_F(RemoteFactoryTest, FolderBackendsNeedNoCredentials) {
    struct Case {
        int cloudId;
        int remoteID;
        bool wlan;
    };
    for (const Case c : {Case{8, 8, false}, Case{1, 8, false}, Case{10, 10, true}}) {
        SCOPED_TRACE(c.cloudId);
        auto adaptor =
            SyncUtils::createRemote({{"cloud_id", c.cloudId}, {"auth_result_url", "/data/box"}}, false);
        ASSERT_NE(adaptor, nullptr);
        EXPECT_EQ(adaptor->remoteID, c.remoteID);
        auto* folder = dynamic_cast<FolderAdaptor*>(adaptor.get());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->getFolderPath(), "/data/box/");
        EXPECT_EQ(dynamic_cast<WLANAdaptor*>(adaptor.get()) != nullptr, c.wlan);
    }
    auto withoutFolder = SyncUtils::createRemote({{"cloud_id", 8}}, false);
    EXPECT_EQ(dynamic_cast<FolderAdaptor&>(*withoutFolder).getFolderPath(), "");
}

TEST_F(RemoteFactoryTest, UnsupportedAndIncompleteSyncInformationThrows) {
    const json credentials = {{"access_token", "a"}, {"refresh_token", "r"}, {"epoch_expires_in", 9}};
    struct Case {
        json syncInfo;
        const char* message;
    };
    const Case cases[] = {
        {json::object(), "cloud_id not found in sync data"},
        {{{"cloud_id", 0}}, "Ovelin Server is not supported!"},
        {{{"cloud_id", 7}}, "Ovelin Server is not supported!"},
        {{{"cloud_id", 17}}, "Ovelin Server is not supported!"},
        {{{"cloud_id", 42}}, "Ovelin Server is not supported!"},
        {{{"cloud_id", 5}}, "SKY_DRIVE_REMOTE not supported"},
        {{{"cloud_id", 11}}, "ICLOUD_DRIVE_REMOTE not supported"},
        {{{"cloud_id", 2}}, "Auth_info neither passed in json nor found with AuthManager"},
        {{{"cloud_id", 9}, {"auth_info", json::object()}},
         "Auth_info neither passed in json nor found with AuthManager"},
        // A cloud whose adaptor is not part of this build.
        {{{"cloud_id", 12}, {"user_info", {{"email", "a@b.c"}}}, {"auth_info", credentials}},
         "Ovelin Server is not supported!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncInfo.dump());
        EXPECT_EQ(failureOf(c.syncInfo), c.message);
    }
    EXPECT_THROW(SyncUtils::createRemote({{"cloud_id", "8"}}, false), json::type_error);
    EXPECT_THROW(SyncUtils::createRemote({{"cloud_id", 8}, {"auth_result_url", 3}}, false), json::type_error);
}

TEST_F(RemoteFactoryTest, InstalledCloudMakerReceivesTheAccount) {
    json seen;
    SyncUtils::installAdaptorMaker(9,
                                   [&](int remoteID, const json& syncInfo, const std::optional<AuthID>& id,
                                       bool details) -> std::unique_ptr<IRemoteAdaptor> {
                                       seen = {{"remote", remoteID},
                                               {"url", syncInfo["auth_info"]["url"]},
                                               {"has_id", id.has_value()},
                                               {"details", details}};
                                       return std::make_unique<OvelinTest::ScriptedAdaptor>(remoteID);
                                   });
    const json syncInfo = {{"cloud_id", 9},
                           {"user_info", {{"user_id", "42"}, {"url", "https://dav.example.org/"}}},
                           {"auth_info", {{"url", "https://dav.example.org/"}, {"username", "me"}, {"password", "pw"}}}};
    auto adaptor = SyncUtils::createRemote(syncInfo, true);
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(adaptor->remoteID, 9);
    EXPECT_EQ(
        seen,
        (json{{"remote", 9}, {"url", "https://dav.example.org/"}, {"has_id", true}, {"details", true}}));
}

std::vector<std::string> g_logLines;

TEST_F(RemoteFactoryTest, CredentialsNeverReachTheLog) {
    Logger::setLogSink([](const char* line) { g_logLines.emplace_back(line); });
    Logger::setLevel(LogLevel::Debug);
    const json syncInfo = {{"cloud_id", 9},
                           {"email", "me@example.org"},
                           {"cloud_api_token", "token-hunter2"},
                           {"auth_info", {{"url", "https://dav.example.org/"}, {"password", "hunter2"}}}};
    EXPECT_THROW(SyncUtils::createRemote(syncInfo, false), std::runtime_error);
    Logger::setLevel(LogLevel::Error);
    Logger::setLogSink(nullptr);
    bool logged = false;
    for (const std::string& line : g_logLines) {
        logged = logged || line.find("Ovelin::SyncUtils::createRemote") != std::string::npos;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged);
}

TEST_F(RemoteFactoryTest, ShareRecordFromSharedVaultInfo) {
    const json base = {{"driveId", "d"},          {"shared_folder_id", "s"}, {"parent_folder_id", "p"},
                       {"vault_name", "Team"},    {"sync_type", 7},          {"vault_space_id", "vs"},
                       {"vault_space_name", "n"}, {"channel_id", "c"},       {"web_url", "https://w"}};
    const TeamShareInfo full = SyncUtils::buildTeamShareInfo(base);
    EXPECT_EQ(full.driveId, "d");
    EXPECT_EQ(full.sharedFolderId, "s");
    EXPECT_EQ(full.parentFolderId, "p");
    EXPECT_EQ(full.folderName, "Team.ovelin");
    EXPECT_EQ(full.syncType, 7);
    EXPECT_EQ(full.vaultSpaceId, "vs");
    EXPECT_EQ(full.vaultSpaceName, "n");
    EXPECT_EQ(full.channelId, "c");
    EXPECT_EQ(full.webUrl, "https://w");

    json unnamed = base;
    unnamed["vault_name"] = "";
    EXPECT_EQ(SyncUtils::buildTeamShareInfo(unnamed).folderName, "Ovelin.ovelin");
    json named = base;
    named["ovelin_folder_name"] = "X";
    EXPECT_EQ(SyncUtils::buildTeamShareInfo(named).folderName, "X");

    for (const json& empty : {json(), json::object(), json::array()}) {
        const TeamShareInfo none = SyncUtils::buildTeamShareInfo(empty);
        EXPECT_EQ(none.driveId, "");
        EXPECT_EQ(none.folderName, "");
        EXPECT_EQ(none.syncType, 0);
    }
    for (const char* required :
         {"driveId", "shared_folder_id", "parent_folder_id", "vault_name", "sync_type"}) {
        SCOPED_TRACE(required);
        json missing = base;
        missing.erase(required);
        EXPECT_THROW(SyncUtils::buildTeamShareInfo(missing), json::type_error);
    }
    json textType = base;
    textType["sync_type"] = "0";
    EXPECT_THROW(SyncUtils::buildTeamShareInfo(textType), json::type_error);
}

TEST_F(RemoteFactoryTest, GoogleWorkspaceAccessOnlyForThePrimarySpace) {
    TeamShareInfo primary;
    primary.syncType = 0;
    using Names = std::set<std::string>;
    EXPECT_EQ(SyncUtils::googleDriveTeamAccess(json::object(), primary).names,
              (Names{"has_appdata_access", "has_drive_access"}));
    EXPECT_EQ(SyncUtils::googleDriveTeamAccess({{"has_drive_access", false}}, primary).names,
              Names{"has_appdata_access"});
    EXPECT_EQ(
        SyncUtils::googleDriveTeamAccess({{"has_drive_access", true}, {"has_appdata_access", false}}, primary)
            .names,
        Names{"has_drive_access"});
    EXPECT_THROW(SyncUtils::googleDriveTeamAccess({{"has_drive_access", "no"}}, primary), json::type_error);

    TeamShareInfo shared;
    shared.syncType = 2;
    const auto none = SyncUtils::googleDriveTeamAccess({{"has_drive_access", true}}, shared);
    EXPECT_TRUE(none.names.empty());
    EXPECT_FALSE(none.useAppConfiguration);
}

} // namespace
} // namespace Ovelin
