// The team account of Google Drive: construction, the request conventions and the operations on
// shared drives, folders and vault paths.
#include "teams/GoogleDriveTeamAccount.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/clients/GoogleDriveParser.h"
#include "sync/clients/GoogleDriveSDK.h"
#include "sync/cloud/CloudSettings.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "teams/TeamAccountFactory.h"
#include "utils/StringUtils.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

void logDebug(const char* context, const json& value, int indent) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context)
            .append(value.dump(indent, ' ', false, json::error_handler_t::replace));
}

// A reply that must be an object; anything else is refused with the JSON library's type error.
const json& asObject(const json& value) {
    (void)value.get_ref<const json::object_t&>();
    return value;
}

std::string requiredText(const json& object, const char* key) {
    return object.value(key, json()).get<std::string>();
}

std::string driveApiBase() {
    std::string base = CloudSettings::value(CloudSettings::kGoogleDriveApiUrl);
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base;
}

} // namespace

GoogleDriveTeamAccount::GoogleDriveTeamAccount(const TeamAccountInfo& info, const AuthID& authId,
                                               const std::string& baseUrl)
    : ITeamAccount(info), m_sdk(std::make_unique<GoogleDriveSDK>(authId, baseUrl)) {
    m_sdk->setSharedDrives(true);
    m_sdk->setAccessFlags({});
    m_sdk->setClientInfo(getOAuthClientInfo(RemoteID::GoogleDriveTeam, "Ovelin"));
}

GoogleDriveTeamAccount::~GoogleDriveTeamAccount() = default;

void GoogleDriveTeamAccount::registerWithFactory() {
    TeamAccountFactory::registerCloudAccount(TeamCloudIds::kGoogleDriveTeam,
                                             [](const TeamAccountInfo& info, const AuthID& authId,
                                                const std::string&) -> std::shared_ptr<ITeamAccount> {
                                                 // The configured Drive endpoint, so a deployment that points
                                                 // Drive elsewhere is honoured.
                                                 return std::make_shared<GoogleDriveTeamAccount>(
                                                     info, authId, driveApiBase());
                                             });
}

// ---- request conventions -------------------------------------------------------------------

HttpResponse GoogleDriveTeamAccount::send(const HttpRequest& request) {
    return HttpClient::performQuery(request);
}

json GoogleDriveTeamAccount::answer(const HttpRequest& request, const Parse& parse) {
    const HttpResponse response = send(request);
    GoogleDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    return parse(parser, response);
}

HttpResponse GoogleDriveTeamAccount::require(const HttpRequest& request) {
    HttpResponse response = send(request);
    if (response.hasError())
        GoogleDriveParser().throwResponseError(response);
    return response;
}

// ---- simple reads --------------------------------------------------------------------------

json GoogleDriveTeamAccount::getSharedWithMe(const std::string&, const std::string& folderId,
                                             const json& sharedBy) {
    if (!folderId.empty())
        return answer(m_sdk->listFolderItemsReq(folderId),
                      [&sharedBy](GoogleDriveParser& p, const HttpResponse& r) {
                          return p.parseFolderItems(r, sharedBy);
                      });
    const std::string ownEmail = teamAccountInfo.email_id;
    return answer(m_sdk->listSharedWithMeReq(), [&ownEmail](GoogleDriveParser& p, const HttpResponse& r) {
        return p.parseSharedItems(r, ownEmail);
    });
}

json GoogleDriveTeamAccount::getUserDriveRoot() {
    return answer(m_sdk->getMyDriveRootReq(),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseItemDetails(r); });
}

json GoogleDriveTeamAccount::getUserDriveFolderItems(const std::string& folderId) {
    return answer(m_sdk->listMyDriveItemsReq(folderId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseDirectoryItems(r); });
}

json GoogleDriveTeamAccount::getVaultSpaces(bool isSharingVault) {
    return answer(m_sdk->listSharedDrivesReq(),
                  [isSharingVault](GoogleDriveParser& p, const HttpResponse& r) {
                      return p.parseSharedDrives(r, isSharingVault);
                  });
}

json GoogleDriveTeamAccount::getVaultSpaceRoot(const std::string& vaultSpaceId) {
    return answer(m_sdk->getSharedDriveReq(vaultSpaceId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseItemDetails(r); });
}

json GoogleDriveTeamAccount::getVaultSpaceRootItems(const std::string& vaultSpaceId) {
    return answer(m_sdk->listSharedDriveItemsReq(vaultSpaceId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseDriveFolders(r); });
}

json GoogleDriveTeamAccount::getVaultSpaceFolderItems(const std::string&, const std::string& folderId) {
    return answer(m_sdk->listFolderItemsReq(folderId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseDirectoryItems(r); });
}

json GoogleDriveTeamAccount::getStarredItems(bool userDriveOnly) {
    return answer(m_sdk->listStarredItemsReq(userDriveOnly),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseDirectoryItems(r); });
}

json GoogleDriveTeamAccount::searchVaultSpaces(const std::string& searchText, bool isSharingVault) {
    return answer(m_sdk->searchSharedDrivesReq(searchText),
                  [isSharingVault](GoogleDriveParser& p, const HttpResponse& r) {
                      return p.parseSharedDrives(r, isSharingVault);
                  });
}

