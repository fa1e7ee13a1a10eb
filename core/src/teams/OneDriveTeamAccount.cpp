// The team account of Microsoft 365: construction, the request conventions and the operations on
// sites, drives, folders and vault paths.
#include "teams/OneDriveTeamAccount.h"

#include "teams/OneDriveTeamJson.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/clients/OneDriveParser.h"
#include "sync/clients/OneDriveSDK.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/ParserState.h"
#include "teams/TeamAccountFactory.h"
#include "url/UrlUtils.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

using OneDriveTeamJson::memberOr;
using OneDriveTeamJson::textOf;

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool succeeded(const json& reply) {
    return reply.is_object() && reply.value("success", false) == true;
}

} // namespace

OneDriveTeamAccount::OneDriveTeamAccount(const TeamAccountInfo& info, const AuthID& authId,
                                         const std::string& baseUrl)
    : ITeamAccount(info), m_sdk(std::make_unique<OneDriveSDK>(authId, baseUrl)) {
    m_sdk->isvUserAgent = true;
    m_sdk->setClientInfo(getOAuthClientInfo(RemoteID::OneDriveTeam, "Ovelin"));
}

OneDriveTeamAccount::~OneDriveTeamAccount() = default;

void OneDriveTeamAccount::registerWithFactory() {
    TeamAccountFactory::registerCloudAccount(TeamCloudIds::kOneDriveTeam,
                                             [](const TeamAccountInfo& info, const AuthID& authId,
                                                const std::string&) -> std::shared_ptr<ITeamAccount> {
                                                 // The configured Graph host, so a deployment that points
                                                 // Graph elsewhere is honoured.
                                                 return std::make_shared<OneDriveTeamAccount>(
                                                     info, authId, OneDriveSDK::graphUrl());
                                             });
}

// ---- request conventions -------------------------------------------------------------------

HttpResponse OneDriveTeamAccount::send(const HttpRequest& request) {
    return HttpClient::performQuery(request);
}

json OneDriveTeamAccount::answer(const HttpRequest& request, const Parse& parse) {
    const HttpResponse response = send(request);
    OneDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    return parse(parser, response);
}

HttpResponse OneDriveTeamAccount::require(const HttpRequest& request) {
    HttpResponse response = send(request);
    if (response.hasError())
        OneDriveParser().throwResponseError(response);
    return response;
}

namespace {

json bodyWithSuccess(OneDriveParser& parser, const HttpResponse& response) {
    return parser.parseTeamDetails(response);
}

json folderListing(OneDriveParser& parser, const HttpResponse& response) {
    return parser.parseDirectoryItems(response);
}

} // namespace

// ---- simple reads --------------------------------------------------------------------------

json OneDriveTeamAccount::getUserDriveRoot() {
    return answer(m_sdk->getMyDriveRootReq(), bodyWithSuccess);
}

json OneDriveTeamAccount::getUserDriveFolderItems(const std::string& folderId) {
    return answer(m_sdk->getMyDriveChildrenReq(folderId), folderListing);
}

json OneDriveTeamAccount::getVaultSpaceRoot(const std::string& vaultSpaceId) {
    return answer(m_sdk->getSiteDriveRootReq(vaultSpaceId), bodyWithSuccess);
}

json OneDriveTeamAccount::getVaultSpaceRootItems(const std::string& vaultSpaceId) {
    return answer(m_sdk->getSiteDriveRootChildrenReq(vaultSpaceId),
                  [](OneDriveParser& parser, const HttpResponse& response) {
                      return parser.parseSiteDriveFolders(response);
                  });
}

json OneDriveTeamAccount::getVaultSpaceFolderItems(const std::string& driveId, const std::string& folderId) {
    return answer(m_sdk->getDriveItemChildrenReq(driveId, folderId), folderListing);
}

json OneDriveTeamAccount::getDriveItem(const std::string& driveId, const std::string& itemId) {
    return answer(m_sdk->makeRequest(m_sdk->getBaseUrl() + "/drives/" + driveId + "/items/" + itemId,
                                     HttpMethod::GET, nullptr),
                  bodyWithSuccess);
}

