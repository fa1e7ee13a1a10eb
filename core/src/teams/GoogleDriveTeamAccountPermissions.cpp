// Who may open a team vault's folder on Google Drive: reading the folder's permissions, sharing it
// with people and removing a permission.
#include "teams/GoogleDriveTeamAccount.h"

#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "sync/clients/GoogleDriveParser.h"
#include "sync/clients/GoogleDriveSDK.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

bool isWriteRole(const std::string& role) {
    return role == "fileOrganizer" || role == "organizer" || role == "writer" || role == "owner";
}

bool isReadRole(const std::string& role) {
    return role == "commenter" || role == "reader";
}

std::string requiredText(const json& object, const char* key) {
    return object.value(key, json()).get<std::string>();
}

// Lower-cased e-mail of the entry's first user -> the text `valueOf` gives; the first entry per e-mail stays.
template <typename ValueOf> ITeamAccount::TextMap byEmail(const json& permissions, ValueOf valueOf) {
    ITeamAccount::TextMap map;
    for (const json& entry : permissions) {
        const std::string value = valueOf(entry);
        if (value.empty())
            continue;
        const json users = entry.value("users", json::array());
        if (users.is_null() || ((users.is_array() || users.is_object()) && users.empty()))
            continue;
        const json& user = *users.begin();
        (void)user.get_ref<const json::object_t&>();
        const auto email = user.find("email");
        if (email == user.end() || !email->is_string())
            continue;
        map.emplace(StringUtils::toLower(email->get<std::string>()), value);
    }
    return map;
}

} // namespace

ITeamAccount::TextMap GoogleDriveTeamAccount::getPermissionIdsByEmail(const json& permissions) {
    return byEmail(permissions, [](const json& entry) { return entry.value("per_id", std::string()); });
}

ITeamAccount::TextMap GoogleDriveTeamAccount::getRolesByEmail(const json& permissions) {
    return byEmail(permissions, [](const json& entry) { return entry.value("role", std::string()); });
}

bool GoogleDriveTeamAccount::roleNeedsChange(const std::string& existingRole, const std::string& wantedRole) {
    if (wantedRole == "writer" && isWriteRole(existingRole))
        return false;
    if (wantedRole == "reader" && isReadRole(existingRole))
        return false;
    return true;
}

json GoogleDriveTeamAccount::fetchAllPermissionPages(const HttpRequest& first,
                                                     const HttpResponse& firstAnswer) {
    GoogleDriveParser parser;
    json page = parser.parseGetResourcePermissions(firstAnswer, teamAccountInfo.email_id);
    json collected = page.value("value", json::array());
    std::string token = page.value("nextPageToken", std::string());
    while (!token.empty() && collected.size() < kMaxPermissions) {
        HttpRequest next = first;
        // The token is the service's text; encoded so it stays one query value.
        next.setUrl(first.getUrl() + "&pageToken=" + UrlUtils::percentEncode(token));
        page = parser.parseGetResourcePermissions(require(next), teamAccountInfo.email_id);
        token = page.value("nextPageToken", std::string());
        for (json& entry : page.value("value", json::array()))
            collected.push_back(std::move(entry));
    }
    return {{"value", std::move(collected)}};
}

json GoogleDriveTeamAccount::getFolderPermissions(const json& request) {
    const HttpRequest first = m_sdk->getPermissionsReq(requiredText(request, "folder_id"));
    const HttpResponse response = require(first);
    return {{"direct_permissions", fetchAllPermissionPages(first, response)}};
}

json GoogleDriveTeamAccount::checkCanShare(const json& request) {
    const std::string folderId = requiredText(request, "folder_id");
    const json item = GoogleDriveParser().parseItemCapabilities(require(m_sdk->fileMetaReq(folderId)));
    const bool canShare = item.value("capabilities", json::object()).value("canShare", true);
    const HttpRequest first = m_sdk->getPermissionsReq(folderId);
    const HttpResponse response = require(first);
    json reply = fetchAllPermissionPages(first, response);
    reply["canShare"] = canShare;
    return reply;
}

ITeamAccount::TextMap GoogleDriveTeamAccount::getDriveGroupMembers(const std::string& driveId) {
    GoogleDriveParser parser;
    const json answer = parser.parseResponseJson(require(m_sdk->getPermissionsReq(driveId)));
    // Keyed by e-mail: two members may well share a display name.
    TextMap members;
    for (const json& permission : answer.value("permissions", json::array())) {
        const std::string name = permission.value("displayName", std::string());
        const std::string email = permission.value("emailAddress", std::string());
        if (!name.empty() && !email.empty() && email != teamAccountInfo.email_id)
            members.emplace(email, name);
    }
    return members;
}

json GoogleDriveTeamAccount::removePermission(const json& request) {
    const HttpRequest removal =
        m_sdk->deletePermissionReq(requiredText(request, "folder_id"), requiredText(request, "per_id"));
    return GoogleDriveParser().parseDeletePermission(require(removal));
}

json GoogleDriveTeamAccount::makeShareError(const HttpResponse& response, const std::string& email) {
    const json error = GoogleDriveParser().parseTeamShareResponse(response);
    json entry = {{"email", email}, {"error_code", error.value("error_code", 0)}};
    const std::string message = error.value("error_message", std::string());
    // Drive ends its refusals with: User message: "<text for people>". Only that text is shown.
    const std::size_t marker = message.find("User message");
    if (message.size() >= 12 && marker != std::string::npos) {
        const std::size_t start = marker + 15;
        entry["error_message"] =
            start < message.size() ? message.substr(start, message.size() - start - 1) : "";
    } else {
        entry["error_message"] = message;
    }
    return entry;
}

json GoogleDriveTeamAccount::shareFolderWithUsers(const json& request) {
    const bool sharedDrive = request.value("vault_space", std::string()) == "shared_drives";
    const json listing = getFolderPermissions(request);
    const json entries = listing.value("direct_permissions", json::object()).value("value", json::array());
    const TextMap ids = getPermissionIdsByEmail(entries);
    const TextMap roles = getRolesByEmail(entries);

    json succeeded = json::array();
    json failed = json::array();
    json grant = request;
    for (const json& recipient : request.value("recipients", json()).get<std::vector<json>>()) {
        const std::string email = StringUtils::toLower(recipient.get<std::string>());
        grant["emailAddress"] = email;
        const auto id = ids.find(email);
        // On My Drive a person has one permission on the folder, changed in place; on a shared
        // drive the folder's own permission is added beside the one the drive gives.
        if (id != ids.end() && !sharedDrive) {
            const HttpResponse response = send(m_sdk->updatePermissionReq(id->second, grant));
            if (response.hasError())
                failed.push_back(makeShareError(response, email));
            else
                succeeded.push_back(email);
            continue;
        }
        const auto role = roles.find(email);
        if (role != roles.end()) {
            const std::string wanted = grant.value("is_readonly", json()).get<bool>() ? "reader" : "writer";
            if (!roleNeedsChange(role->second, wanted)) {
                succeeded.push_back(email);
                continue;
            }
        }
        const HttpResponse response = send(m_sdk->createPermissionReq(grant));
        if (response.hasError()) {
            failed.push_back(makeShareError(response, email));
            continue;
        }
        const json created = GoogleDriveParser().parsePermissionChange(response);
        if (!created.value("id", std::string()).empty() && !created.value("deleted", false))
            succeeded.push_back(email);
        else
            failed.push_back(makeShareError(response, email));
    }
    return {
        {"sharing_success", std::move(succeeded)}, {"sharing_failed", std::move(failed)}, {"success", true}};
}

} // namespace Ovelin
