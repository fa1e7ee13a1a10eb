// The team account of Microsoft 365: a vault folder's permissions, invitations, role changes and
// removals, the owning group's access, and checks of addresses against the organisation's directory.
#include "teams/OneDriveTeamAccount.h"

#include "teams/OneDriveTeamJson.h"

#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/clients/OneDriveSDK.h"

#include <algorithm>
#include <cctype>

namespace Ovelin {

namespace {

using json = nlohmann::json;

using OneDriveTeamJson::memberOr;
using OneDriveTeamJson::textOf;

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Every request here addresses drives/<drive_id>/items/<folder_id>: a request without both as
// non-empty texts is refused before anything is sent.
json folderTarget(const json& request) {
    if (!request.is_object())
        throw CommandException("The request names no folder (drive_id, folder_id).", -1);
    for (const char* key : {"drive_id", "folder_id"}) {
        const auto found = request.find(key);
        if (found == request.end() || !found->is_string() || found->get<std::string>().empty())
            throw CommandException(std::string("The request names no folder (") + key + ").", -1);
    }
    return request;
}

} // namespace

ITeamAccount::TextMap OneDriveTeamAccount::getPermissionIdsByEmail(const json& permissions) {
    TextMap ids;
    if (!permissions.is_array())
        return ids;
    for (const json& entry : permissions) {
        const std::string permissionId = textOf(entry, "per_id");
        const json users = memberOr(entry, "users", json::array());
        if (permissionId.empty() || !users.is_array() || users.empty())
            continue;
        ids.emplace(textOf(users.front(), "email"), permissionId);
    }
    return ids;
}

json OneDriveTeamAccount::getDirectPermissions(const json& request) {
    const HttpResponse response = require(m_sdk->getDirectPermissionsOfResourceReq(folderTarget(request)));
    return OneDriveParser().parseGetDirectPermissions(response, teamAccountInfo.email_id);
}

json OneDriveTeamAccount::getFolderPermissions(const json& request) {
    const json direct = getDirectPermissions(request);
    const HttpResponse links = require(m_sdk->getLinkPermissionsOfResourceReq(folderTarget(request)));
    return {{"direct_permissions", direct},
            {"link_permissions", OneDriveParser().parseGetLinkPermissions(links, teamAccountInfo.email_id)}};
}

json OneDriveTeamAccount::updatePermission(const std::string& permissionId, const json& request) {
    json target = folderTarget(request);
    target["roles"] = memberOr(request, "roles", json::array());
    const HttpResponse response = require(m_sdk->updatePermissionRolesReq(permissionId, target));
    return {{"roles", memberOr(OneDriveParser().parseResponseJson(response), "roles", json::array())},
            {"success", true}};
}

json OneDriveTeamAccount::removePermission(const json& request) {
    json target = folderTarget(request);
    target["per_id"] = textOf(request, "per_id");
    return answer(m_sdk->deletePermissionReq(target),
                  [](OneDriveParser& parser, const HttpResponse& response) {
                      json body = parser.parseResponseJson(response);
                      if (!body.is_object())
                          body = json::object();
                      body["success"] = true;
                      return body;
                  });
}

json OneDriveTeamAccount::shareFolderWithUsers(const json& request) {
    const json target = folderTarget(request);
    const bool readOnly = memberOr(request, "is_readonly", true).get<bool>();
    json invitation = {{"drive_id", target["drive_id"]},
                       {"folder_id", target["folder_id"]},
                       {"requireSignIn", memberOr(request, "requireSignIn", true)},
                       {"message", textOf(request, "message")},
                       {"sendInvitation", memberOr(request, "sendInvitation", true)},
                       {"roles", json::array({readOnly ? "read" : "write"})},
                       {"recipients", json::array()}};

    const TextMap existing =
        getPermissionIdsByEmail(getDirectPermissions(target).value("value", json::array()));
    std::vector<std::string> toChange;
    for (const json& recipient : memberOr(request, "recipients", json::array())) {
        if (!recipient.is_string())
            continue;
        const std::string address = recipient.get<std::string>();
        const auto found = existing.find(address);
        if (found != existing.end())
            toChange.push_back(found->second);
        invitation["recipients"].push_back({{"email", address}});
    }
    // People who already hold a direct permission get the new role on it; the invitation alone
    // would leave their old role in place.
    for (const std::string& permissionId : toChange)
        require(m_sdk->updatePermissionRolesReq(permissionId, invitation));

    return answer(m_sdk->sendInvitationReq(invitation),
                  [](OneDriveParser& parser, const HttpResponse& response) {
                      return parser.parseSendInvitation(response);
                  });
}

json OneDriveTeamAccount::getGroupMemberPermission(const json& request) {
    constexpr const char* context = "Ovelin::OneDriveTeamAccount::getGroupMemberPermission";
    const HttpResponse response = require(m_sdk->getGrantedPermissionsOfResourceReq(folderTarget(request)));
    if (Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, context)
            .append(" Group Permissions Response :: ")
            .append(response.getBody());
    OneDriveParser parser;
    const json parsed = parser.parseGroupMemberPermission(response, parser.parseSiteNameFromOwners(response));
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append("Parsed Permissions :: ").append(parsed.dump());
    if (!parsed.value("has_access", false))
        return {{"has_access", false}};
    json reply = {{"has_access", true}};
    const json roles = memberOr(parsed, "roles", json::array());
    if (roles == json::array({"read"}) || roles == json::array())
        reply["read_only"] = true;
    else if (roles == json::array({"write"}) || roles == json::array({"owner"}))
        reply["read_only"] = false;
    return reply;
}

json OneDriveTeamAccount::getGroupAccessOnFolder(const json& request) {
    const std::string groupId = textOf(getDriveOwner(textOf(folderTarget(request), "drive_id")), "id");
    if (groupId.empty())
        throwNoCloudGroup();
    json access = getGroupMemberPermission(request);
    access["group_id"] = groupId;
    access["success"] = true;
    return access;
}

json OneDriveTeamAccount::checkCanShare(const json& request) {
    const json access = getGroupAccessOnFolder(request);
    const bool readOnly = access.value("has_access", false) ? access.value("read_only", true) : false;
    const std::string groupId = textOf(access, "group_id");
    const std::string creator = textOf(request, "creator_email");
    json value = json::array();
    for (const auto& [mail, name] : getGroupMembers(groupId)) {
        value.push_back({{"users", json::array({{{"per_id", ""},
                                                 {"name", name},
                                                 {"email", mail},
                                                 {"is_group_email", false},
                                                 {"is_folder_owner", equalsIgnoringCase(mail, creator)}}})},
                         {"read_only", readOnly}});
    }
    return {
        {"value", value}, {"members_have_write_access", !readOnly}, {"group_id", groupId}, {"success", true}};
}

json OneDriveTeamAccount::findUnknownEmails(const std::vector<std::string>& emails) {
    const HttpResponse response = require(m_sdk->searchUsersByMailsReq(emails));
    const json parsed = OneDriveParser().parseSearchUsersByMail(response);
    json users = json::object();
    const json found = memberOr(parsed, "users", json::object());
    if (found.is_object())
        for (const auto& [mail, name] : found.items())
            users[mail] = {{"user", name}};
    // The directory's answer is keyed in lower case: an address is known only as it is stored there.
    json unknown = json::array();
    for (const std::string& address : emails)
        if (!users.contains(address))
            unknown.push_back(address);
    if (unknown.empty())
        return {{"users", users}, {"success", true}};
    return {{"invalid_emails", unknown}, {"success", false}};
}

json OneDriveTeamAccount::validateRecipients(const json& emails) {
    std::vector<std::string> addresses;
    if (emails.is_array())
        for (const json& entry : emails)
            if (entry.is_string())
                addresses.push_back(entry.get<std::string>());
    json invalid = json::array();
    json users = json::array();
    for (std::size_t start = 0; start < addresses.size(); start += kRecipientsPerSearch) {
        const std::size_t end = std::min(start + kRecipientsPerSearch, addresses.size());
        const json found = findUnknownEmails(std::vector<std::string>(
            addresses.begin() + static_cast<long>(start), addresses.begin() + static_cast<long>(end)));
        if (!found.value("success", false)) {
            for (const json& address : found["invalid_emails"])
                invalid.push_back(address);
        } else {
            users.push_back(found["users"]);
        }
    }
    if (!invalid.empty())
        return {{"invalid_emails", invalid}, {"success", false}};
    return {{"users", users}, {"success", true}};
}

} // namespace Ovelin
