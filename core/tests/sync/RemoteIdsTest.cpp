#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/WLANAdaptor.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

TEST(RemoteIdsTest, EveryRemoteIdHasItsThreeNames) {
    struct Case {
        int id;
        const char* display;
        const char* cloud;
        const char* policy;
    };
    const Case cases[] = {
        {-1, "Cloud", "cloud", "cloud"},
        {0, "Cloud", "cloud", "cloud"},
        {1, "Cloud", "cloud", "cloud"},
        {2, "Dropbox", "dropbox", "dropbox"},
        {3, "iCloud", "icloud", "icloud"},
        {4, "Google Drive", "googledrive", "googledrive"},
        {5, "OneDrive", "onedrive", "onedrive"},
        {6, "Box", "box", "box"},
        {7, "Cloud", "cloud", "cloud"},
        {8, "Folder Sync", "folder", "folder"},
        {9, "WebDAV", "webdav", "webdav"},
        {10, "Wi-Fi Sync Server", "WLan", "WLan"},
        {11, "iCloud Drive", "icloud", "icloud_drive"},
        {12, "OneDrive", "onedrivebusiness", "onedrivebusiness"},
        {13, "NextCloud", "Nextcloud", "nextcloud"},
        {14, "Wi-Fi Sync", "wlanclient", "WifiSync"},
        {15, "OneDrive", "onedrive_team", "onedrive_team"},
        {16, "Google Drive", "googledrive_team", "googledrive_team"},
        {17, "Cloud", "cloud", "cloud"},
        {18, "Cloud", "cloud", "cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(getCloudDisplayNameForRemoteID(c.id), c.display);
        EXPECT_EQ(getCloudNameForRemoteID(c.id), c.cloud);
        EXPECT_EQ(getCloudPolicyIdForRemoteID(c.id), c.policy);
    }
}

TEST(RemoteIdsTest, TeamAndReauthPredicates) {
    for (int id = -1; id <= 19; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(isTeamRemoteID(id), id == 15 || id == 16);
        const bool reauth = id == 2 || id == 3 || id == 4 || id == 6 || id == 9 || id == 11 || id == 12 ||
                            id == 14 || id == 15 || id == 16;
        EXPECT_EQ(isReauthCapableRemoteID(id), reauth);
    }
}

TEST(RemoteAdaptorInterfaceTest, DefaultOperationsAndRemoteIds) {
    FolderAdaptor folder("");
    IRemoteAdaptor& adaptor = folder;
    EXPECT_EQ(adaptor.checkIfVaultExistsInAppDataSpace("/vault.ovelindbsync"),
              R"({"is_vault_exists_in_app_data_folder":false})");
    EXPECT_TRUE(adaptor.getAccountInfo().is_null());
    EXPECT_EQ(adaptor.downloadFromAppDataSpace("vault.ovelindbsync", "/tmp/x"), "");
    EXPECT_FALSE(adaptor.usesOAuth());
    EXPECT_EQ(adaptor.getSyncType(), 0);
    EXPECT_TRUE(adaptor.updateUrlFromSyncInfo({{"auth_result_url", "/elsewhere"}}));
    EXPECT_EQ(folder.appFolderPath(), "Ovelin"); // unchanged by new sync information

    EXPECT_EQ(FolderAdaptor("/a").remoteID, 8);
    EXPECT_EQ(WLANAdaptor("/a").remoteID, 10);
}

TEST(RemoteAdaptorInterfaceTest, StripLeadingSlashRemovesOneSlash) {
    EXPECT_EQ(stripLeadingSlash("/vault.ovelindbsync"), "vault.ovelindbsync");
    EXPECT_EQ(stripLeadingSlash("//a"), "/a");
    EXPECT_EQ(stripLeadingSlash("a"), "a");
    EXPECT_EQ(stripLeadingSlash(""), "");
}

TEST(RemoteAdaptorInterfaceTest, FailureIsErrorCodeOrErrorOrNotAnObject) {
    EXPECT_FALSE(isRemoteFailure("{}"));
    EXPECT_FALSE(isRemoteFailure(R"({"revision":"5","error_state":7})"));
    EXPECT_FALSE(isRemoteFailure(R"({"error":null})"));
    EXPECT_TRUE(isRemoteFailure(R"({"error_code":0})"));
    EXPECT_TRUE(isRemoteFailure(R"({"error":"refused"})"));
    EXPECT_TRUE(isRemoteFailure("[]"));
    EXPECT_TRUE(isRemoteFailure("not json"));
}

} // namespace
} // namespace Ovelin
