#include "sync/cloud/CloudSettings.h"

#include "foundation/Config.h"

#include <string_view>
#include <utility>

namespace Ovelin::CloudSettings {

namespace {

// The build's defaults: the public service endpoints and the program's client
// registrations. A deployment replaces any of them in its configuration.
constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
    {kDropboxApiUrl, "https://api.dropboxapi.com/2/"},
    {kDropboxContentUrl, "https://content.dropboxapi.com/2/"},
    {kDropboxAuthUrl, "https://www.dropbox.com/oauth2/authorize"},
    {kGoogleDriveApiUrl, "https://www.googleapis.com/drive/v3/"},
    {kGoogleUploadUrl, "https://www.googleapis.com/upload/drive/v3/"},
    {kGoogleAuthUrl, "https://accounts.google.com/o/oauth2/auth"},
    {kGoogleTokenUrl, "https://www.googleapis.com/oauth2/v4/token"},
    {kBoxApiUrl, "https://api.box.com/2.0/"},
    {kBoxUploadUrl, "https://upload.box.com/api/2.0/"},
    {kBoxAuthUrl, "https://account.box.com/api/oauth2/authorize"},
    {kBoxTokenUrl, "https://api.box.com/oauth2/token"},
    {kGraphUrl, "https://graph.microsoft.com"},
    {kMicrosoftLoginUrl, "https://login.microsoftonline.com"},
    {kCloudKitUrl, "https://api.apple-cloudkit.com"},
    {kOAuthRedirectUrl, "https://oauth.ovelin.app"},
    {kAccountServerProductionUrl, "https://account.ovelin.io/"},

    // The program's client registrations belong to the deployment: no built-in values.
    {kDropboxClientId, ""},
    {kDropboxClientSecret, ""},
    {kGoogleClientId, ""},
    {kGoogleClientSecret, ""},
    {kOneDriveClientId, ""},
    {kOneDriveClientSecret, ""},
    {kOneDriveBusinessClientId, ""},
    {kOneDriveBusinessClientSecret, ""},
    {kBoxClientId, ""},
    {kBoxClientSecret, ""},
    {kCloudKitContainer, ""},
    {kCloudKitApiToken, ""},
    {kCloudKitWebApiToken, ""},
    {kAccountClientId, ""},
    {kAccountClientSecret, ""},
    {kAccountStagingClientId, ""},
    {kAccountStagingClientSecret, ""},
};

} // namespace

std::string value(const char* key) {
    std::string configured = Config::getSetting(key);
    if (!configured.empty())
        return configured;
    for (const auto& [name, fallback] : kDefaults) {
        if (name == key)
            return std::string(fallback);
    }
    return {};
}

} // namespace Ovelin::CloudSettings
