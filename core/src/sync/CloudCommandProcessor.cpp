#include "sync/CloudCommandProcessor.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "foundation/CommandException.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "security/JsonUtils.h"
#include "sync/CloudCommandProcessorSupport.h"
#include "sync/RestoreController.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace Ovelin {

using namespace CloudCommandSupport;

namespace {

constexpr const char* kSyncContext = "Ovelin::CloudCommandProcessor::processSync";
constexpr const char* kNotEnabled = "Sync is not enabled for this vault.";

// Replies are built as plain JSON by the handlers; text that is not valid
// UTF-8 is replaced rather than failing the whole reply.
secure_json toSecure(const nlohmann::json& value) {
    const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto text = SecureMemory::makeSecureString(plain.data(), plain.size());
    return secure_json::parse(text->begin(), text->end(), nullptr, true, false);
}

std::string write(const secure_json& reply) {
    const secure_string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return std::string(text.data(), text.size());
}

std::string stringMember(const secure_json& command, const char* key) {
    const secure_string& value = command.at(key).get_ref<const secure_string&>();
    return std::string(value.data(), value.size());
}

nlohmann::json success() {
    return {{"success", true}};
}

void scheduleSharedVaultMetaSync() {
    SharingSyncWorker::instance().scheduleSharedVaultMetaSync(0);
}

} // namespace

// ---------------------------------------------------------------------------
// entries

std::string CloudCommandProcessor::processCommand(const secure_string& commandText) {
    secure_json reply;
    try {
        try {
            const secure_json command = secure_json::parse(commandText.begin(), commandText.end());
            const std::string action = stringMember(command, "action");
            const std::string type = stringMember(command, "type");
            const secure_json data = command.contains("data") ? command.at("data") : secure_json();
            if (type.empty() || action.empty())
                throw std::logic_error("Input must include non empty action and type");
            reply = processByType(type, action, data);
        } catch (const CommandException& e) {
            reply = toSecure(e.toJson());
        } catch (const std::exception& e) {
            reply = toSecure(SyncHelper::errorResponse(e.what(), -1));
        }
        return write(reply);
    } catch (const std::exception&) {
        // Only an allocation failure gets here.
        return R"({"error":"Internal error","error_code":-1,"success":false})";
    }
}

std::string CloudCommandProcessor::processSecureCommand(const secure_string& commandText,
                                                        const secure_string& masterPassword) {
    try {
        nlohmann::json reply;
        try {
            const secure_json command = secure_json::parse(commandText.begin(), commandText.end());
            const std::string action = stringMember(command, "action");
            const secure_json data = command.contains("data") ? command.at("data") : secure_json();
            if (action != "validate_master_password") {
                reply = makeErrorResponse("This will only validate master password of selected cloud.", 0);
            } else {
                const nlohmann::json plainData = JsonUtils::toPlainJson(data);
                if (!plainData.is_object() && !plainData.is_null())
                    throw std::invalid_argument("the command data is not an object");
                reply = SyncController::instance().validateCloudMasterPassword(
                    plainData.is_null() ? nlohmann::json::object() : plainData, masterPassword);
            }
        } catch (const std::exception& e) {
            reply = makeErrorResponse(std::string("Exception occur. ") + e.what(), 0);
        }
        return write(toSecure(reply));
    } catch (const std::exception&) {
        return R"({"error":"Internal error","error_code":0,"success":false})";
    }
}

// ---------------------------------------------------------------------------
// dispatch by type

secure_json CloudCommandProcessor::processByType(const std::string& type, const std::string& action,
                                                 const secure_json& data) {
    if (type == "common")
        return processCommon(action, data);
    if (type == "sync")
        return processSync(action, data);
    if (type == "restore")
        return processRestore(action, data);
    // The type comes from outside; it is put into the message as text, never
    // used as a format.
    return toSecure(SyncHelper::errorResponse("Unknown Value:'" + type + "' for key -type-.", -1));
}

secure_json CloudCommandProcessor::processCommon(const std::string& action, const secure_json& data) {
    return toSecure(commonAction(action, JsonUtils::toPlainJson(data)));
}

secure_json CloudCommandProcessor::processSync(const std::string& action, const secure_json& data) {
    return toSecure(syncAction(action, JsonUtils::toPlainJson(data)));
}

secure_json CloudCommandProcessor::processRestore(const std::string& action, const secure_json& data) {
    return toSecure(restoreAction(action, JsonUtils::toPlainJson(data)));
}

nlohmann::json CloudCommandProcessor::commonAction(const std::string& action, const nlohmann::json& data) {
    if (action == "get_auth_url")
        return processGetAuthUrl(data);
    if (action == "get_user_info")
        return processGetUserInfo(data);
    if (action == "validate_user_info")
        return processValidateUserInfo(data);
    if (action == "get_b2b_user_info")
        return processGetBusinessUserInfo(data);
    return makeErrorResponse("Invalid command action for CloudCommanCommandType", 0);
}

// ---------------------------------------------------------------------------
// the type "sync"

