#pragma once

#include "network/HttpResponse.h"
#include "sync/clients/TeamCloudParser.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ovelin {

// Reads the answers of Microsoft Graph and of the identity platform's token endpoint into the reply
// the OneDrive callers work with. parseAdaptor takes an answer with its request state (0 token from
// code, 1 refresh, 3 user, 4 one page of the app folder's children, 5 one drive item, 6 create folder,
// 7 download, 8 upload, 9 delete); a failed answer, and any other state, goes to parseError.
// Required members that are absent or of the wrong type raise the JSON library's type error to the
// caller. Stateless.
class OneDriveParser : public TeamCloudParser {
public:
    nlohmann::json parseResponseJson(const HttpResponse& response) override;
    nlohmann::json parseUserInfo(const HttpResponse& response) override;
    nlohmann::json parseFileMeta(const HttpResponse& response) override;
    nlohmann::json parseFolderMeta(const HttpResponse& response) override;
    nlohmann::json parseCreateFolder(const HttpResponse& response) override;
    nlohmann::json parseUpload(const HttpResponse& response) override;
    nlohmann::json parseDownload(const HttpResponse& response) override;
    nlohmann::json parseDelete(const HttpResponse& response) override;
    nlohmann::json parseError(const HttpResponse& response, int state) override;
    nlohmann::json parseAdaptor(const HttpResponse& response, int state) override;
    nlohmann::json parseAuthTokenFromCode(const HttpResponse& response) override;
    nlohmann::json parseRefreshAuth(const HttpResponse& response) override;

    // ---- Business vault sharing -------------------------------------------------------------
    // A failed sharing request: {"error", "reason", "error_code", ["error_details"], "success": false}.
    nlohmann::json parseTeamShareResponse(const HttpResponse& response) override;
    // Raises CloudException with the Graph message and the HTTP status (server type 1).
    [[noreturn]] void throwResponseError(const HttpResponse& response);
    // One Graph drive item as the sharing code describes folders.
    nlohmann::json parseDriveItem(const nlohmann::json& item);
    nlohmann::json parseItemDetails(const HttpResponse& response) override;
    // The item when it is a folder (its parent path cleared), else null.
    nlohmann::json parseFolderDetails(const HttpResponse& response);
    // The folders of a listing, leaving out "Apps".
    nlohmann::json parseDirectoryItems(const HttpResponse& response) override;
    nlohmann::json parseSharedItems(const HttpResponse& response, const std::string& ownEmail) override;
    nlohmann::json parseSiteDriveFolders(const HttpResponse& response);

    nlohmann::json parseJoinedTeams(const HttpResponse& response) override;
    nlohmann::json parseTeamDetails(const HttpResponse& response);
    nlohmann::json parseTeamChannels(const HttpResponse& response) override;
    nlohmann::json parseChannel(const HttpResponse& response);
    // E-mail -> (display name, read only); the account's own address and incomplete members are left out.
    std::unordered_map<std::string, std::pair<std::string, bool>> parseChannelMembers(const HttpResponse& response,
                                                                                        const std::string& ownEmail);
    nlohmann::json parseSharedWithTeams(const HttpResponse& response);
    nlohmann::json parseUserDriveMetaData(const HttpResponse& response);
    // Sites other than the one that holds the user's own drive.
    nlohmann::json parseFollowedSites(const HttpResponse& response, const std::string& driveWebUrl);
    nlohmann::json parseFrequentSites(const HttpResponse& response, const std::string& driveWebUrl);
    nlohmann::json parseSiteSearch(const HttpResponse& response, const std::string& driveWebUrl);
    // The drive's address without its last ten characters is the address of the site that holds it.
    static bool isPersonalSiteUrl(const std::string& siteWebUrl, const std::string& driveWebUrl);
    nlohmann::json parseSearchUsersByMail(const HttpResponse& response);
    nlohmann::json parseSearchResult(const HttpResponse& response);
    nlohmann::json parseSearchGroupMembers(const HttpResponse& response);
    nlohmann::json parseSendInvitation(const HttpResponse& response);
    nlohmann::json parseUpdatePermission(const HttpResponse& response);
    nlohmann::json parseDeletePermission(const HttpResponse& response);

    // Permissions of a vault folder.
    nlohmann::json parseGetDirectPermissions(const HttpResponse& response, const std::string& ownEmail);
    nlohmann::json parseGetLinkPermissions(const HttpResponse& response, const std::string& ownEmail);
    nlohmann::json parseWritePermission(const HttpResponse& response) override;
    std::string parseGroupDisplayName(const HttpResponse& response);
    std::unordered_map<std::string, std::string> parseGroupMembers(const HttpResponse& response,
                                                                    const std::string& ownEmail);
    // SharePoint site groups among an item's permissions and a drive's owner.
    std::string parseSiteNameFromOwners(const HttpResponse& response);
    nlohmann::json parseGroupMemberPermission(const HttpResponse& response, const std::string& siteName);
    nlohmann::json parseDriveOwnerGroup(const HttpResponse& response);
};

} // namespace Ovelin
