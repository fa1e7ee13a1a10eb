#pragma once

#include "network/HttpResponse.h"
#include "sync/clients/TeamCloudParser.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

namespace Ovelin {

// Reads the answers of the Drive API v3 and of Google's OAuth token endpoint
// into the parser reply the Google Drive callers work with. parseAdaptor takes
// an answer with the request state it belongs to (0 token from code, 1 token
// refresh, 3 user, 4 file metadata, 5 listing, 6 create folder, 7 download,
// 8 upload, 9 delete) and sends every failed answer, and every unknown state,
// to parseError. Required members that are absent or of the wrong type raise
// the JSON library's type error to the caller.
//
// Stateless: make one wherever one is needed, on any thread. The shared-drive
// and permission answers of business vaults build on parseTeamShareResponse
// and parseResponseJson.
class GoogleDriveParser : public TeamCloudParser {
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

    // The error reply of a failed answer: "success" false, "error_code" (the
    // status), "error_string" (the body when it is not JSON) and, for a Drive
    // error object, "error_message", "status" and the first "reason".
    nlohmann::json parseTeamShareResponse(const HttpResponse& response) override;

    // Shared-drive and permission answers of business vaults. Each reads one
    // successful answer; a member of the wrong type, and a required one that is
    // missing, raise the JSON library's type error, and no reply is produced.

    // Raises CloudException with the status as error code (server type 1); the
    // message is the body when it is not JSON, else empty.
    [[noreturn]] void throwResponseError(const HttpResponse& response);
    // Folders shared with the user, those the user owns left out.
    nlohmann::json parseSharedItems(const HttpResponse& response, const std::string& ownEmail) override;
    // One item as an item record, plus "success".
    nlohmann::json parseItemDetails(const HttpResponse& response) override;
    // The folders of a listing, with an empty "shared_by" default.
    nlohmann::json parseDirectoryItems(const HttpResponse& response) override;
    // Teams and channels are not a Google Drive notion: always null.
    nlohmann::json parseJoinedTeams(const HttpResponse& response) override;
    nlohmann::json parseTeamChannels(const HttpResponse& response) override;
    // {"have_write_permission": capabilities.canEdit, "result": true}.
    nlohmann::json parseWritePermission(const HttpResponse& response) override;

    // The folders of a listing as item records, leaving out the program's own
    // top folder; files without "sharingUser" get `sharedByDefault` as "shared_by".
    nlohmann::json parseFolderItems(const HttpResponse& response, const nlohmann::json& sharedByDefault);
    // The folders of a shared drive's top folder, as reduced item records.
    nlohmann::json parseDriveFolders(const HttpResponse& response);
    // "id", "name", "trashed", "capabilities" and "success".
    nlohmann::json parseItemCapabilities(const HttpResponse& response);
    // One shared drive.
    nlohmann::json parseSharedDrive(const HttpResponse& response);
    // The visible shared drives; with onlyEditable, only those the user may edit.
    nlohmann::json parseSharedDrives(const HttpResponse& response, bool onlyEditable);
    // The item record of one Drive file.
    static nlohmann::json parseDriveItem(const nlohmann::json& file, const nlohmann::json& sharedByDefault);

    // One page of an item's permissions, the account's own left out: "value"
    // (one entry per e-mail address), "nextPageToken" and "success".
    nlohmann::json parseGetResourcePermissions(const HttpResponse& response, const std::string& ownEmail);
    // Display name -> e-mail address of the others with access to an item.
    std::unordered_map<std::string, std::string> parsePermissionMembers(const HttpResponse& response,
                                                                        const std::string& ownEmail);
    // The granted or changed permission with "success" true.
    nlohmann::json parsePermissionChange(const HttpResponse& response);
    // The answer with "success" true exactly when it is empty.
    nlohmann::json parseDeletePermission(const HttpResponse& response);

    // "folder" for Drive folders, "file" for the two types the program stores
    // its files as, "TYPE_NOT_SUPPORTED" for everything else.
    static std::string typeForMimeType(const std::string& mimeType);
};

} // namespace Ovelin