json OneDriveTeamAccount::checkIfFolderExists(const std::string& folder, const std::string& driveOrParentId) {
    const HttpResponse response = send(m_sdk->makeRequest(
        m_sdk->getBaseUrl() + "/drives/" + driveOrParentId + "/items/" + folder, HttpMethod::GET, nullptr));
    OneDriveParser parser;
    if (response.hasError())
        return parser.parseError(response, ParserState::FolderMeta);
    return parser.parseFolderMeta(response);
}

json OneDriveTeamAccount::getFolderInfo(const std::string& driveId, const std::string& itemId) {
    return answer(m_sdk->makeRequest(m_sdk->getBaseUrl() + "/drives/" + driveId + "/items/" + itemId,
                                     HttpMethod::GET, nullptr),
                  [](OneDriveParser& parser, const HttpResponse& response) {
                      return parser.parseFolderDetails(response);
                  });
}

json OneDriveTeamAccount::getUserDriveInfo() {
    m_sdk->refreshTokens();
    return answer(m_sdk->getMyDriveReq(), [](OneDriveParser& parser, const HttpResponse& response) {
        return parser.parseUserDriveMetaData(response);
    });
}

std::string OneDriveTeamAccount::personalDriveWebUrl() {
    return textOf(getUserDriveInfo(), "webUrl");
}

json OneDriveTeamAccount::getChannelFilesFolderItem(const std::string& msTeamId,
                                                    const std::string& channelId) {
    return answer(m_sdk->getChannelFilesFolderReq(msTeamId, channelId), bodyWithSuccess);
}

// ---- shared items and vault spaces ---------------------------------------------------------

json OneDriveTeamAccount::getSharedWithMe(const std::string& driveId, const std::string& folderId,
                                          const json& sharedBy) {
    if (!driveId.empty() && !folderId.empty()) {
        json listing = answer(m_sdk->getDriveItemChildrenReq(driveId, folderId), folderListing);
        if (succeeded(listing))
            for (json& folder : listing["folders"])
                folder["shared_by"] = sharedBy;
        return listing;
    }
    const std::string ownEmail = teamAccountInfo.email_id;
    return answer(m_sdk->getSharedWithMeReq(), [&](OneDriveParser& parser, const HttpResponse& response) {
        return parser.parseSharedItems(response, ownEmail);
    });
}

json OneDriveTeamAccount::getVaultSpaces(bool) {
    HttpResponse followed = send(m_sdk->getFollowedSitesReq(true));
    // Graph sometimes fails the bounded listing with a server error; the plain one is asked once.
    if (followed.getStatusCode() == 500)
        followed = send(m_sdk->getFollowedSitesReq(false));
    if (followed.hasError())
        return OneDriveParser().parseTeamShareResponse(followed);

    const std::string driveWebUrl = personalDriveWebUrl();
    OneDriveParser parser;
    const json followedSites = parser.parseFollowedSites(followed, driveWebUrl);

    const HttpResponse used = send(m_sdk->getUsedSitesReq());
    if (used.hasError())
        return parser.parseTeamShareResponse(used);
    return {{"success", true},
            {"followed_sites", followedSites},
            {"frequent_sites", parser.parseFrequentSites(used, driveWebUrl)}};
}

json OneDriveTeamAccount::searchVaultSpaces(const std::string& searchText, bool) {
    const HttpResponse response = send(m_sdk->searchSitesReq(searchText));
    OneDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    const json found = parser.parseSiteSearch(response, personalDriveWebUrl());
    return {{"success", true}, {"relevant_sites", memberOr(found, "value", json::array())}};
}

