// Who may read or change a vault folder on OneDrive or SharePoint: permission lists, sharing links,
// SharePoint site groups and group members.
#include "sync/clients/OneDriveParser.h"

#include "sync/clients/OneDriveParserSupport.h"
#include "sync/clients/SharePointGroups.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;
using namespace OneDriveParserSupport;

// The first role of a permission; empty when it has none.
std::string roleOf(const json& permission) {
    const json roles = permission.value("roles", json::array());
    if (roles.is_null() || ((roles.is_array() || roles.is_object()) && roles.empty()))
        return {};
    return roles.at(0).get<std::string>(); // a roles value that is no array, or a role that is no text, raises
}

bool rolesAre(const json& permission, const char* role) {
    return permission.value("roles", json::array()) == json::array({role});
}

json userRecord(const json& identity) {
    const json siteUser = objectOr(identity, "siteUser");
    return {{"name", text(siteUser, "displayName")},
            {"email", text(siteUser, "email")},
            {"is_group_email", identity.is_object() && identity.contains("group")},
            {"id", text(objectOr(identity, "group"), "id")}};
}

bool isRevokable(const json& permission) {
    return !(permission.is_object() && permission.contains("inheritedFrom") && permission["inheritedFrom"].is_object());
}

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

// What the permissions granted to the site's members group allow.
struct SiteGroupAccess {
    bool granted = false;
    bool canEdit = false;
};

// Adds the user ids named under the permission's key to the list; notes a grant to a site members group.
void collectGrantedUsers(const json& permission, const char* key, json& users, SiteGroupAccess& site, bool writeRole) {
    std::vector<json> identities;
    if (permission.is_object() && permission.contains(key)) {
        const json& named = permission[key];
        if (named.is_array())
            identities.assign(named.begin(), named.end());
        else if (named.is_object())
            identities.push_back(named);
    }
    for (const json& identity : identities) {
        if (!identity.is_object())
            continue;
        if (identity.contains("user")) {
            const std::string id = text(identity["user"], "id");
            if (!id.empty())
                users.push_back(id);
        }
        if (identity.contains("siteGroup") || identity.contains("group")) {
            const json& group = identity.contains("siteGroup") ? identity["siteGroup"] : identity["group"];
            if (isEmptyValue(group))
                continue;
            // A group without a name cannot be recognised; it is skipped.
            const json name = group.value("displayName", json());
            if (name.is_null())
                continue;
            const std::string displayName = name.get<std::string>();
            if (!displayName.empty() && SharePointGroups::isSiteMembersGroupName(displayName)) {
                site.granted = true;
                site.canEdit = site.canEdit || writeRole;
            }
        }
    }
}

} // namespace

json OneDriveParser::parseGetDirectPermissions(const HttpResponse& response, const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    json reply = {{"value", json::array()}};
    if (hasValueArray(answer)) {
        for (const json& permission : answer["value"]) {
            json entry = {{"users", json::array()}, {"per_id", text(permission, "id")}};
            const json granted = objectOr(permission, "grantedToV2");
            entry["users"].push_back(userRecord(granted));
            entry["is_revokable"] = isRevokable(permission);
            if (text(objectOr(granted, "siteUser"), "email") == ownEmail)
                continue;
            const bool person = granted.is_object() && granted.contains("siteUser");
            if (person && rolesAre(permission, "read")) {
                entry["read_only"] = true;
            } else if (person && (rolesAre(permission, "write") || rolesAre(permission, "owner"))) {
                entry["read_only"] = false;
            } else {
                continue;
            }
            reply["value"].push_back(entry);
        }
    }
    logDebug("OneDriveParser::parseGetDirectPermissions", reply.dump());
    reply["success"] = true;
    return reply;
}

json OneDriveParser::parseGetLinkPermissions(const HttpResponse& response, const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    json reply = {{"value", json::array()}};
    if (hasValueArray(answer)) {
        for (const json& permission : answer["value"]) {
            json entry = {{"users", json::array()},
                          {"per_id", text(permission, "id")},
                          {"is_revokable", isRevokable(permission)}};
            for (const json& identity : permission.value("grantedToIdentitiesV2", json::array())) {
                if (text(objectOr(identity, "siteUser"), "email") == ownEmail)
                    continue;
                entry["users"].push_back(userRecord(identity));
            }
            if (rolesAre(permission, "read"))
                entry["read_only"] = true;
            else if (rolesAre(permission, "write"))
                entry["read_only"] = false;
            reply["value"].push_back(entry);
        }
    }
    logDebug("OneDriveParser::parseGetLinkPermissions", reply.dump());
    reply["success"] = true;
    return reply;
}