json GoogleDriveTeamAccount::getDriveOwner(const std::string& driveId) {
    return answer(m_sdk->getSharedDriveReq(driveId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseSharedDrive(r); });
}

json GoogleDriveTeamAccount::getFolderInfo(const std::string&, const std::string& itemId) {
    return answer(m_sdk->fileMetaReq(itemId),
                  [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseItemCapabilities(r); });
}

json GoogleDriveTeamAccount::validateRecipients(const json&) {
    return {{"success", true}};
}

// ---- folders and vault paths ---------------------------------------------------------------

json GoogleDriveTeamAccount::checkIfFolderExists(const std::string& folder,
                                                 const std::string& driveOrParentId) {
    const HttpResponse response = send(m_sdk->folderMetaReq(driveOrParentId));
    GoogleDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    const json items = parser.parseFolderMeta(response);
    logDebug("Ovelin::GoogleDriveTeamAccount::checkIfFolderExists", items, -1);
    if (items.is_object() && items.contains("error_code"))
        return items;
    json reply = {{"success", true}, {"folder_exists", false}};
    if (items.is_null())
        return reply;
    // The listing is newest first, so of two folders with the name the newer one is found.
    for (const json& item : items) {
        if (item.value("type", std::string()) == "folder" && item.value("name", std::string()) == folder) {
            reply["name"] = item["name"];
            reply["id"] = item.value("id", json());
            reply["folder_exists"] = true;
            reply["folderInfo"] = item;
            break;
        }
    }
    reply["success"] = true;
    return reply;
}

json GoogleDriveTeamAccount::checkIfFolderPathExists(const std::string& path, const json& request) {
    logDebug("Ovelin::GoogleDriveTeamAccount::checkIfFolderPathExists", request, 4);
    const json msTeamInfo = request.value("ms_team_info", json());
    const json parentDriveInfo = request.value("parentDriveInfo", json());
    std::string parent;
    if (isEmptyValue(msTeamInfo))
        parent = isEmptyValue(parentDriveInfo) ? std::string("root") : requiredText(parentDriveInfo, "id");

    const std::vector<std::string> components = StringUtils::tokenize(path, "/");
    json result = json::object();
    for (std::size_t i = 0; i < components.size(); ++i) {
        json found = checkIfFolderExists(components[i], parent);
        asObject(found);
        if (!found.value("success", false))
            return found;
        if (!found.value("folder_exists", false)) {
            found["parent_folder_id"] = parent;
            found["location_index"] = i;
            return found;
        }
        if (i + 1 < components.size())
            parent = requiredText(found, "id");
        result = std::move(found);
    }
    result["parent_folder_id"] = parent;
    return result;
}

json GoogleDriveTeamAccount::createTeamFolder(const std::string& name, const std::string& parentId) {
    const HttpResponse response = send(m_sdk->createTeamFolderReq(name, parentId));
    GoogleDriveParser parser;
    if (response.hasError()) {
        json reply = parser.parseTeamShareResponse(response);
        if (response.getStatusCode() == 403 &&
            reply.value("reason", std::string()) == "insufficientParentPermissions")
            reply["error_code"] = kNoParentPermission;
        return reply;
    }
    return parser.parseItemDetails(response);
}

json GoogleDriveTeamAccount::createFolderPath(const std::string& path, const json& request) {
    json found = checkIfFolderPathExists(path, request);
    if (!found.value("success", false) || found.value("folder_exists", false))
        return found;
    const std::vector<std::string> components = StringUtils::tokenize(path, "/");
    std::string parent = requiredText(found, "parent_folder_id");
    std::size_t i = found.value("location_index", json()).get<std::size_t>();
    json result = json::object();
    // Folders made before a failing step stay on the drive: the next attempt finds them.
    for (; i < components.size(); ++i) {
        json created = createTeamFolder(components[i], parent);
        asObject(created);
        if (!created.value("success", false))
            return created;
        if (i + 1 < components.size())
            parent = requiredText(created, "id");
        result["folderInfo"] = std::move(created);
    }
    result["parent_folder_id"] = parent;
    result["success"] = true;
    return result;
}

json GoogleDriveTeamAccount::createVaultSpaceToPathAndGetData(const std::string& path, const json& request) {
    constexpr const char* context = "Ovelin::GoogleDriveTeamAccount::createVaultSpaceToPathAndGetData";
    logDebug(context, request, 4);
    const json made = createFolderPath(path, request);
    if (!made.value("success", json()).get<bool>())
        return made;
    const json info = made.value("folderInfo", json::object());
    json reply = getSharedWithMe({}, requiredText(info, "id"), nullptr);
    reply["root_folder_details"] = info;
    logDebug(context, reply, -1);
    return reply;
}

json GoogleDriveTeamAccount::getVaultFromPath(const std::string& path, const json& request) {
    constexpr const char* context = "Ovelin::GoogleDriveTeamAccount::getVaultFromPath";
    logDebug(context, request, 4);
    const json found = checkIfFolderPathExists(path, request);
    if (!found.value("success", false) || !found.value("folder_exists", false))
        return found;
    json reply = getSharedWithMe({}, requiredText(found, "id"), nullptr);
    logDebug(context, reply, 4);
    return reply;
}

} // namespace Ovelin
