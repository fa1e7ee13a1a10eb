// The shared-drive and permission requests of the Google Drive SDK, for business vaults kept on
// Google shared drives.
#include "sync/clients/GoogleDriveSDK.h"

#include "sync/cloud/CloudSettings.h"
#include "url/Url.h"

namespace Ovelin {

namespace {

using nlohmann::json;

constexpr const char* kNotTrashed = " and trashed = false ";
constexpr const char* kFolderMimeType = "application/vnd.google-apps.folder";

constexpr const char* kSharedItemFields =
    "kind,incompleteSearch,files/webViewLink,files/properties,files/owners/displayName,"
    "files/owners/emailAddress,files/kind,files/name,files/id,files/mimeType,files/size,"
    "files/createdTime,files/modifiedTime,files/sharingUser,files/capabilities/canEdit";
const std::string kItemFields = std::string(kSharedItemFields) + ",files/parents";
constexpr const char* kDriveFields =
    "kind,drives/id,drives/name,drives/createdTime,drives/capabilities/canEdit,drives/hidden";

std::string withTrailingSlash(std::string text) {
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

// The Drive v3 service itself, whatever base address the SDK was made with.
std::string driveApiRoot() {
    return withTrailingSlash(CloudSettings::value(CloudSettings::kGoogleDriveApiUrl));
}

// Drive ids are letters, digits, "-" and "_". The address parser would read a "?" or "#" as the
// start of the query or fragment and resolve "/" and dot segments, so an id holding anything but
// unreserved characters could point the request at another resource: it is refused, and so is
// an empty id, which would name the collection instead of one of its members.
const std::string& pathPiece(const std::string& id) {
    const bool dots = id.empty() || id == "." || id == "..";
    if (dots || !Url::fits(id, Url::Unreserved) || id.find_first_of("!$&'()*+,;=") != std::string::npos)
        throw Url::parse_error("Not a Drive id: '" + id + "'");
    return id;
}

std::string roleFor(const json& data) {
    return data.at("is_readonly").get<bool>() ? "reader" : "writer";
}

// "message" when present, else empty; a present message must be text.
std::string messageOf(const json& data) {
    const auto found = data.find("message");
    return found == data.end() ? std::string() : found->get<std::string>();
}

void addSharedFlags(Url& url) {
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("fields", "*");
    url.addQuery("useDomainAdminAccess", "false");
}

} // namespace

HttpRequest GoogleDriveSDK::sharingRequest(Url& url, HttpMethod method, const std::string& body) {
    HttpRequest request;
    request.setUrl(url.toString());
    request.setHeaders(getDefaultHeaders());
    request.setMethod(method);
    if (!body.empty())
        request.setBody(body);
    return request;
}

HttpRequest GoogleDriveSDK::getSharedDriveReq(const std::string& driveId) {
    refreshTokens();
    Url url(driveApiRoot() + "drives/" + pathPiece(driveId));
    url.addQuery("fields", "*");
    url.addQuery("useDomainAdminAccess", "false");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listSharedDrivesReq() {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "drives");
    url.addQuery("pageSize", "100");
    url.addQuery("fields", kDriveFields);
    url.addQuery("useDomainAdminAccess", "false");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::searchSharedDrivesReq(const std::string& text) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "drives");
    url.addQuery("pageSize", "100");
    url.addQuery("fields", kDriveFields);
    url.addQuery("useDomainAdminAccess", "false");
    url.addQuery("q", "name contains '" + escapeDriveQueryText(text) + "'");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listSharedDriveItemsReq(const std::string& driveId) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files");
    url.addQuery("q", inParentsClause(escapeDriveQueryText(driveId)) + kNotTrashed);
    url.addQuery("pageSize", "1000");
    url.addQuery("driveId", driveId);
    url.addQuery("fields", kItemFields);
    url.addQuery("corpora", "drive");
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("includeItemsFromAllDrives", "true");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listFolderItemsReq(const std::string& folderId) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files");
    url.addQuery("q", inParentsClause(escapeDriveQueryText(folderId)) + kNotTrashed);
    url.addQuery("pageSize", "1000");
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("corpora", "allDrives");
    url.addQuery("fields", kItemFields);
    url.addQuery("includeItemsFromAllDrives", "true");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listMyDriveItemsReq(const std::string& folderId) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files");
    const std::string clause =
        folderId.empty() ? std::string("'root' in parents") : inParentsClause(escapeDriveQueryText(folderId));
    url.addQuery("q", clause + kNotTrashed);
    url.addQuery("pageSize", "1000");
    url.addQuery("corpora", "user");
    url.addQuery("fields", kItemFields);
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listSharedWithMeReq() {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files");
    url.addQuery("q", std::string("sharedWithMe") + kNotTrashed);
    url.addQuery("pageSize", "1000");
    url.addQuery("fields", kSharedItemFields);
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("corpora", "allDrives");
    url.addQuery("includeItemsFromAllDrives", "true");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::listStarredItemsReq(bool ownDriveOnly) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files");
    url.addQuery("q", std::string("starred") + kNotTrashed);
    if (ownDriveOnly) {
        url.addQuery("corpora", "user");
    } else {
        url.addQuery("corpora", "allDrives");
        url.addQuery("supportsAllDrives", "true");
        url.addQuery("includeItemsFromAllDrives", "true");
    }
    url.addQuery("fields", kItemFields);
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::getMyDriveRootReq() {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files/root");
    url.addQuery("corpora", "user");
    url.addQuery("fields", "*");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::createTeamFolderReq(const std::string& name, const std::string& parentId) {
    refreshTokens();
    Url url(driveApiRoot() + "files/");
    if (sharedDrives) {
        url.addQuery("supportsAllDrives", "true");
        url.addQuery("fields", "*");
    }
    const json body = {{"mimeType", kFolderMimeType},
                       {"name", name},
                       {"parents", json::array({parentId})},
                       {"properties", {{"created_by", "Ovelin"}}}};
    return sharingRequest(url, HttpMethod::POST, body.dump());
}

HttpRequest GoogleDriveSDK::getPermissionsReq(const std::string& fileId) {
    refreshTokens();
    Url url(driveApiRoot() + "files/" + pathPiece(fileId) + "/permissions");
    url.addQuery("pageSize", "100");
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("fields", "*");
    return sharingRequest(url, HttpMethod::GET);
}

HttpRequest GoogleDriveSDK::createPermissionReq(const json& data) {
    const std::string folderId = data.at("folder_id").get<std::string>();
    const std::string message = messageOf(data);
    const std::string role = roleFor(data);
    const bool sendInvitation = data.contains("sendInvitation") ? data["sendInvitation"].get<bool>() : true;
    const std::string type = data.contains("type") ? data["type"].get<std::string>() : std::string("user");
    const json body = {
        {"emailAddress", data.at("emailAddress").get<std::string>()}, {"role", role}, {"type", type}};

    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files/" + pathPiece(folderId) + "/permissions");
    url.addQuery("sendNotificationEmail", sendInvitation ? "true" : "false");
    if (sendInvitation)
        url.addQuery("emailMessage", message);
    addSharedFlags(url);
    return sharingRequest(url, HttpMethod::POST, body.dump());
}

HttpRequest GoogleDriveSDK::updatePermissionReq(const std::string& permissionId, const json& data) {
    const std::string folderId = data.at("folder_id").get<std::string>();
    const std::string message = messageOf(data);
    const json body = {{"role", roleFor(data)}};

    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files/" + pathPiece(folderId) + "/permissions/" +
            pathPiece(permissionId));
    url.addQuery("sendNotificationEmail", "true");
    url.addQuery("emailMessage", message);
    addSharedFlags(url);
    return sharingRequest(url, HttpMethod::PATCH, body.dump());
}

HttpRequest GoogleDriveSDK::deletePermissionReq(const std::string& fileId, const std::string& permissionId) {
    refreshTokens();
    Url url(withTrailingSlash(getBaseUrl()) + "files/" + pathPiece(fileId) + "/permissions/" +
            pathPiece(permissionId));
    url.addQuery("supportsAllDrives", "true");
    url.addQuery("useDomainAdminAccess", "false");
    return sharingRequest(url, HttpMethod::DELETE);
}

} // namespace Ovelin
