#include "sync/cloud/OAuthClientInfo.h"

#include "foundation/AccountServer.h"
#include "security/AuthID.h"
#include "sync/cloud/CloudSettings.h"

#include <algorithm>
#include <cctype>

namespace Ovelin {

namespace {

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string redirect(const char* path) {
    return withoutTrailingSlash(CloudSettings::value(CloudSettings::kOAuthRedirectUrl)) + path;
}

OAuthClientInfo clientPair(const char* idKey, const char* secretKey, const char* redirectPath) {
    OAuthClientInfo info;
    info.clientId = CloudSettings::value(idKey);
    info.clientSecret = CloudSettings::value(secretKey);
    info.redirectUri = redirect(redirectPath);
    return info;
}

} // namespace

std::string getApiBaseUrlForRemoteID(int remoteID) {
    switch (remoteID) {
    case 2:
        return CloudSettings::value(CloudSettings::kDropboxApiUrl);
    case 4:
    case 16:
        return CloudSettings::value(CloudSettings::kGoogleDriveApiUrl);
    case 6:
        return CloudSettings::value(CloudSettings::kBoxApiUrl);
    case 12:
    case 15:
        return withoutTrailingSlash(CloudSettings::value(CloudSettings::kGraphUrl)) +
               "/v1.0/me/drive/special/approot";
    default:
        return {};
    }
}

OAuthClientInfo buildOAuthClientInfo(int remoteID) {
    switch (remoteID) {
    case 2:
        return clientPair(CloudSettings::kDropboxClientId, CloudSettings::kDropboxClientSecret, "/dropbox/");
    case 3: {
        OAuthClientInfo info;
        info.container = CloudSettings::value(CloudSettings::kCloudKitContainer);
        info.apiToken = CloudSettings::value(CloudSettings::kCloudKitApiToken);
        std::string lower = info.container;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        info.redirectUri = "cloudkit-" + lower;
        return info;
    }
    case 4:
    case 16:
        return clientPair(CloudSettings::kGoogleClientId, CloudSettings::kGoogleClientSecret, "/googledrive/");
    case 5:
        return clientPair(CloudSettings::kOneDriveClientId, CloudSettings::kOneDriveClientSecret, "/onedrive/");
    case 6:
        return clientPair(CloudSettings::kBoxClientId, CloudSettings::kBoxClientSecret, "/box/");
    case 11: {
        OAuthClientInfo info;
        info.container = CloudSettings::value(CloudSettings::kCloudKitContainer);
        return info;
    }
    case 12:
    case 15:
        return clientPair(CloudSettings::kOneDriveBusinessClientId, CloudSettings::kOneDriveBusinessClientSecret,
                          "/onedrive/");
    case kAccountServerRemoteId:
        return getServerClientCredentials();
    default:
        return {};
    }
}

OAuthClientInfo getOAuthClientInfo(int remoteID, const std::string& clientName) {
    if (clientName != "Ovelin")
        return {};
    return buildOAuthClientInfo(remoteID);
}

OAuthClientInfo getServerClientCredentials() {
    const std::string current = accountServerBaseUrl();
    const bool production = current == CloudSettings::value(CloudSettings::kAccountServerProductionUrl);
    OAuthClientInfo info;
    info.clientId = CloudSettings::value(production ? CloudSettings::kAccountClientId
                                                    : CloudSettings::kAccountStagingClientId);
    info.clientSecret = CloudSettings::value(production ? CloudSettings::kAccountClientSecret
                                                        : CloudSettings::kAccountStagingClientSecret);
    return info;
}

} // namespace Ovelin
