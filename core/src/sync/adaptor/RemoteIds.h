#pragma once

#include <string>

namespace Ovelin {

// Storage backends by remote ID, stored as "cloud_id" in a vault's sync
// information. 1 and 17 have no backend of their own; 5, 7 and 11 are not
// supported.
namespace RemoteID {
constexpr int CloudGeneric = 1;
constexpr int Dropbox = 2;
constexpr int ICloud = 3;
constexpr int GoogleDrive = 4;
constexpr int SkyDrive = 5;
constexpr int Box = 6;
constexpr int Folder = 8;
constexpr int WebDAV = 9;
constexpr int WlanServer = 10;
constexpr int ICloudDrive = 11;
constexpr int OneDrive = 12;
constexpr int NextCloud = 13;
constexpr int WlanClient = 14;
constexpr int OneDriveTeam = 15;
constexpr int GoogleDriveTeam = 16;
constexpr int LocalDevice = 17;
} // namespace RemoteID

// The name shown to the user.
std::string getCloudDisplayNameForRemoteID(int remoteID);
// The name stored as "sync_cloud_name" and used to name local sync files.
std::string getCloudNameForRemoteID(int remoteID);
// The identifier organisation policies list among the allowed clouds.
std::string getCloudPolicyIdForRemoteID(int remoteID);
// Business vaults on OneDrive / SharePoint or Google shared drives.
bool isTeamRemoteID(int remoteID);
// Backends whose account can be signed in again without setting sync up anew.
bool isReauthCapableRemoteID(int remoteID);

} // namespace Ovelin
