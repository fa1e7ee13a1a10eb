#pragma once

#include "network/HttpRequest.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/OAuthTokens.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

// Builds the requests of one OneDrive or SharePoint account: the Microsoft identity platform for
// sign-in and tokens, Microsoft Graph v1.0 for the drive. It performs one request itself: the token
// refresh, which every member builder runs first so that the Authorization header always carries a
// token that is valid for at least two more minutes.
class OneDriveSDK : public CloudSDK {
public:
    OneDriveSDK(const AuthID& id, std::string baseUrl);

    // When set, Graph requests carry the program's own User-Agent.
    bool isvUserAgent = false;
    // When set, drive requests record a trace of the exchange for the error details of a failure.
    bool enableErrorDetails = false;

    HttpRequest createFolderReq(const std::string& name) override;
    // The base item itself.
    HttpRequest folderMetaReq(const std::string& unused = {}) override;
    // The children of the base item (one page).
    HttpRequest fileMetaReq(const std::string& unused = {}) override;
    HttpRequest downloadReq(const std::string& path, const std::string& localPath) override;
    // The whole local file into an open upload session.
    HttpRequest uploadReq(const std::string& localPath, const std::string& sessionUrl) override;
    HttpRequest deleteReq(const std::string& itemId) override;
    HttpRequest refreshAuthReq() override;
    void refreshTokens() override;

    HttpRequest createUploadSessionReq(const std::string& path);
    HttpRequest uploadContentReq(const std::string& name, const std::string& text);
    HttpRequest createFolderByPathReq(const std::string& address);
    HttpRequest driveItemPath(const std::string& itemId, const std::string& driveId);
    // Any Graph request; a null, empty-object or empty-array body sets no body.
    HttpRequest makeRequest(const std::string& address, HttpMethod method, const nlohmann::json& body);
    HttpRequest getMyDriveReq();
    HttpRequest getMyDriveChildrenReq(const std::string& itemId);
    HttpRequest userInfoReq();

    // Teams and channels of the signed-in user.
    HttpRequest getJoinedTeamsReq();
    HttpRequest getTeamReq(const std::string& teamId);
    HttpRequest getTeamChannelsReq(const std::string& teamId);
    HttpRequest getChannelReq(const std::string& teamId, const std::string& channelId);
    HttpRequest getChannelMembersReq(const std::string& teamId, const std::string& channelId);
    HttpRequest getChannelSharedWithTeamsReq(const std::string& teamId, const std::string& channelId);
    HttpRequest getChannelFilesFolderReq(const std::string& teamId, const std::string& channelId);

    // SharePoint sites, drives and folders.
    HttpRequest getFollowedSitesReq(bool withTop);
    HttpRequest getUsedSitesReq();
    HttpRequest searchSitesReq(const std::string& text);
    HttpRequest getSiteDriveRootReq(const std::string& siteId);
    HttpRequest getSiteDriveRootChildrenReq(const std::string& siteId);
    HttpRequest getMyDriveRootReq();
    HttpRequest getSharedWithMeReq();
    HttpRequest getDriveItemChildrenReq(const std::string& driveId, const std::string& itemId);
    HttpRequest getDriveReq(const std::string& driveId);

    // Groups and users.
    HttpRequest getGroupReq(const std::string& groupId);
    HttpRequest getGroupMembersReq(const std::string& groupId);
    HttpRequest searchGroupMembersReq(const std::string& groupId, const std::string& text);
    HttpRequest searchUsersByMailsReq(const std::vector<std::string>& mails);
    HttpRequest searchUsersByMailPrefixReq(const std::string& text);
    HttpRequest searchUsersByNameReq(const std::string& text);

    // Permissions of a vault folder. The target names it: {"drive_id", "folder_id"} and, by request,
    // "per_id", "roles", "recipients", "message", "sendInvitation".
    HttpRequest getPermissionsReq();
    HttpRequest getDirectPermissionsOfResourceReq(const nlohmann::json& target);
    HttpRequest getGrantedPermissionsOfResourceReq(const nlohmann::json& target);
    HttpRequest getLinkPermissionsOfResourceReq(const nlohmann::json& target);
    HttpRequest sendInvitationReq(const nlohmann::json& target);
    HttpRequest updatePermissionRolesReq(const std::string& permissionId, const nlohmann::json& target);
    HttpRequest deletePermissionReq(const nlohmann::json& target);

    // Authorization, Content-Type and, with isvUserAgent, User-Agent.
    Headers getDefaultHeaders() const;

    // {"success": true, "auth_url", "scopes"}; business sign-ins go to the organizations tenant with the
    // team and additional scopes of the options ({"policy_data", "additional_scopes"}).
    static nlohmann::json getAuthUrl(const OAuthClientInfo& client, bool business, const nlohmann::json& options);
    static std::string teamScopes(const nlohmann::json& options);
    static std::string additionalScopes(const nlohmann::json& options);
    static HttpRequest authTokenFromCodeReq(const std::string& code, bool organizations, bool trace);
    static HttpRequest userInfoReqWithTokens(const OAuthTokens& tokens, bool trace);

    // "<Graph host>/v1.0", no closing slash.
    static std::string graphUrl();
    // Graph + "/me/drive/special/approot": the program's folder in the user's drive.
    static std::string appRootUrl();

private:
    HttpRequest graphRequest(const std::string& address, HttpMethod method, bool trace) const;
    // A team-share request: tokens renewed first, the default headers and, when given, one more header.
    HttpRequest teamRequest(const std::string& address, HttpMethod method = HttpMethod::GET,
                            const char* header = nullptr, const char* value = nullptr);
    // Graph "/drives/<drive_id>/items/<folder_id>" of a permission target.
    static std::string itemAddress(const nlohmann::json& target);
};

} // namespace Ovelin
