#include "sync/adaptor/SyncUtils.h"

#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/WLANAdaptor.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace Ovelin {

namespace {

std::mutex& makersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, SyncUtils::AdaptorMaker>& makers() {
    static std::map<int, SyncUtils::AdaptorMaker> table;
    return table;
}

SyncUtils::AdaptorMaker makerFor(int remoteID) {
    std::lock_guard lock(makersMutex());
    auto found = makers().find(remoteID);
    return found == makers().end() ? SyncUtils::AdaptorMaker{} : found->second;
}

std::string textOr(const nlohmann::json& object, const char* key, const std::string& fallback) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    return found->get<std::string>();
}

// A required member: absent reads as null, which the JSON library refuses
// with its type error.
std::string requiredText(const nlohmann::json& object, const char* key) {
    return object.value(key, nlohmann::json()).get<std::string>();
}

} // namespace

bool SyncUtils::needsCredentials(int remoteID) {
    switch (remoteID) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<IRemoteAdaptor> SyncUtils::createRemote(const nlohmann::json& syncInfo,
                                                        bool enableErrorDetails) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        // Credentials never reach the log.
        nlohmann::json shown = syncInfo;
        if (shown.is_object()) {
            shown.erase("auth_info");
            shown.erase("cloud_api_token");
        }
        LogMessage(LogLevel::Debug, "Ovelin::SyncUtils::createRemote").append(shown.dump());
    }
    const int remoteID = syncInfo.is_object() ? syncInfo.value("cloud_id", -1) : -1;
    if (remoteID == -1)
        throw std::runtime_error("cloud_id not found in sync data");

    std::optional<AuthID> authID;
    if (needsCredentials(remoteID)) {
        AuthManager& manager = authManager();
        AuthID id = manager.getAuthIDFromUserInfo(syncInfo);
        // Registering the user information alone proves nothing: the account
        // needs credentials, carried here or stored earlier.
        auto carried = syncInfo.find("auth_info");
        const bool passed = carried != syncInfo.end() && carried->is_object() && !carried->empty();
        const bool stored = manager.oauthTokens(id).has_value() || manager.auxTokens(id).has_value();
        if (!passed && !stored)
            throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
        authID = id;
    }
    return createAdaptorForRemoteID(remoteID, syncInfo, authID, enableErrorDetails);
}

std::unique_ptr<IRemoteAdaptor> SyncUtils::createAdaptorForRemoteID(int remoteID,
                                                                    const nlohmann::json& syncInfo,
                                                                    const std::optional<AuthID>& authID,
                                                                    bool enableErrorDetails) {
    switch (remoteID) {
    case RemoteID::CloudGeneric:
    case RemoteID::Folder:
        return std::make_unique<FolderAdaptor>(textOr(syncInfo, "auth_result_url", {}));
    case RemoteID::WlanServer:
        return std::make_unique<WLANAdaptor>(textOr(syncInfo, "auth_result_url", {}));
    case RemoteID::SkyDrive:
        throw std::runtime_error("SKY_DRIVE_REMOTE not supported");
    case RemoteID::ICloudDrive:
        throw std::runtime_error("ICLOUD_DRIVE_REMOTE not supported");
    default:
        break;
    }
    if (needsCredentials(remoteID)) {
        if (AdaptorMaker maker = makerFor(remoteID))
            return maker(remoteID, syncInfo, authID, enableErrorDetails);
    }
    throw std::runtime_error("Ovelin Server is not supported!");
}

TeamShareInfo SyncUtils::buildTeamShareInfo(const nlohmann::json& sharedVaultInfo) {
    TeamShareInfo info;
    if (sharedVaultInfo.is_null() ||
        ((sharedVaultInfo.is_object() || sharedVaultInfo.is_array()) && sharedVaultInfo.empty()))
        return info;
    const nlohmann::json value = sharedVaultInfo;
    info.driveId = requiredText(value, "driveId");
    info.sharedFolderId = requiredText(value, "shared_folder_id");
    info.parentFolderId = requiredText(value, "parent_folder_id");
    const std::string vaultName = requiredText(value, "vault_name");
    info.vaultSpaceId = textOr(value, "vault_space_id", {});
    info.vaultSpaceName = textOr(value, "vault_space_name", {});
    info.channelId = textOr(value, "channel_id", {});
    info.webUrl = textOr(value, "web_url", {});
    const std::string folderName = textOr(value, "ovelin_folder_name", {});
    info.folderName =
        !folderName.empty() ? folderName : (vaultName.empty() ? "Ovelin" : vaultName) + ".ovelin";
    info.syncType = value.value("sync_type", nlohmann::json()).get<std::int32_t>();
    return info;
}

SyncUtils::DriveAccess SyncUtils::googleDriveTeamAccess(const nlohmann::json& syncInfo,
                                                        const TeamShareInfo& share) {
    DriveAccess access;
    if (share.syncType != 0)
        return access;
    for (const char* name : {"has_drive_access", "has_appdata_access"}) {
        auto granted = syncInfo.find(name);
        if (granted == syncInfo.end() || granted->get<bool>())
            access.names.insert(name);
    }
    access.useAppConfiguration = AccountStatus::useAppConfigurationDataForPrimaryVault();
    return access;
}

void SyncUtils::installAdaptorMaker(int remoteID, AdaptorMaker maker) {
    std::lock_guard lock(makersMutex());
    if (maker)
        makers()[remoteID] = std::move(maker);
    else
        makers().erase(remoteID);
}

} // namespace Ovelin
