#include "sync/adaptor/OneDriveTeamAdaptor.h"

#include "teams/OneDriveTeamJson.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/SyncController.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/ParserState.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Ovelin {

namespace {

using json = nlohmann::json;

using OneDriveTeamJson::memberOr;
using OneDriveTeamJson::textOf;

bool failedAnswer(const json& answer) {
    return !answer.is_object() || answer.contains("error") || answer.contains("error_code");
}

bool containsText(const json& list, const std::string& value) {
    if (!list.is_array() || value.empty())
        return false;
    return std::any_of(list.begin(), list.end(), [&](const json& entry) {
        return entry.is_string() && entry.get<std::string>() == value;
    });
}

json writePermission(bool canWrite) {
    return {{"have_write_permission", canWrite}, {"result", true}};
}

} // namespace

OneDriveTeamAdaptor::OneDriveTeamAdaptor(const AuthID& id, const std::string& baseUrl,
                                         std::string appFolderId, const std::string& location,
                                         std::string userId, const TeamShareInfo& share, bool traceRequests)
    : OneDriveAdaptor(id, baseUrl, std::move(appFolderId), location), m_userId(std::move(userId)) {
    sdk.isvUserAgent = true;
    teamShareInfo = share;
    sdk.enableErrorDetails = traceRequests;
}

std::unique_ptr<OneDriveTeamAdaptor> OneDriveTeamAdaptor::fromSyncInfo(const AuthID& id, const json& syncInfo,
                                                                       bool traceRequests) {
    const json authInfo = memberOr(syncInfo, "auth_info", json::object());
    const json userInfo = memberOr(syncInfo, "user_info", json::object());
    return std::make_unique<OneDriveTeamAdaptor>(
        id, std::string(), textOf(authInfo, "app_folder_id"), textOf(authInfo, "url"),
        textOf(userInfo, "user_id"),
        SyncUtils::buildTeamShareInfo(memberOr(syncInfo, "shared_vault_info", json())), traceRequests);
}

int OneDriveTeamAdaptor::getSyncType() {
    return teamShareInfo.syncType;
}

bool OneDriveTeamAdaptor::clearAllDataFromAdaptor() {
    return true;
}

bool OneDriveTeamAdaptor::isTeamSpaceType() const {
    const auto type = static_cast<VaultSyncType>(teamShareInfo.syncType);
    return type == VaultSyncType::CREATE_ON_VAULT_SPACE || type == VaultSyncType::RESTORE_FROM_VAULT_SPACE ||
           type == VaultSyncType::CREATE_ON_TEAM || type == VaultSyncType::RESTORE_FROM_TEAM;
}

std::string OneDriveTeamAdaptor::itemUrl(const std::string& id) const {
    switch (static_cast<VaultSyncType>(teamShareInfo.syncType)) {
    case VaultSyncType::PRIVATE:
        return OneDriveSDK::appRootUrl();
    case VaultSyncType::CREATE_ON_MY_DRIVE:
    case VaultSyncType::RESTORE_FROM_MY_DRIVE:
        return OneDriveSDK::graphUrl() + "/me/drive/items/" + id;
    case VaultSyncType::CREATE_ON_VAULT_SPACE:
    case VaultSyncType::CREATE_ON_SHARED_FOLDER:
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE:
    case VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT:
    case VaultSyncType::CREATE_ON_TEAM:
    case VaultSyncType::RESTORE_FROM_TEAM:
        return OneDriveSDK::graphUrl() + "/me/drives/" + teamShareInfo.driveId + "/items/" + id;
    }
    return {};
}

std::string OneDriveTeamAdaptor::getSharedFolderURL(bool parent) {
    return itemUrl(parent ? teamShareInfo.parentFolderId : teamShareInfo.sharedFolderId);
}

void OneDriveTeamAdaptor::setSyncUrl(const std::string& url, bool force) {
    if (sdk.getBaseUrl() == url && !force)
        return;
    sdk.setBaseUrl(url);
    SyncController::instance().updateVaultSyncURL(this, json{{"url", url}});
}

void OneDriveTeamAdaptor::updateFolderName(const std::string& name) {
    teamShareInfo.folderName = name;
    SyncController::instance().updateVaultFolderName(this, name);
}

json OneDriveTeamAdaptor::getDriveItem(const std::string& url) {
    if (url.empty())
        return {{"code", "itemNotFound"}, {"error_code", 404}, {"error_state", ParserState::FolderMeta}};
    return parser.parseAdaptor(HttpClient::performQuery(sdk.makeRequest(url, HttpMethod::GET, nullptr)),
                               ParserState::FolderMeta);
}

OneDriveTeamAdaptor::GraphError OneDriveTeamAdaptor::classifyGraphError(const json& answer) {
    const std::string code = textOf(answer, "code");
    GraphError flags;
    flags.notFound = code == "itemNotFound";
    flags.accessDenied = code == "accessDenied";
    const json status = memberOr(answer, "error_code", 0);
    flags.unauthenticated = status.is_number() && status.get<int>() == 401 && code == "unauthenticated";
    return flags;
}