nlohmann::json CloudCommandProcessor::syncAction(const std::string& action, const nlohmann::json& data) {
    logDebug(kSyncContext, action);
    SyncController& controller = SyncController::instance();

    if (action == "erase_all") {
        controller.removeAllSyncWorkers();
        return success();
    }
    if (action == "sync_now_all") {
        const std::size_t count = controller.scheduleAllSyncs(0);
        const nlohmann::json reply = {{"synced_vault_count", count}, {"success", true}};
        // The hub's metadata of shared vaults is refreshed at the same time.
        scheduleSharedVaultMetaSync();
        return reply;
    }
    if (action == "check_if_cloud_drive_used")
        return {{"used", controller.isCloudDriveUsed()}, {"success", true}};
    if (action == "stop_polling")
        return processStopPolling();
    if (action == "poll_auth_details")
        return processPollAuthDetails(data);
    if (action == "get_primary_local_vault_email")
        return getPrimaryLocalVaultEmail();

    const VaultKey key{text(data, "vault_uuid"), text(data, "team_id")};
    if (key.first.empty() || key.second.empty())
        return SyncHelper::errorResponse("Empty vault or teamID", -1);
    return workerAction(action, key, data);
}

nlohmann::json CloudCommandProcessor::workerAction(const std::string& action, const VaultKey& key,
                                                   const nlohmann::json& data) {
    SyncController& controller = SyncController::instance();
    const nlohmann::json notEnabled = SyncHelper::errorResponse(kNotEnabled, -1);

    if (action == "get_sync")
        return getSyncInfo(key);
    if (action == "enable_sync")
        return processEnableSync(key, data);
    if (action == "change_sync_folder")
        return changeSharedFolderLocation(key, data);
    if (action == "update_sync_user_info")
        return processUpdateSyncUserInfo(key, data);
    if (action == "sync_now" || action == "schedule_sync") {
        const int seconds = member<int>(data, "seconds", 0);
        const nlohmann::json reply = controller.scheduleSyncForVault(key, seconds) ? success() : notEnabled;
        scheduleSharedVaultMetaSync();
        return reply;
    }
    if (action == "disable_sync" || action == "clear_data_from_cloud")
        return processDisableSync(action, key, data);
    if (action == "overwrite_cloud") {
        if (!controller.hasSyncWorker(key))
            return notEnabled;
        // True whenever the worker exists: a worker busy with a round refuses
        // and only logs it.
        return {{"success", controller.overwriteCloudWithLocal(key)}};
    }
    if (action == "upload_local_copy_to_cloud") {
        if (!controller.hasSyncWorker(key))
            return notEnabled;
        controller.resumeSyncFromCopyLocalToCloud(key);
        // The local copy replaces the cloud copy: the vault is no longer the
        // one shared through the organisation hub.
        HubVaultSharing::instance().removeSharedVaultInfo(key.first, key.second);
        return success();
    }
    if (action == "initiate_merge_database") {
        if (!controller.hasSyncWorker(key))
            return notEnabled;
        controller.setMergeRequested(key);
        controller.startMerge(key);
        return success();
    }
    if (action == "local_pwd_changed")
        return controller.hasSyncWorker(key) ? success() : notEnabled;
    if (action == "get_attachment_download_status") {
        if (!controller.hasSyncWorker(key))
            return {{"att_completed", -1}, {"success", false}};
        const std::string uuid = text(data, "uuid");
        return {{"att_completed", controller.getAttachmentDownloadStatus(key, uuid)}, {"success", true}};
    }
    return nlohmann::json::object();
}

nlohmann::json CloudCommandProcessor::processDisableSync(const std::string& action, const VaultKey& key,
                                                         const nlohmann::json& data) {
    // A business team's vaults lose sync only together with their team.
    const bool removingTeam = member<bool>(data, "removing_team", false);
    if (key.second != "local" && !removingTeam)
        return SyncHelper::errorResponse(
            "Teams vaults are not allowed to disable sync or clear data from cloud.", -1);
    SyncController& controller = SyncController::instance();
    if (!controller.hasSyncWorker(key))
        return SyncHelper::errorResponse(kNotEnabled, -1);
    NotificationManager& notifications = NotificationManager::instance();
    const std::string dataText = data.is_null() ? std::string("{}") : data.dump();
    if (action == "clear_data_from_cloud") {
        notifications.notify("sync_disconnecting", "sync", dataText, key.first, key.second);
        // Runs the backend deletion on this thread.
        controller.clearCloudData(key);
    }
    controller.removeSyncWorker(key);
    notifications.notify("sync_disconnected", "sync", dataText, key.first, key.second);
    return {{"vault_uuid", key.first}, {"success", true}};
}

// ---------------------------------------------------------------------------

void installCloudCommandServices(Core&) {
    RestoreController::Hooks hooks = RestoreController::hooks();
    hooks.enableSyncForVault = [](const std::string& vaultUuid, const std::string& teamId,
                                  const std::string& name, const nlohmann::json& syncInfo) {
        // The vault is restored either way; without sync it waits for the
        // user to connect it again.
        try {
            CloudCommandProcessor::enableSyncForVault(vaultUuid, teamId, name, syncInfo);
        } catch (const std::exception& e) {
            logDebug("Ovelin::CloudCommandProcessor::enableSyncForVault",
                     "sync not started for the restored vault " + vaultUuid + " : " + e.what());
        }
    };
    RestoreController::install(std::move(hooks));
}

} // namespace Ovelin
