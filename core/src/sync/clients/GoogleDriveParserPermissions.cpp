// Who has access to a vault folder on Google Drive, and the answers of granting, changing and
// removing that access.
#include "sync/clients/GoogleDriveParser.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"

#include <set>

namespace Ovelin {

namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) {
    return object.value(key, std::string());
}

// How much a role may do; a role Drive may add later, or a personal drive's "owner", ranks lowest.
int roleRank(const std::string& role) {
    if (role == "organizer")
        return 5;
    if (role == "fileOrganizer")
        return 4;
    if (role == "writer")
        return 3;
    if (role == "commenter")
        return 2;
    if (role == "reader")
        return 1;
    return 0;
}

bool isReadOnlyRole(const std::string& role) {
    return role != "organizer" && role != "fileOrganizer" && role != "writer";
}

// Inherited from the shared drive unless one of the details says otherwise.
bool isInherited(const json& permission) {
    for (const json& detail : permission.value("permissionDetails", json::array())) {
        if (!detail.value("inherited", true))
            return false;
    }
    return true;
}

} // namespace

json GoogleDriveParser::parseGetResourcePermissions(const HttpResponse& response,
                                                    const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    const json permissions = answer.value("permissions", json::array());
    const std::string nextPageToken = text(answer, "nextPageToken");

    std::string ownRole;
    for (const json& permission : permissions) {
        if (text(permission, "emailAddress") == ownEmail) {
            ownRole = text(permission, "role");
            break;
        }
    }
    const int ownRank = roleRank(ownRole);

    json entries = json::array();
    std::set<std::string> listed;
    for (const json& permission : permissions) {
        const std::string name = text(permission, "displayName");
        const std::string email = text(permission, "emailAddress");
        if (email == ownEmail)
            continue;
        const std::string role = text(permission, "role");
        const bool inherited = isInherited(permission);
        // Permissions without an address (domain, anyone) share the empty one: the first of them stays.
        if (!listed.insert(email).second)
            continue;
        entries.push_back({{"users", json::array({{{"name", name}, {"email", email}}})},
                           {"per_id", text(permission, "id")},
                           {"read_only", isReadOnlyRole(role)},
                           {"role", role},
                           {"inherited", inherited},
                           {"can_access_be_modified", roleRank(role) <= ownRank}});
    }

    json reply = {{"value", std::move(entries)}};
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::GoogleDriveParser::parseGetResourcePermissions")
            .append(reply.dump(-1, ' ', false, json::error_handler_t::replace));
    reply["nextPageToken"] = nextPageToken;
    reply["success"] = true;
    return reply;
}

std::unordered_map<std::string, std::string>
GoogleDriveParser::parsePermissionMembers(const HttpResponse& response, const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    std::unordered_map<std::string, std::string> members;
    for (const json& permission : answer.value("permissions", json::array())) {
        const std::string name = text(permission, "displayName");
        const std::string email = text(permission, "emailAddress");
        if (!name.empty() && !email.empty() && email != ownEmail)
            members.emplace(name, email);
    }
    return members;
}

json GoogleDriveParser::parsePermissionChange(const HttpResponse& response) {
    json reply = parseResponseJson(response);
    // An answer that is not an object cannot carry the flag; the caller sees only that it failed.
    if (!reply.is_object())
        return json{{"success", false}};
    reply["success"] = true;
    return reply;
}

json GoogleDriveParser::parseDeletePermission(const HttpResponse& response) {
    json reply = parseResponseJson(response);
    const bool empty = reply.is_null() || ((reply.is_object() || reply.is_array()) && reply.empty());
    if (!reply.is_object())
        reply = json::object();
    reply["success"] = empty;
    return reply;
}

} // namespace Ovelin