std::string OneDriveTeamAdaptor::findOrCreateVaultFolder(const std::string& parentUrl) {
    if (parentUrl.empty())
        return {};
    // Creating over an existing folder of that name would replace it, vault file and all: an
    // existing vault folder is taken as it is.
    const json existing = getDriveItem(parentUrl + ":/" + UrlUtils::percentEncode(teamShareInfo.folderName));
    if (!failedAnswer(existing))
        return textOf(existing, "type") == "folder" ? textOf(existing, "id") : std::string();
    if (!classifyGraphError(existing).notFound && memberOr(existing, "error_code", 0) != 404)
        return {};
    const json body = {{"name", teamShareInfo.folderName},
                       {"folder", json::object()},
                       {"@microsoft.graph.conflictBehavior", "fail"}};
    const json created = parser.parseAdaptor(
        HttpClient::performQuery(sdk.makeRequest(parentUrl + "/children", HttpMethod::POST, body)),
        ParserState::FolderMeta);
    return failedAnswer(created) ? std::string() : textOf(created, "id");
}

std::string OneDriveTeamAdaptor::createFolderForCreatedVault() {
    if (!isCreateSync())
        return {};
    const std::string id = findOrCreateVaultFolder(getSharedFolderURL(false));
    return id.empty() ? std::string() : itemUrl(id);
}

std::string OneDriveTeamAdaptor::createFolderForRestoredVault() {
    if (!isRestoreSync())
        return {};
    const std::string id = findOrCreateVaultFolder(getSharedFolderURL(true));
    if (id.empty())
        return {};
    if (id != teamShareInfo.sharedFolderId) {
        teamShareInfo.sharedFolderId = id;
        SyncController::instance().updateVaultFolderId(this, id);
    }
    return itemUrl(id);
}

std::int32_t OneDriveTeamAdaptor::checkCreatedVaultFolder() {
    const json item = getDriveItem(getSharedFolderURL(false));
    const GraphError flags = classifyGraphError(item);
    if (flags.any()) {
        sdk.setBaseUrl(std::string());
        if (flags.unauthenticated && isTeamSpaceType())
            return kUnauthenticated;
        return flags.notFound ? kLocationNotFound : kNotAccessible;
    }
    if (item.is_object() && item.contains("error_code")) {
        const json code = item["error_code"];
        return code.is_number() ? code.get<std::int32_t>() : kNotAccessible;
    }
    if (!sdk.getBaseUrl().empty()) {
        const std::string name = textOf(getDriveItem(sdk.getBaseUrl()), "name");
        if (!name.empty() && name != teamShareInfo.folderName)
            updateFolderName(name);
        resolveTeamChannelId();
        return kFolderUsable;
    }
    const std::string url = createFolderForCreatedVault();
    if (url.empty())
        return kFolderNotCreated;
    setSyncUrl(url, false);
    return kFolderUsable;
}

std::int32_t OneDriveTeamAdaptor::checkRestoredVaultFolder() {
    const std::string url = getSharedFolderURL(false);
    const json item = getDriveItem(url);
    const GraphError folder = classifyGraphError(item);
    if (!folder.any()) {
        const std::string name = textOf(item, "name");
        if (!name.empty() && name != teamShareInfo.folderName)
            updateFolderName(name);
        setSyncUrl(url, false);
        resolveTeamChannelId();
        return kFolderUsable;
    }
    const GraphError parent = classifyGraphError(getDriveItem(getSharedFolderURL(true)));
    sdk.setBaseUrl(std::string());
    if (parent.any()) {
        if (parent.unauthenticated && isTeamSpaceType())
            return kUnauthenticated;
        return parent.notFound ? kLocationNotFound : kNotAccessible;
    }
    if (folder.unauthenticated && isTeamSpaceType())
        return kUnauthenticated;
    return folder.notFound ? kFolderMissing : kNotAccessible;
}

json OneDriveTeamAdaptor::validateSyncLocation() {
    if (isPrivateSync()) {
        sdk.setBaseUrl(OneDriveSDK::appRootUrl());
        return {{"result", true}};
    }
    const std::int32_t status = isRestoreSync() ? checkRestoredVaultFolder() : checkCreatedVaultFolder();
    return {{"result", status == kFolderUsable}, {"error_code", status}, {"error_state", 4}};
}

std::string OneDriveTeamAdaptor::getUploadFolderId() {
    if (isPrivateSync())
        return "OK";
    const std::string location = sdk.getBaseUrl();
    const json folder = getDriveItem(location);
    if (!failedAnswer(folder) && !textOf(folder, "id").empty()) {
        setSyncUrl(location, true);
        updateFolderName(textOf(folder, "name"));
        return textOf(folder, "id");
    }
    const std::string url = isCreateSync() ? createFolderForCreatedVault() : createFolderForRestoredVault();
    if (url.empty())
        return {};
    setSyncUrl(url, false);
    return "OK";
}

