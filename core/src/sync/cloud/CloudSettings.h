#pragma once

#include <string>

namespace Ovelin {

// Cloud service endpoints and the program's client registrations. Each value
// is a key of the core configuration dictionary (Config::getSetting); a key
// that is absent or empty falls back to the build's default. Tests point the
// endpoints at a loopback server by setting the keys.
namespace CloudSettings {

// Keys.
constexpr const char* kDropboxApiUrl = "dropbox_api_url";         // ".../2/"
constexpr const char* kDropboxContentUrl = "dropbox_content_url"; // uploads and downloads
constexpr const char* kDropboxAuthUrl = "dropbox_auth_url";       // browser sign-in page
constexpr const char* kGoogleDriveApiUrl = "google_drive_api_url";   // ".../drive/v3/"
constexpr const char* kGoogleUploadUrl = "google_drive_upload_url";  // ".../upload/drive/v3/"
constexpr const char* kGoogleAuthUrl = "google_auth_url";            // browser sign-in page
constexpr const char* kGoogleTokenUrl = "google_token_url";          // token endpoint
constexpr const char* kBoxApiUrl = "box_api_url";                    // ".../2.0/"
constexpr const char* kBoxUploadUrl = "box_upload_url";              // ".../api/2.0/"
constexpr const char* kBoxAuthUrl = "box_auth_url";                  // browser sign-in page
constexpr const char* kBoxTokenUrl = "box_token_url";                // token endpoint
constexpr const char* kGraphUrl = "microsoft_graph_url";             // Graph host, no path
constexpr const char* kMicrosoftLoginUrl = "microsoft_login_url";    // login host, no path
constexpr const char* kCloudKitUrl = "cloudkit_url";                 // CloudKit web services host
constexpr const char* kOAuthRedirectUrl = "oauth_redirect_url";      // redirect host, no path
constexpr const char* kAccountServerProductionUrl = "account_server_production_url";

constexpr const char* kDropboxClientId = "dropbox_client_id";
constexpr const char* kDropboxClientSecret = "dropbox_client_secret";
constexpr const char* kGoogleClientId = "google_client_id";
constexpr const char* kGoogleClientSecret = "google_client_secret";
constexpr const char* kOneDriveClientId = "onedrive_client_id";
constexpr const char* kOneDriveClientSecret = "onedrive_client_secret";
constexpr const char* kOneDriveBusinessClientId = "onedrive_business_client_id";
constexpr const char* kOneDriveBusinessClientSecret = "onedrive_business_client_secret";
constexpr const char* kBoxClientId = "box_client_id";
constexpr const char* kBoxClientSecret = "box_client_secret";
constexpr const char* kCloudKitContainer = "cloudkit_container";
constexpr const char* kCloudKitApiToken = "cloudkit_api_token";         // the iCloud client record's
constexpr const char* kCloudKitWebApiToken = "cloudkit_web_api_token";  // ICloudAuth's default
constexpr const char* kAccountClientId = "account_client_id";
constexpr const char* kAccountClientSecret = "account_client_secret";
constexpr const char* kAccountStagingClientId = "account_staging_client_id";
constexpr const char* kAccountStagingClientSecret = "account_staging_client_secret";

// The configured value of a key, else its build default (empty when none).
std::string value(const char* key);

} // namespace CloudSettings

} // namespace Ovelin