json OneDriveParser::parseWritePermission(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    if (!answer.is_object() || !answer.contains("value"))
        return {{"success", false}};
    json writers = json::array();
    json readers = json::array();
    SiteGroupAccess site;
    bool hasLinks = false;
    bool writableLink = false;
    const json permissions = answer.value("value", json::array());
    for (const json& permission : permissions) {
        const std::string role = roleOf(permission);
        if (role == "owner" || role == "write") {
            collectGrantedUsers(permission, "grantedToIdentitiesV2", writers, site, true);
            collectGrantedUsers(permission, "grantedToV2", writers, site, true);
        } else if (role == "read" || role.empty()) {
            collectGrantedUsers(permission, "grantedToIdentitiesV2", readers, site, false);
            collectGrantedUsers(permission, "grantedToV2", readers, site, false);
        }
        if (permission.is_object() && permission.contains("link") && permission["link"].is_object()) {
            hasLinks = true;
            const json roles = permission.value("roles", json::array());
            if (!isEmptyValue(roles)) {
                const std::string linkRole = roles.at(0).get<std::string>();
                writableLink = writableLink || linkRole == "owner" || linkRole == "write";
            }
        }
    }
    return {{"permissions_accessible", !isEmptyValue(permissions)},
            {"has_link_permissions", hasLinks},
            // A link is read-only only when no link of the item lets its users write.
            {"is_read_only_link", hasLinks && !writableLink},
            // Without a grant to the members group nothing limits the site's members.
            {"site_members_can_edit", !site.granted || site.canEdit},
            {"has_site_permissions", site.granted},
            {"write_permission_users", writers},
            {"read_only_users", readers},
            {"success", true}};
}

std::string OneDriveParser::parseGroupDisplayName(const HttpResponse& response) {
    return text(parseResponseJson(response), "displayName");
}

std::unordered_map<std::string, std::string> OneDriveParser::parseGroupMembers(const HttpResponse& response,
                                                                               const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    std::unordered_map<std::string, std::string> members;
    for (const json& member : answer.value("value", json::array())) {
        const std::string name = optionalText(member, "displayName");
        const std::string mail = optionalText(member, "mail");
        if (!name.empty() && !mail.empty() && mail != ownEmail)
            members.emplace(mail, name);
    }
    return members;
}

std::string OneDriveParser::parseSiteNameFromOwners(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    for (const json& permission : answer.value("value", json::array())) {
        const json roles = permission.value("roles", json::array());
        const std::string role = isEmptyValue(roles) ? std::string() : roles.at(0).get<std::string>();
        if (role != "owner" && !role.empty())
            continue;
        const json granted = permission.value("grantedToV2", json());
        const json* group = nullptr;
        if (granted.is_object() && granted.contains("group"))
            group = &granted["group"];
        else if (granted.is_object() && granted.contains("siteGroup"))
            group = &granted["siteGroup"];
        if (group == nullptr)
            continue;
        return SharePointGroups::siteNameFromOwnersGroup(text(*group, "displayName"));
    }
    return {};
}

json OneDriveParser::parseGroupMemberPermission(const HttpResponse& response, const std::string& siteName) {
    const json answer = parseResponseJson(response);
    json reply = {{"has_access", false}};
    if (hasValueArray(answer)) {
        bool matched = false;
        for (const json& permission : answer["value"]) {
            const json granted = objectOr(permission, "grantedToV2");
            const json group = granted.is_object() && granted.contains("group") ? objectOr(granted, "group")
                                                                               : objectOr(granted, "siteGroup");
            const std::string name = text(group, "displayName");
            if (!matched && SharePointGroups::isSiteMembersGroupOf(siteName, name)) {
                matched = true;
                reply["has_access"] = true;
                reply["per_id"] = text(permission, "id");
                reply["roles"] = permission.value("roles", json::array());
            }
        }
    }
    reply["success"] = true;
    return reply;
}

json OneDriveParser::parseDriveOwnerGroup(const HttpResponse& response) {
    const json group = objectOr(objectOr(parseResponseJson(response), "owner"), "group");
    return {{"id", text(group, "id")},
            {"email", text(group, "email")},
            {"displayName", SharePointGroups::siteNameFromOwnersGroup(text(group, "displayName"))},
            {"success", true}};
}

} // namespace Ovelin
