#include "sync/adaptor/RemoteIds.h"

namespace Ovelin {

namespace {

// The three name columns per remote ID; every ID not listed is a generic "Cloud".
struct CloudNames {
    int remoteID;
    const char* display;
    const char* cloud;
    const char* policy;
};

constexpr CloudNames kNames[] = {
    {2, "Dropbox", "dropbox", "dropbox"},
    {3, "iCloud", "icloud", "icloud"},
    {4, "Google Drive", "googledrive", "googledrive"},
    {5, "OneDrive", "onedrive", "onedrive"},
    {6, "Box", "box", "box"},
    {8, "Folder Sync", "folder", "folder"},
    {9, "WebDAV", "webdav", "webdav"},
    {10, "Wi-Fi Sync Server", "WLan", "WLan"},
    {11, "iCloud Drive", "icloud", "icloud_drive"},
    {12, "OneDrive", "onedrivebusiness", "onedrivebusiness"},
    {13, "NextCloud", "Nextcloud", "nextcloud"},
    {14, "Wi-Fi Sync", "wlanclient", "WifiSync"},
    {15, "OneDrive", "onedrive_team", "onedrive_team"},
    {16, "Google Drive", "googledrive_team", "googledrive_team"},
};

constexpr CloudNames kGeneric{0, "Cloud", "cloud", "cloud"};

const CloudNames& namesFor(int remoteID) {
    for (const CloudNames& names : kNames)
        if (names.remoteID == remoteID)
            return names;
    return kGeneric;
}

} // namespace

std::string getCloudDisplayNameForRemoteID(int remoteID) {
    return namesFor(remoteID).display;
}

std::string getCloudNameForRemoteID(int remoteID) {
    return namesFor(remoteID).cloud;
}

std::string getCloudPolicyIdForRemoteID(int remoteID) {
    return namesFor(remoteID).policy;
}

bool isTeamRemoteID(int remoteID) {
    return remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam;
}

bool isReauthCapableRemoteID(int remoteID) {
    switch (remoteID) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

} // namespace Ovelin
