// The team account of Microsoft 365: Teams, channels, the groups that own drives, their members and
// the organisation's directory.
#include "teams/OneDriveTeamAccount.h"

#include "teams/OneDriveTeamJson.h"

#include "foundation/CommandException.h"
#include "network/HttpClient.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/clients/OneDriveSDK.h"
#include "url/UrlUtils.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace Ovelin {

namespace {

using json = nlohmann::json;

using OneDriveTeamJson::memberOr;
using OneDriveTeamJson::textOf;

bool succeeded(const json& reply) {
    return reply.is_object() && reply.value("success", false) == true;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

void OneDriveTeamAccount::throwNoCloudGroup() {
    throw CommandException("The cloud group does not exist on SharePoint.", kNoCloudGroup);
}

json OneDriveTeamAccount::getJoinedTeams() {
    return answer(m_sdk->getJoinedTeamsReq(), [](OneDriveParser& parser, const HttpResponse& response) {
        return parser.parseJoinedTeams(response);
    });
}

json OneDriveTeamAccount::getTeamChannels(const std::string& msTeamId) {
    return answer(m_sdk->getTeamChannelsReq(msTeamId),
                  [](OneDriveParser& parser, const HttpResponse& response) {
                      return parser.parseTeamChannels(response);
                  });
}

json OneDriveTeamAccount::getTeamDetails(const std::string& msTeamId) {
    return answer(m_sdk->getTeamReq(msTeamId), [](OneDriveParser& parser, const HttpResponse& response) {
        return parser.parseTeamDetails(response);
    });
}

json OneDriveTeamAccount::getChannelDetails(const std::string& msTeamId, const std::string& channelId) {
    return answer(
        m_sdk->getChannelReq(msTeamId, channelId),
        [](OneDriveParser& parser, const HttpResponse& response) { return parser.parseChannel(response); });
}

json OneDriveTeamAccount::getDriveOwner(const std::string& driveId) {
    const HttpResponse response = require(m_sdk->getDriveReq(UrlUtils::percentEncode(driveId)));
    return OneDriveParser().parseDriveOwnerGroup(response);
}

std::string OneDriveTeamAccount::getDriveGroupName(const std::string& driveId) {
    const std::string groupId = textOf(getDriveOwner(driveId), "id");
    if (groupId.empty())
        throwNoCloudGroup();
    return OneDriveParser().parseGroupDisplayName(require(m_sdk->getGroupReq(groupId)));
}

ITeamAccount::TextMap OneDriveTeamAccount::getGroupMembers(const std::string& groupId) {
    const HttpResponse response = send(m_sdk->getGroupMembersReq(groupId));
    OneDriveParser parser;
    if (response.hasError()) {
        const json failure = parser.parseTeamShareResponse(response);
        if (response.getStatusCode() == 404 && textOf(failure, "reason") == "Request_ResourceNotFound")
            throwNoCloudGroup();
        parser.throwResponseError(response);
    }
    return parser.parseGroupMembers(response, teamAccountInfo.email_id);
}

ITeamAccount::TextMap OneDriveTeamAccount::getDriveGroupMembers(const std::string& driveId) {
    const std::string groupId = textOf(getDriveOwner(driveId), "id");
    if (groupId.empty())
        throwNoCloudGroup();
    return getGroupMembers(groupId);
}

json OneDriveTeamAccount::searchDriveGroupMembers(const json& request) {
    const std::string driveId = textOf(request, "drive_id");
    if (driveId.empty())
        throw CommandException("The request names no drive (drive_id).", -1);
    const std::string searchText = textOf(request, "search_text");
    const std::string groupId = textOf(getDriveOwner(driveId), "id");
    if (groupId.empty())
        return {{"users", json::array()}, {"success", true}};
    const HttpResponse response = send(m_sdk->searchGroupMembersReq(groupId, searchText));
    OneDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    json users = json::array();
    for (json user : memberOr(parser.parseSearchGroupMembers(response), "users", json::array())) {
        if (textOf(user, "mail") == teamAccountInfo.email_id)
            continue;
        user["result_type"] = "userMailID";
        users.push_back(std::move(user));
    }
    return {{"users", users}, {"success", true}};
}

json OneDriveTeamAccount::searchUsersByDisplayName(const std::string& text) {
    if (text.size() > kMaxDisplayNameSearch)
        return {{"success", true}};
    return OneDriveParser().parseSearchResult(require(m_sdk->searchUsersByNameReq(text)));
}

json OneDriveTeamAccount::searchUsersByMailPrefix(const std::string& text) {
    if (text.size() > kMaxMailPrefixSearch)
        return {{"success", true}};
    return OneDriveParser().parseSearchResult(require(m_sdk->searchUsersByMailPrefixReq(text)));
}

void OneDriveTeamAccount::collectSearchedUsers(const json& found, const char* tag, json& users,
                                               std::vector<std::string>& seen) const {
    const json list = memberOr(found, "value", json::array());
    if (!list.is_array())
        return;
    for (json user : list) {
        const std::string mail = textOf(user, "mail");
        if (mail.empty())
            continue;
        if (std::find(seen.begin(), seen.end(), mail) != seen.end())
            continue;
        seen.push_back(mail);
        if (mail == teamAccountInfo.email_id)
            continue;
        user["result_type"] = tag;
        users.push_back(std::move(user));
    }
}

json OneDriveTeamAccount::searchUsers(const std::string& searchText) {
    json reply = {{"users", json::array()}};
    std::vector<std::string> seen;
    const json byName = searchUsersByDisplayName(searchText);
    if (!succeeded(byName))
        return byName;
    collectSearchedUsers(byName, "userDispalyName", reply["users"], seen);
    const json byMail = searchUsersByMailPrefix(searchText);
    if (!succeeded(byMail))
        return byMail;
    collectSearchedUsers(byMail, "userMailID", reply["users"], seen);
    reply["success"] = true;
    return reply;
}

json OneDriveTeamAccount::getChannelMembers(const json& request) {
    const std::string teamId = textOf(request, "ms_team_id");
    const std::string channelId = textOf(request, "channel_id");
    const std::string channelType = textOf(request, "channel_type");

    const HttpResponse response = send(m_sdk->getChannelMembersReq(teamId, channelId));
    OneDriveParser parser;
    if (response.hasError()) {
        json failure = parser.parseTeamShareResponse(response);
        if (response.getStatusCode() == 403 && textOf(failure, "reason") == "Forbidden") {
            // The token lacks the right to read channel members; the user can grant it.
            failure["required_scope"] = "ChannelMember.Read.All";
            failure["error_code"] = -958;
        }
        return failure;
    }

    struct Member {
        std::string name;
        bool direct = false;
        json teams = json::array();
    };
    // Ordered by address so the answer does not depend on hashing.
    std::map<std::string, Member> members;
    for (const auto& [mail, details] : parser.parseChannelMembers(response, teamAccountInfo.email_id))
        members[mail] = Member{details.first, true, json::array()};

    if (channelType == "shared") {
        const HttpResponse shared = require(m_sdk->getChannelSharedWithTeamsReq(teamId, channelId));
        for (const json& team :
             memberOr(parser.parseSharedWithTeams(shared), "shared_with_teams", json::array())) {
            for (const auto& [mail, name] : getGroupMembers(textOf(team, "id"))) {
                auto [entry, added] = members.try_emplace(mail, Member{name, false, json::array()});
                entry->second.teams.push_back(textOf(team, "displayName"));
            }
        }
    }

    const json groupAccess = getGroupMemberPermission(request);
    const bool readOnly =
        groupAccess.value("has_access", false) ? groupAccess.value("read_only", true) : false;
    const std::string creator = textOf(request, "creator_email");
    json value = json::array();
    for (const auto& [mail, member] : members) {
        value.push_back({{"users", json::array({{{"per_id", ""},
                                                 {"name", member.name},
                                                 {"email", mail},
                                                 {"is_group_email", false},
                                                 {"is_direct_member", member.direct},
                                                 {"ms_teams", member.teams},
                                                 {"is_owner", equalsIgnoringCase(mail, creator)}}})},
                         {"read_only", readOnly}});
    }
    return {
        {"value", value}, {"members_have_write_access", !readOnly}, {"group_id", teamId}, {"success", true}};
}

} // namespace Ovelin
