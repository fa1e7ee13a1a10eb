// The team-share requests of the OneDrive SDK: teams, channels, sites, groups, users and the
// permissions of a vault folder.
#include "sync/clients/OneDriveSDK.h"

#include "foundation/Logger.h"
#include "url/Url.h"
#include "url/UrlUtils.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

std::string graphRoot() {
    return OneDriveSDK::graphUrl() + "/";
}

std::string enc(const std::string& text) {
    return UrlUtils::percentEncode(text);
}

std::string withQuery(const std::string& address, const std::vector<std::pair<std::string, std::string>>& entries) {
    Url url(address);
    url.query();
    for (const auto& [key, value] : entries)
        url.addQuery(key, value);
    url.build();
    return url.toString();
}

} // namespace

HttpRequest OneDriveSDK::teamRequest(const std::string& address, HttpMethod method, const char* header,
                                     const char* value) {
    refreshTokens();
    HttpRequest request;
    request.setUrl(address);
    Headers headers = getDefaultHeaders();
    if (header != nullptr)
        headers.emplace(header, value);
    request.setHeaders(headers);
    request.setMethod(method);
    return request;
}

std::string OneDriveSDK::itemAddress(const json& target) {
    return graphRoot() + "drives/" + target.value("drive_id", json()).get<std::string>() + "/items/" +
           target.value("folder_id", json()).get<std::string>();
}

HttpRequest OneDriveSDK::getJoinedTeamsReq() {
    return teamRequest(graphRoot() + "me/joinedTeams");
}

HttpRequest OneDriveSDK::getTeamReq(const std::string& teamId) {
    return teamRequest(graphRoot() + "teams/" + teamId);
}

HttpRequest OneDriveSDK::getTeamChannelsReq(const std::string& teamId) {
    return teamRequest(graphRoot() + "teams/" + teamId + "/channels", HttpMethod::GET, "Prefer",
                       "include-unknown-enum-members");
}

HttpRequest OneDriveSDK::getChannelReq(const std::string& teamId, const std::string& channelId) {
    return teamRequest(graphRoot() + "teams/" + teamId + "/channels/" + channelId, HttpMethod::GET, "Prefer",
                       "include-unknown-enum-members");
}

HttpRequest OneDriveSDK::getChannelMembersReq(const std::string& teamId, const std::string& channelId) {
    return teamRequest(graphRoot() + "teams/" + teamId + "/channels/" + channelId + "/members?$top=999");
}

HttpRequest OneDriveSDK::getChannelSharedWithTeamsReq(const std::string& teamId, const std::string& channelId) {
    return teamRequest(graphRoot() + "teams/" + teamId + "/channels/" + channelId + "/sharedWithTeams");
}

HttpRequest OneDriveSDK::getChannelFilesFolderReq(const std::string& teamId, const std::string& channelId) {
    return teamRequest(graphRoot() + "teams/" + teamId + "/channels/" + channelId + "/filesFolder");
}

HttpRequest OneDriveSDK::getFollowedSitesReq(bool withTop) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (withTop)
        entries.emplace_back("top", "1000");
    return teamRequest(withQuery(baseUrl + "/me/followedSites", entries));
}

HttpRequest OneDriveSDK::getUsedSitesReq() {
    return teamRequest(withQuery(baseUrl + "/me/insights/used",
                                 {{"filter", "ResourceVisualization/Type eq 'spsite'"},
                                  {"orderby", "lastUsed/lastAccessedDateTime desc"},
                                  {"top", "1000"}}));
}

HttpRequest OneDriveSDK::searchSitesReq(const std::string& text) {
    return teamRequest(graphRoot() + "sites?search=" + enc(text));
}

HttpRequest OneDriveSDK::getSiteDriveRootReq(const std::string& siteId) {
    return teamRequest(baseUrl + "/sites/" + siteId + "/drive/root");
}

HttpRequest OneDriveSDK::getSiteDriveRootChildrenReq(const std::string& siteId) {
    return teamRequest(baseUrl + "/sites/" + siteId + "/drive/root/children");
}

HttpRequest OneDriveSDK::getMyDriveRootReq() {
    return teamRequest(baseUrl + "/me/drive/root");
}

HttpRequest OneDriveSDK::getSharedWithMeReq() {
    return teamRequest(baseUrl + "/me/drive/sharedWithMe");
}