json OneDriveTeamAdaptor::getVaultPermission() {
    if (isPrivateSync())
        return writePermission(true);
    const json permissions = parser.parseWritePermission(HttpClient::performQuery(sdk.getPermissionsReq()));
    if (!memberOr(permissions, "success", false).get<bool>())
        return permissions;
    const json readers = memberOr(permissions, "read_only_users", json::array());
    const json writers = memberOr(permissions, "write_permission_users", json::array());
    const bool hasSitePermissions = memberOr(permissions, "has_site_permissions", false).get<bool>();
    const bool siteMembersCanEdit = memberOr(permissions, "site_members_can_edit", true).get<bool>();
    const bool hasLinkPermissions = memberOr(permissions, "has_link_permissions", false).get<bool>();
    const bool linkWritable = !memberOr(permissions, "is_read_only_link", false).get<bool>();
    if (!memberOr(permissions, "permissions_accessible", false).get<bool>())
        return writePermission(false);

    if (containsText(writers, m_userId))
        return writePermission(true);
    const auto type = static_cast<VaultSyncType>(teamShareInfo.syncType);
    bool canWrite = false;
    if (containsText(readers, m_userId)) {
        canWrite = hasSitePermissions && siteMembersCanEdit;
    } else if (type == VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT && hasLinkPermissions) {
        canWrite = linkWritable;
    } else if ((isTeamSpaceType() || type == VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT) &&
               hasSitePermissions) {
        canWrite = siteMembersCanEdit;
    } else {
        const json probe = probeWriteAccess();
        canWrite = memberOr(probe, "success", false).get<bool>() &&
                   !memberOr(probe, "insufficient_permissions", false).get<bool>();
    }
    return writePermission(canWrite);
}

json OneDriveTeamAdaptor::probeWriteAccess() {
    const std::string text = "UploadTime: " + std::to_string(currentTimeSeconds());
    const HttpResponse response = HttpClient::performQuery(sdk.uploadContentReq(kProbeFileName, text));
    if (!response.hasError())
        return {{"success", true}, {"insufficient_permissions", false}};
    const json failure = parser.parseAdaptor(response, ParserState::Upload);
    const bool insufficient = response.getStatusCode() == 403 && textOf(failure, "code") == "accessDenied";
    return {{"success", false}, {"insufficient_permissions", insufficient}};
}

std::string OneDriveTeamAdaptor::extractSiteName(const std::string& webUrl) {
    if (webUrl.size() < 6)
        return {};
    const std::size_t sites = webUrl.find("sites/");
    if (sites == std::string::npos)
        return {};
    const std::size_t dash = webUrl.find('-', sites);
    if (dash == std::string::npos)
        return {};
    const std::size_t slash = webUrl.find('/', dash + 1);
    if (slash == std::string::npos)
        return {};
    return webUrl.substr(dash + 1, slash - dash - 1);
}

json OneDriveTeamAdaptor::getChannelFilesFolder(const std::string& teamId, const std::string& channelId) {
    const HttpResponse response = HttpClient::performQuery(sdk.getChannelFilesFolderReq(teamId, channelId));
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    return parser.parseTeamDetails(response);
}

void OneDriveTeamAdaptor::resolveTeamChannelId() {
    const auto type = static_cast<VaultSyncType>(teamShareInfo.syncType);
    if (type != VaultSyncType::CREATE_ON_TEAM && type != VaultSyncType::RESTORE_FROM_TEAM)
        return;
    if (!teamShareInfo.channelId.empty() || teamShareInfo.vaultSpaceId.empty())
        return;
    const std::string teamId = teamShareInfo.vaultSpaceId;
    const HttpResponse response = HttpClient::performQuery(sdk.getTeamChannelsReq(teamId));
    if (response.hasError())
        return;
    const json listed = memberOr(parser.parseTeamChannels(response), "team_channels", json::array());
    std::vector<json> channels;
    if (listed.is_array())
        channels.assign(listed.begin(), listed.end());
    const std::string hint = extractSiteName(teamShareInfo.webUrl);
    if (!hint.empty()) {
        std::stable_sort(channels.begin(), channels.end(), [&](const json& a, const json& b) {
            const std::string nameA = textOf(a, "displayName");
            const std::string nameB = textOf(b, "displayName");
            const bool hintA = nameA.find(hint) != std::string::npos;
            const bool hintB = nameB.find(hint) != std::string::npos;
            return hintA != hintB ? hintA : nameA < nameB;
        });
    }
    for (const json& channel : channels) {
        const std::string channelId = textOf(channel, "id");
        const json filesFolder = getChannelFilesFolder(teamId, channelId);
        if (!memberOr(filesFolder, "success", false).get<bool>() || !filesFolder.contains("parentReference"))
            continue;
        if (textOf(filesFolder["parentReference"], "driveId") != teamShareInfo.driveId)
            continue;
        teamShareInfo.channelId = channelId;
        SyncController::instance().updateVaultChannelInfo(this, channel);
        return;
    }
}

} // namespace Ovelin
