#include "sync/adaptor/GoogleDriveTeamAdaptor.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/SyncController.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/ParserState.h"

namespace Ovelin {

namespace {

using nlohmann::json;

constexpr const char* kAppDataFolder = "appDataFolder";
constexpr const char* kAllDrives = "?supportsAllDrives=true";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string dumpResult(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool hasMember(const json& value, const char* key) {
    return value.is_object() && value.contains(key);
}

std::string textOf(const json& value, const char* key) {
    if (!value.is_object())
        return {};
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flagOf(const json& value, const char* key, bool fallback) {
    if (!value.is_object())
        return fallback;
    const auto found = value.find(key);
    return found != value.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

int errorCodeOf(const json& value) {
    if (!value.is_object())
        return 0;
    const auto found = value.find("error_code");
    return found != value.end() && found->is_number_integer() ? found->get<int>() : 0;
}

// A service answer that lacks what the reading needs is the service's failure, reported with the
// answer's status like any other, never as an exception out of a storage operation.
json readAnswer(const HttpResponse& response, int state) {
    try {
        return GoogleDriveParser().parseAdaptor(response, state);
    } catch (const json::exception& error) {
        logDebug("Ovelin::GoogleDriveTeamAdaptor::readAnswer",
                 std::string("Unexpected answer: ") + error.what());
        return {{"error_code", response.getStatusCode()},
                {"error_state", state},
                {"error_string", "Unexpected answer from Google Drive."},
                {"result", false}};
    }
}

// Reads a successful answer with `parse`, a failed one as the sharing error reply.
template <typename Parse> json readTeamAnswer(const HttpResponse& response, Parse parse) {
    GoogleDriveParser parser;
    if (response.hasError())
        return parser.parseTeamShareResponse(response);
    try {
        return parse(parser, response);
    } catch (const json::exception& error) {
        logDebug("Ovelin::GoogleDriveTeamAdaptor::readTeamAnswer",
                 std::string("Unexpected answer: ") + error.what());
        return {{"error_code", response.getStatusCode()},
                {"error_string", "Unexpected answer from Google Drive."},
                {"success", false}};
    }
}

VaultSyncType typeOf(std::int32_t type) {
    return static_cast<VaultSyncType>(type);
}

} // namespace

GoogleDriveTeamAdaptor::GoogleDriveTeamAdaptor(const AuthID& id, const std::string& baseUrl,
                                               const std::string& appFolderId, const std::string& location,
                                               const TeamShareInfo& share, std::set<std::string> accessFlags,
                                               bool useAppDataSpace)
    : GoogleDriveAdaptor(id, baseUrl, appFolderId, location), useAppDataSpace(useAppDataSpace) {
    sdk.setSharedDrives(true);
    sdk.setAccessFlags(std::move(accessFlags));
    teamShareInfo = share;
    folderId = share.sharedFolderId;
}

std::unique_ptr<GoogleDriveTeamAdaptor> GoogleDriveTeamAdaptor::fromSyncInfo(const AuthID& id,
                                                                             const json& syncInfo) {
    const json authInfo = syncInfo.is_object() ? syncInfo.value("auth_info", json::object()) : json::object();
    const json shared = syncInfo.is_object() ? syncInfo.value("shared_vault_info", json()) : json();
    const TeamShareInfo share = SyncUtils::buildTeamShareInfo(shared);
    SyncUtils::DriveAccess access = SyncUtils::googleDriveTeamAccess(syncInfo, share);
    return std::make_unique<GoogleDriveTeamAdaptor>(
        id, getApiBaseUrlForRemoteID(id.remoteId), textOf(authInfo, "app_folder_id"), textOf(authInfo, "url"),
        share, std::move(access.names), access.useAppConfiguration);
}

int GoogleDriveTeamAdaptor::getSyncType() {
    return teamShareInfo.syncType;
}

bool GoogleDriveTeamAdaptor::clearAllDataFromAdaptor() {
    return true;
}

bool GoogleDriveTeamAdaptor::isVaultSpaceType() const {
    const VaultSyncType type = typeOf(teamShareInfo.syncType);
    return type == VaultSyncType::CREATE_ON_VAULT_SPACE || type == VaultSyncType::RESTORE_FROM_VAULT_SPACE;
}

// ---- location bookkeeping ------------------------------------------------------------------

void GoogleDriveTeamAdaptor::updateFolderName(const std::string& name, bool force) {
    if (name == teamShareInfo.folderName && !force)
        return;
    // Stored first: the new name stands whatever the controller makes of the report.
    teamShareInfo.folderName = name;
    SyncController::instance().updateVaultFolderName(this, name);
}

void GoogleDriveTeamAdaptor::setSyncUrl(const std::string& url, bool force) {
    if (sdk.getBaseUrl() == url && !force)
        return;
    sdk.setBaseUrl(url);
    SyncController::instance().updateVaultSyncURL(this, json{{"url", url}});
}

std::string GoogleDriveTeamAdaptor::getSharedFolderURL(bool parent) {
    const std::string& id = parent ? teamShareInfo.parentFolderId : teamShareInfo.sharedFolderId;
    switch (typeOf(teamShareInfo.syncType)) {
    case VaultSyncType::PRIVATE:
    case VaultSyncType::CREATE_ON_MY_DRIVE:
    case VaultSyncType::RESTORE_FROM_MY_DRIVE:
        return GoogleDriveSDK::filesEndpoint() + id;
    case VaultSyncType::CREATE_ON_VAULT_SPACE:
    case VaultSyncType::CREATE_ON_SHARED_FOLDER:
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE:
    case VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT:
        return GoogleDriveSDK::filesEndpoint() + id + kAllDrives;
    default:
        logDebug("Ovelin::GoogleDriveTeamAdaptor::getSharedFolderURL", "DEFAULT CASE!!!");
        return {};
    }
}

// ---- drive lookups -------------------------------------------------------------------------

json GoogleDriveTeamAdaptor::getItemByUrl(const std::string& url) {
    HttpRequest request;
    try {
        request = sdk.itemByUrlReq(url);
    } catch (const std::exception& error) {
        // A stored address that is no address at all names nothing on the drive.
        logDebug("Ovelin::GoogleDriveTeamAdaptor::getItemByUrl", error.what());
        return {{"error_code", 404}, {"error_string", "File not found"}, {"success", false}};
    }
    return readTeamAnswer(HttpClient::performQuery(request), [](GoogleDriveParser& p, const HttpResponse& r) {
        return p.parseItemCapabilities(r);
    });
}

json GoogleDriveTeamAdaptor::getSharedDrive(const std::string& driveId) {
    HttpRequest request;
    try {
        request = sdk.getSharedDriveReq(driveId);
    } catch (const std::exception& error) {
        logDebug("Ovelin::GoogleDriveTeamAdaptor::getSharedDrive", error.what());
        return {{"error_code", 404}, {"error_string", "Shared drive not found"}, {"success", false}};
    }
    return readTeamAnswer(HttpClient::performQuery(request),
                          [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseSharedDrive(r); });
}

GoogleDriveTeamAdaptor::ItemError GoogleDriveTeamAdaptor::classifyItemError(const json& answer) {
    const int code = errorCodeOf(answer);
    ItemError flags;
    flags.notFound = code == 404;
    flags.forbidden = code == 403;
    // Drive says UNAUTHENTICATED when the token is merely stale; the token refresh deals with that.
    flags.unauthenticated =
        code == 401 && (!hasMember(answer, "status") || textOf(answer, "status") != "UNAUTHENTICATED");
    flags.trashed = flagOf(answer, "trashed", false);
    return flags;
}

json GoogleDriveTeamAdaptor::namedChildren(const std::string& parentId, const std::string& name) {
    return readAnswer(HttpClient::performQuery(sdk.fileByNameReq(parentId, name)), ParserState::FolderMeta);
}

json GoogleDriveTeamAdaptor::findAppFolderByName(const std::string& name, const std::string& parentId) {
    const json listing = namedChildren(parentId, name);
    if (hasMember(listing, "error_code"))
        return listing;
    if (!listing.is_array())
        return notFoundResult();
    for (const json& entry : listing) {
        if (textOf(entry, "type") == "folder" && flagOf(entry, "folder_uploaded_by_ovelin", false) &&
            textOf(entry, "name") == name)
            return entry;
    }
    return notFoundResult();
}

json GoogleDriveTeamAdaptor::createFolderInParent(const std::string& name, const std::string& parentId) {
    return readAnswer(HttpClient::performQuery(sdk.createTeamFolderReq(name, parentId)),
                      ParserState::CreateFolder);
}

json GoogleDriveTeamAdaptor::getOrCreateRootAppFolder() {
    json found = findAppFolderByName(kAppFolderName, "root");
    if (!hasMember(found, "id")) {
        if (errorCodeOf(found) != 404)
            return found;
        found = createFolderInParent(kAppFolderName, "root");
    }
    const std::string id = textOf(found, "id");
    if (id.empty())
        return found;
    folderId = id;
    return {{"ovelin_folder_id", id}};
}

json GoogleDriveTeamAdaptor::createFolderForSharingSync() {
    const TeamShareInfo share = teamShareInfo;
    json listing = namedChildren(share.sharedFolderId, share.folderName);
    if (hasMember(listing, "error_code")) {
        listing["result"] = false;
        return listing;
    }
    if (listing.is_array()) {
        for (const json& entry : listing) {
            const std::string name = entry.value("name", json()).get<std::string>();
            const bool byProgram = entry.value("folder_uploaded_by_ovelin", json()).get<bool>();
            if (name == share.folderName && byProgram) {
                folderId = textOf(entry, "id");
                return {{"id", folderId}, {"success", true}};
            }
        }
    }
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::GoogleDriveTeamAdaptor::createFolderForSharingSync")
            .append(" CREATING THE FOLDER FOR : ")
            .append(share.syncType);
    const std::string parent = isCreateSync() ? share.sharedFolderId : share.parentFolderId;
    const json created = createFolderInParent(share.folderName, parent);
    const std::string id = textOf(created, "id");
    if (!flagOf(created, "result", true) || id.empty())
        return {{"success", false}};
    folderId = id;
    return {{"id", id}, {"success", true}};
}

// ---- the vault folder ----------------------------------------------------------------------

std::string GoogleDriveTeamAdaptor::createFolderForCreatedVault() {
    if (isPrivateSync()) {
        const json root = getOrCreateRootAppFolder();
        const std::string url = hasMember(root, "error_code") ? std::string() : getSharedFolderURL(false);
        sdk.setBaseUrl(url);
        return url;
    }
    const json made = createFolderForSharingSync();
    const std::string id = textOf(made, "id");
    if (hasMember(made, "error_code") || id.empty()) {
        sdk.setBaseUrl(std::string());
        return {};
    }
    std::string url;
    switch (typeOf(teamShareInfo.syncType)) {
    case VaultSyncType::CREATE_ON_MY_DRIVE:
        url = GoogleDriveSDK::filesEndpoint() + id;
        break;
    case VaultSyncType::CREATE_ON_VAULT_SPACE:
    case VaultSyncType::CREATE_ON_SHARED_FOLDER:
        url = GoogleDriveSDK::filesEndpoint() + id + kAllDrives;
        break;
    default:
        break;
    }
    setSyncUrl(url, false);
    return url;
}

std::string GoogleDriveTeamAdaptor::createFolderForRestoredVault() {
    const json made = createFolderForSharingSync();
    const std::string id = textOf(made, "id");
    if (hasMember(made, "error_code") || id.empty()) {
        sdk.setBaseUrl(std::string());
        return {};
    }
    std::string url;
    switch (typeOf(teamShareInfo.syncType)) {
    case VaultSyncType::RESTORE_FROM_MY_DRIVE:
        url = GoogleDriveSDK::filesEndpoint() + id;
        break;
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE:
    case VaultSyncType::RESTORE_FROM_TEAM:
        url = GoogleDriveSDK::filesEndpoint() + id + kAllDrives;
        break;
    default:
        break;
    }
    setSyncUrl(url, false);
    if (id != teamShareInfo.sharedFolderId) {
        teamShareInfo.sharedFolderId = id;
        SyncController::instance().updateVaultFolderId(this, id);
    }
    return url;
}

bool GoogleDriveTeamAdaptor::sharedDriveIsGone() {
    return !teamShareInfo.vaultSpaceId.empty() &&
           errorCodeOf(getSharedDrive(teamShareInfo.vaultSpaceId)) == 404;
}

std::int32_t GoogleDriveTeamAdaptor::unusableFolderStatus(const ItemError& flags,
                                                          bool missingIsLocation) const {
    if (flags.unauthenticated && isVaultSpaceType())
        return kUnauthenticated;
    if (flags.notFound || flags.trashed)
        return missingIsLocation ? kLocationNotFound : kFolderMissing;
    return kNotAccessible;
}

std::int32_t GoogleDriveTeamAdaptor::checkCreatedVaultFolder() {
    const json location = getItemByUrl(getSharedFolderURL(false));
    const ItemError flags = classifyItemError(location);
    if (!flags.any()) {
        if (hasMember(location, "error_code"))
            return errorCodeOf(location);
        if (!hasMember(location, "id"))
            return kNoItemId;
    } else {
        if (sharedDriveIsGone())
            return kNotAccessible;
        bool folderUsable = false;
        if (!syncUrl().empty()) {
            const json stored = getItemByUrl(syncUrl());
            folderUsable = hasMember(stored, "id") && !flagOf(stored, "trashed", false);
        }
        if (!folderUsable) {
            sdk.setBaseUrl(std::string());
            return unusableFolderStatus(flags, true);
        }
    }

    if (!syncUrl().empty()) {
        const json stored = getItemByUrl(syncUrl());
        if (flagOf(stored, "trashed", false)) {
            sdk.setBaseUrl(std::string());
            return kFolderMissing;
        }
        const std::string name = textOf(stored, "name");
        if (!name.empty())
            updateFolderName(name, false);
        if (hasMember(stored, "id")) {
            folderId = textOf(stored, "id");
            return kFolderUsable;
        }
        return hasMember(stored, "error_code") ? errorCodeOf(stored) : kNoItemId;
    }

    const json listing = namedChildren(teamShareInfo.sharedFolderId, teamShareInfo.folderName);
    if (listing.is_array()) {
        for (const json& entry : listing) {
            if (textOf(entry, "name") == teamShareInfo.folderName &&
                flagOf(entry, "folder_uploaded_by_ovelin", false)) {
                folderId = textOf(entry, "id");
                return kFolderUsable;
            }
        }
    }
    return kFolderMissing;
}

std::int32_t GoogleDriveTeamAdaptor::checkRestoredVaultFolder() {
    const std::string url = getSharedFolderURL(false);
    const json folder = getItemByUrl(url);
    const ItemError folderFlags = classifyItemError(folder);
    if (!folderFlags.any()) {
        const std::string name = textOf(folder, "name");
        if (hasMember(folder, "name") && name != teamShareInfo.folderName)
            updateFolderName(name, false);
        setSyncUrl(url, false);
        return kFolderUsable;
    }
    const ItemError parentFlags = classifyItemError(getItemByUrl(getSharedFolderURL(true)));
    if (!parentFlags.any()) {
        sdk.setBaseUrl(std::string());
        return unusableFolderStatus(folderFlags, false);
    }
    if (sharedDriveIsGone())
        return kNotAccessible;
    sdk.setBaseUrl(std::string());
    return unusableFolderStatus(parentFlags, true);
}

// ---- the storage backend's hooks -----------------------------------------------------------

json GoogleDriveTeamAdaptor::validateSyncLocation() {
    if (isPrivateSync()) {
        if (useAppDataSpace) {
            folderId = kAppDataFolder;
            return {{"result", true}};
        }
        // The program's folder is made by an upload, not by a check.
        const json found = findAppFolderByName(kAppFolderName, "root");
        if (hasMember(found, "error_code"))
            return found;
        folderId = textOf(found, "id");
        return {{"result", true}};
    }
    const std::int32_t status = isRestoreSync() ? checkRestoredVaultFolder() : checkCreatedVaultFolder();
    std::int32_t code = status;
    if (status == kFolderMissing && isVaultSpaceType() && !teamShareInfo.vaultSpaceId.empty()) {
        const json drive = getSharedDrive(teamShareInfo.vaultSpaceId);
        if (flagOf(drive, "success", false) &&
            !flagOf(hasMember(drive, "capabilities") ? drive["capabilities"] : json(), "canEdit", true))
            code = kSharedDriveReadOnly;
    }
    return {
        {"result", status == kFolderUsable}, {"error_code", code}, {"error_state", ParserState::FileMeta}};
}

json GoogleDriveTeamAdaptor::getVaultPermission(const std::string& fileId) {
    return readTeamAnswer(
        HttpClient::performQuery(sdk.fileMetaReq(fileId)),
        [](GoogleDriveParser& p, const HttpResponse& r) { return p.parseWritePermission(r); });
}

std::string GoogleDriveTeamAdaptor::getUploadFolderId() {
    if (isPrivateSync()) {
        if (useAppDataSpace)
            return kAppDataFolder;
        const json found = findAppFolderByName(kAppFolderName, "root");
        if (hasMember(found, "id") && flagOf(found, "folder_uploaded_by_ovelin", false)) {
            folderId = textOf(found, "id");
            return folderId;
        }
        // A failure leaves no folder id, so the upload reports it instead of writing elsewhere.
        const json made = getOrCreateRootAppFolder();
        return hasMember(made, "ovelin_folder_id") ? folderId : std::string();
    }
    if (!syncUrl().empty()) {
        const json stored = getItemByUrl(syncUrl());
        if (!textOf(stored, "id").empty() && !flagOf(stored, "trashed", false))
            return folderId;
    }
    const std::string url = isCreateSync() ? createFolderForCreatedVault() : createFolderForRestoredVault();
    if (url.empty())
        return {};
    setSyncUrl(url, true);
    return folderId;
}

std::string GoogleDriveTeamAdaptor::checkIfVaultExistsInAppDataSpace(const std::string& remotePath) {
    const json listing = readAnswer(HttpClient::performQuery(sdk.appDataFilesReq()), ParserState::FolderMeta);
    logDebug("Ovelin::GoogleDriveTeamAdaptor::checkIfVaultExistsInAppDataSpace", dumpResult(listing));
    json reply = {{"is_vault_exists_in_app_data_folder", false}};
    if (hasMember(listing, "error_code") || !listing.is_array())
        return dumpResult(reply);
    const std::string name =
        !remotePath.empty() && remotePath.front() == '/' ? remotePath.substr(1) : remotePath;
    for (const json& entry : listing) {
        if (textOf(entry, "name") == name) {
            reply["is_vault_exists_in_app_data_folder"] = true;
            break;
        }
    }
    return dumpResult(reply);
}

} // namespace Ovelin