HttpRequest OneDriveSDK::getDriveItemChildrenReq(const std::string& driveId, const std::string& itemId) {
    return teamRequest(baseUrl + "/me/drives/" + driveId + "/items/" + itemId + "/children");
}

HttpRequest OneDriveSDK::getDriveReq(const std::string& driveId) {
    return teamRequest(graphRoot() + "drives/" + driveId);
}

HttpRequest OneDriveSDK::getGroupReq(const std::string& groupId) {
    return teamRequest(graphRoot() + "groups/" + enc(groupId) + "/?$select=displayName,id");
}

HttpRequest OneDriveSDK::getGroupMembersReq(const std::string& groupId) {
    return teamRequest(graphRoot() + "groups/" + enc(groupId) + "/members?$top=999&$select=displayName,mail");
}

HttpRequest OneDriveSDK::searchGroupMembersReq(const std::string& groupId, const std::string& text) {
    const std::string term = enc(text);
    return teamRequest(graphRoot() + "groups/" + groupId + "/members?$search=\"displayName:" + term +
                           "\"+OR+\"mail:" + term + "\"&$select=displayName,mail",
                       HttpMethod::GET, "ConsistencyLevel", "eventual");
}

HttpRequest OneDriveSDK::searchUsersByMailsReq(const std::vector<std::string>& mails) {
    std::string terms;
    for (const std::string& mail : mails)
        terms += (terms.empty() ? "" : "+OR+") + std::string("\"mail:") + mail + "\"";
    return teamRequest(graphRoot() + "users?$count=true&$search=" + terms, HttpMethod::GET, "ConsistencyLevel",
                       "eventual");
}

HttpRequest OneDriveSDK::searchUsersByMailPrefixReq(const std::string& text) {
    return teamRequest(graphRoot() + "users?$filter=startsWith(mail,'" + enc(text) + "')&$select=displayName,mail,id");
}

HttpRequest OneDriveSDK::searchUsersByNameReq(const std::string& text) {
    return teamRequest(graphRoot() + "users?$count=true&$search=\"displayName:" + enc(text) +
                           "\"&$orderBy=displayName&$select=displayName,mail,id",
                       HttpMethod::GET, "ConsistencyLevel", "eventual");
}

HttpRequest OneDriveSDK::getPermissionsReq() {
    HttpRequest request = teamRequest(baseUrl + "/permissions");
    if (enableErrorDetails)
        request.setDebug(true);
    return request;
}

HttpRequest OneDriveSDK::getDirectPermissionsOfResourceReq(const json& target) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::OneDriveSDK::getDirectPermissionsOfResourceReq").append(target.dump());
    return teamRequest(itemAddress(target) + "/permissions?$filter=link+eq+null");
}

HttpRequest OneDriveSDK::getGrantedPermissionsOfResourceReq(const json& target) {
    return teamRequest(itemAddress(target) + "/permissions?$filter=grantedToV2+ne+null");
}

HttpRequest OneDriveSDK::getLinkPermissionsOfResourceReq(const json& target) {
    return teamRequest(itemAddress(target) + "/permissions?$filter=link+ne+null");
}

HttpRequest OneDriveSDK::sendInvitationReq(const json& target) {
    const std::string address = itemAddress(target) + "/invite";
    const json body = {{"message", target.value("message", std::string())},
                       {"recipients", target.value("recipients", json::array())},
                       {"requireSignIn", true},
                       {"roles", target.value("roles", json::array())},
                       {"sendInvitation", target.value("sendInvitation", true)}};
    HttpRequest request = teamRequest(address, HttpMethod::POST);
    request.setBody(body.dump());
    return request;
}

HttpRequest OneDriveSDK::updatePermissionRolesReq(const std::string& permissionId, const json& target) {
    const std::string address = itemAddress(target) + "/permissions/" + permissionId;
    HttpRequest request = teamRequest(address, HttpMethod::PATCH);
    request.setBody(json{{"roles", target.value("roles", json::array())}}.dump());
    return request;
}

HttpRequest OneDriveSDK::deletePermissionReq(const json& target) {
    const std::string address = itemAddress(target) + "/permissions/" + target.value("per_id", std::string());
    return teamRequest(address, HttpMethod::DELETE);
}

} // namespace Ovelin