json OneDriveTeamAccount::getChannelFilesFolder(const std::string& msTeamId, const std::string& channelId) {
    const json item = getChannelFilesFolderItem(msTeamId, channelId);
    if (!succeeded(item))
        return item;
    const std::string driveId = textOf(memberOr(item, "parentReference", json::object()), "driveId");
    const std::string id = textOf(item, "id");
    if (driveId.empty() || id.empty())
        return {{"success", false}};
    json listing = getSharedWithMe(driveId, id, json::object());
    listing["driveId"] = driveId;
    listing["id"] = id;
    return listing;
}

// ---- vault paths ---------------------------------------------------------------------------

json OneDriveTeamAccount::resolveFolderPath(const std::string& path, const json& request) {
    const json teamInfo = memberOr(request, "ms_team_info", json::object());
    const json siteInfo = memberOr(request, "onedriveSiteInfo", json::object());
    std::string prefix;
    if (isEmptyValue(teamInfo) && isEmptyValue(siteInfo)) {
        prefix = "me/drive/root:";
    } else if (isEmptyValue(teamInfo)) {
        prefix = "sites/" + textOf(siteInfo, "id") + "/drive/root:";
    } else if (isEmptyValue(siteInfo)) {
        const json channel = memberOr(request, "ms_team_channel_details", json::object());
        const json filesFolder = getChannelFilesFolderItem(textOf(teamInfo, "id"), textOf(channel, "id"));
        if (!succeeded(filesFolder))
            return filesFolder;
        prefix = "me/drives/" + textOf(memberOr(filesFolder, "parentReference", json::object()), "driveId") +
                 "/items/" + textOf(filesFolder, "id") + ":";
    }
    const std::string address = m_sdk->getBaseUrl() + "/" + prefix + UrlUtils::percentEncode(path);
    const HttpResponse response = send(m_sdk->makeRequest(address, HttpMethod::GET, nullptr));
    if (response.getStatusCode() == 404)
        return {{"URL", address}, {"folder_exists", false}, {"success", true}};
    if (response.hasError())
        OneDriveParser().throwResponseError(response);
    OneDriveParser parser;
    return {{"URL", address},
            {"folder_exists", true},
            {"folderInfo", parser.parseDriveItem(parser.parseResponseJson(response))},
            {"success", true}};
}

json OneDriveTeamAccount::createFolderAtPath(const std::string& path, const json& request) {
    json found = resolveFolderPath(path, request);
    if (!succeeded(found) || found.value("folder_exists", false))
        return found;
    const std::string address = found.at("URL").get<std::string>();
    const HttpResponse response = require(m_sdk->createFolderByPathReq(address));
    OneDriveParser parser;
    return {{"URL", address},
            {"folderInfo", parser.parseDriveItem(parser.parseResponseJson(response))},
            {"success", true}};
}

json OneDriveTeamAccount::createVaultSpaceToPathAndGetData(const std::string& path, const json& request) {
    constexpr const char* context = "Ovelin::OneDriveTeamAccount::createVaultSpaceToPathAndGetData";
    if (Logger::isLevelEnabled(LogLevel::Debug))
        logDebug(context, request.dump(4));
    const json created = createFolderAtPath(path, request);
    if (!succeeded(created))
        return created;
    const json folderInfo = memberOr(created, "folderInfo", json::object());
    if (Logger::isLevelEnabled(LogLevel::Debug))
        logDebug(context, folderInfo.dump());
    json listing = getSharedWithMe(textOf(memberOr(folderInfo, "parent_details", json::object()), "driveId"),
                                   textOf(folderInfo, "id"), json::object());
    listing["root_folder_details"] = folderInfo;
    return listing;
}

json OneDriveTeamAccount::getVaultFromPath(const std::string& path, const json& request) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        logDebug("Ovelin::OneDriveTeamAccount::getVaultFromPath", request.dump());
    const json found = resolveFolderPath(path, request);
    if (!succeeded(found) || !found.value("folder_exists", false))
        return found;
    return answer(
        m_sdk->makeRequest(found.at("URL").get<std::string>() + ":/children", HttpMethod::GET, nullptr),
        folderListing);
}

} // namespace Ovelin
