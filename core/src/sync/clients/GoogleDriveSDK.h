#pragma once

#include "network/HttpRequest.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/OAuthTokens.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace Ovelin {

class Url;

// Builds the requests of one Google Drive account (Drive API v3) and of
// Google's OAuth 2.0 sign-in. Nothing is sent here except the token refresh:
// every Drive request builder first renews an access token that expires within
// two minutes, so the request carries a usable token. The caller performs the
// request and reads the answer with GoogleDriveParser in the request state
// named at each builder.
//
// A personal account keeps the program's files in the hidden application-data
// space ("appDataFolder"). A Google Workspace account switches the listings and
// file requests to shared drives with setSharedDrives; its access flags say
// whether the application-data space is searched as well.
//
// Endpoints come from CloudSettings (the public Google hosts by default).
class GoogleDriveSDK : public CloudSDK {
public:
    // Throws "ID not present in AuthManager" when the account has no stored credentials.
    GoogleDriveSDK(const AuthID& id, std::string baseUrl);

    // State 6. A folder inside the application-data space, marked as made by the program.
    HttpRequest createFolderReq(const std::string& name) override;
    // State 5. The folder's children that are not in the trash, newest first.
    HttpRequest folderMetaReq(const std::string& folderId) override;
    // State 4. One file's metadata by id.
    HttpRequest fileMetaReq(const std::string& fileId) override;
    // State 7. The file's content, written by the HTTP client into localPath.
    HttpRequest downloadReq(const std::string& fileId, const std::string& localPath) override;
    // State 8. A POST that sends the file at bodyPath: a multipart creation for
    // an empty fileId, else the content of that file alone (the caller switches
    // such an update to PATCH). The caller writes the body file.
    HttpRequest uploadReq(const std::string& bodyPath, const std::string& fileId) override;
    // State 9.
    HttpRequest deleteReq(const std::string& fileId) override;
    // Refresh-token grant with the SDK's client record and the stored refresh token.
    HttpRequest refreshAuthReq() override;
    // Renews the stored tokens when they expire within 120 seconds; a failed
    // renewal leaves them as they were. Serialised per SDK object.
    void refreshTokens() override;

    // State 5. Every file of the application-data space, shared drives or not.
    HttpRequest appDataFilesReq();
    // The caller's URL with "fields=*" appended; throws the URL parser's error for a malformed URL.
    HttpRequest itemByUrlReq(const std::string& url);
    // State 5. The files named `name` in the folder, not trashed, newest first.
    HttpRequest fileByNameReq(const std::string& parentId, const std::string& name);
    // State 3. The signed-in user, with the stored tokens.
    HttpRequest userInfoReq();

    // {"success": true, "auth_url": the sign-in link}. Asks for the
    // application-data scope, with fullDrive also for the whole Drive, and for
    // "email" and "openid"; starts a new PKCE verifier (CloudSDK::codeVerifier).
    static nlohmann::json getAuthUrl(const OAuthClientInfo& clientInfo, bool fullDrive,
                                     const std::string& hostedDomain, bool restrictToDomain);
    // Exchanges an authorization code for tokens with the client record of
    // Google Workspace (business) or of Google Drive and the latest verifier.
    static HttpRequest authTokenFromCodeReq(const std::string& code, bool business);
    // userInfoReq with exactly these tokens; nothing is renewed or stored.
    static HttpRequest userInfoReqWithTokens(const OAuthTokens& tokens);
    // "'<id>' in parents".
    static std::string inParentsClause(const std::string& id);
    // A backslash before every backslash and apostrophe, for a literal of a
    // Drive search query (the URL builder encodes the result).
    static std::string escapeDriveQueryText(const std::string& text);

    // Business vault sharing on shared drives. Each builds one request and
    // sends nothing but the token renewal; the answers go to GoogleDriveParser.
    // One shared drive, all fields (the Drive endpoint, whatever the base address).
    HttpRequest getSharedDriveReq(const std::string& driveId);
    // The first hundred shared drives the user is a member of.
    HttpRequest listSharedDrivesReq();
    // Shared drives whose name contains `text`.
    HttpRequest searchSharedDrivesReq(const std::string& text);
    // The children of a shared drive's top folder.
    HttpRequest listSharedDriveItemsReq(const std::string& driveId);
    // The children of a folder on any drive.
    HttpRequest listFolderItemsReq(const std::string& folderId);
    // The children of a folder of the user's own drive; its top folder for an empty id.
    HttpRequest listMyDriveItemsReq(const std::string& folderId);
    // The items other people shared with the user.
    HttpRequest listSharedWithMeReq();
    // The starred items, of the own drive only or of every drive.
    HttpRequest listStarredItemsReq(bool ownDriveOnly);
    // The top folder of the user's own drive.
    HttpRequest getMyDriveRootReq();
    // A folder marked as made by the program inside `parentId`.
    HttpRequest createTeamFolderReq(const std::string& name, const std::string& parentId);
    // The first page of an item's permissions; the caller appends "&pageToken=" for the next.
    HttpRequest getPermissionsReq(const std::string& fileId);
    // Grants access; `data` holds "folder_id", "emailAddress", "is_readonly" and
    // optionally "type", "sendInvitation" and "message". Throws the JSON
    // library's error for a missing or mistyped member.
    HttpRequest createPermissionReq(const nlohmann::json& data);
    // Changes a permission's role; `data` holds "folder_id", "is_readonly" and optionally "message".
    HttpRequest updatePermissionReq(const std::string& permissionId, const nlohmann::json& data);
    HttpRequest deletePermissionReq(const std::string& fileId, const std::string& permissionId);

    // Google Workspace accounts: search and address shared drives.
    void setSharedDrives(bool value) { sharedDrives = value; }
    bool isSharedDrives() const { return sharedDrives; }
    // Replaces the access flags ("has_drive_access", "has_appdata_access").
    void setAccessFlags(std::set<std::string> flags) { accessFlags = std::move(flags); }
    const std::set<std::string>& getAccessFlags() const { return accessFlags; }

    // Endpoints, from CloudSettings.
    static std::string filesEndpoint();  // ".../drive/v3/files/"
    static std::string aboutEndpoint();  // ".../drive/v3/about"
    static std::string uploadEndpoint(); // ".../upload/drive/v3/files"
    static std::string authEndpoint();   // ".../o/oauth2/auth"
    static std::string tokenEndpoint();  // ".../oauth2/v4/token"

    // The scopes a sign-in asks for and the granted scopes are compared with.
    static constexpr const char* kAppDataScope = "https://www.googleapis.com/auth/drive.appdata";
    static constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";
    // The boundary word of the multipart creation body.
    static constexpr const char* kBoundary = "ovelin_boundary";

protected:
    // The space entries of a listing; withAllDrives adds "corpora" and
    // "includeItemsFromAllDrives" on shared drives.
    void addSpaceEntries(Url& url, bool withAllDrives) const;
    // "supportsAllDrives=true" on shared drives.
    void addSharedDriveFlag(Url& url) const;
    // A GET, POST, PATCH or DELETE of `url` with the default headers.
    HttpRequest sharingRequest(Url& url, HttpMethod method, const std::string& body = {});

    bool sharedDrives = false;
    std::set<std::string> accessFlags;
};

} // namespace Ovelin
