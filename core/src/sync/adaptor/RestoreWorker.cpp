#include "sync/adaptor/RestoreWorker.h"

#include "hub/SharingSyncWorker.h"
#include "security/AccountStatus.h"
#include "sync/RestoreController.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/DownloadWorker.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "utils/FileUtils.h"
#include "vault/VaultHelper.h"

#include <exception>

namespace Ovelin {

namespace {

using AdaptorSupport::logDebug;

constexpr const char* kDownloaded = "restore_db_downloaded";
constexpr const char* kDownloadFailed = "restore_db_download_fail";

nlohmann::json objectMember(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return nlohmann::json::object();
    auto found = value.find(key);
    return found != value.end() && found->is_object() ? *found : nlohmann::json::object();
}

int intMember(const nlohmann::json& value, const char* key, int fallback) {
    if (!value.is_object())
        return fallback;
    auto found = value.find(key);
    return found != value.end() && found->is_number() ? found->get<int>() : fallback;
}

std::string textMember(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return {};
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool hasErrorCode(const nlohmann::json& value) {
    return value.is_object() && value.contains("error_code");
}

std::string cloudNameFor(const std::unique_ptr<IRemoteAdaptor>& adaptor) {
    return getCloudNameForRemoteID(adaptor->remoteID);
}

} // namespace

RestoreWorker::RestoreWorker(const RestoreRequest& source)
    : request(source), adaptor(SyncUtils::createRemote(request.sync_info, request.enable_error_details)),
      handler(request.restore_path + "restore/", cloudNameFor(adaptor)),
      metaDb(std::make_unique<CloudMetaDb>(handler.getFolder() + "syncmeta.db")),
      downloadWorker(std::make_unique<DownloadWorker>(metaDb.get(), &adaptor)) {}

RestoreWorker::~RestoreWorker() {
    logDebug("Ovelin::RestoreWorker::~RestoreWorker", request.id);
    // No completion may reach the worker once it is going; the download worker
    // waits for its transfer while the store and the adaptor still exist.
    stopTasks();
    downloadWorker.reset();
    metaDb.reset();
}

void RestoreWorker::fetchFileMetaData() {
    runAsync(
        &RestoreWorker::getFileMetaData, [this](const std::string& text) { handleFileMetaData(text); },
        std::string(kSyncFileRemotePath));
}

std::string RestoreWorker::getFileMetaData(std::string) {
    // A task that throws would deliver nothing and leave the restore hanging:
    // its failure is reported like any other failed query.
    try {
        return adaptor->getFileMeta(kSyncFileRemotePath);
    } catch (const std::exception& e) {
        return AdaptorSupport::taskFailure(e.what());
    }
}

void RestoreWorker::handleFileMetaData(const std::string& text) {
    logDebug("Ovelin::RestoreWorker::handleFileMetaData", text);
    const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (hasErrorCode(result)) {
        handleErrorInFileMetaData(result);
        return;
    }
    downloadWorker->downloadFile(kSyncFileRemotePath, handler.syncFilePath(),
                                 [this](const std::string& answer) { handleFileDownload(answer); });
}

void RestoreWorker::handleErrorInFileMetaData(const nlohmann::json& error) {
    const int code = intMember(error, "error_code", 0);
    const int cloudId = intMember(request.sync_info, "cloud_id", 0);
    const int syncType = intMember(objectMember(request.sync_info, "shared_vault_info"), "sync_type", 0);
    // A team vault missing from the shared drive may still live in the
    // user's own app-data space, from before the team moved its storage.
    const bool inAppData = code == 404 && isTeamRemoteID(cloudId) && syncType == 0 && isVaultInAppDataSpace();
    nlohmann::json copy = error;
    copy["is_vault_exists_in_app_data_folder"] = inAppData;
    copy["vault_cloud_space"] = VaultHelper::cloudKindForLocation(cloudId, syncType);
    logDebug("Ovelin::RestoreWorker::handleErrorInFileMetaData", copy.dump());
    tellMounter(code);
    report(kDownloadFailed, copy);
}

bool RestoreWorker::isVaultInAppDataSpace() {
    const auto access = request.sync_info.find("has_appdata_access");
    if (access == request.sync_info.end() || !access->is_boolean() || !access->get<bool>())
        return false;
    if (AccountStatus::useAppConfigurationDataForPrimaryVault())
        return false;
    const auto connected = RestoreController::hooks().isTeamCloudConnected;
    if (connected && connected())
        return false;
    const nlohmann::json answer =
        nlohmann::json::parse(adaptor->checkIfVaultExistsInAppDataSpace(kSyncFileRemotePath), nullptr, false);
    const auto found = answer.is_object() ? answer.find("is_vault_exists_in_app_data_folder") : answer.end();
    return answer.is_object() && found != answer.end() && found->is_boolean() && found->get<bool>();
}

void RestoreWorker::handleFileDownload(const std::string& text) {
    logDebug("RestoreWorker", "Ovelin::RestoreWorker::handleFileDownload Result: " + text);
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    const bool isJson = !parsed.is_discarded() && parsed.is_object();
    nlohmann::json result = isJson ? parsed : nlohmann::json::object();
    const int downloadSpace = cloudSpace(false);
    result["vault_cloud_space"] = downloadSpace;
    // A download that names no revision did not bring a sync file either.
    const bool hasRevision = isJson && parsed.contains("revision") && parsed["revision"].is_string();
    if (!isJson || hasErrorCode(parsed) || !hasRevision) {
        logDebug("Ovelin::RestoreWorker::handleFileDownload", "sync file download failed");
        logRestoreFailed();
        tellMounter(intMember(parsed, "error_code", -1));
        report(kDownloadFailed, result);
        return;
    }
    const std::string revision = parsed["revision"].get<std::string>();
    metaDb->setStringForKey("revision", revision);
    logDebug("Ovelin::RestoreWorker::handleFileDownload", "Saving revision to db " + revision);

    if (!handler.split()) {
        result["error_code"] = -993;
        result["success"] = false;
    } else if (handler.copyForRestore(request.restore_path)) {
        fetchKeysAndValidateVault(result);
        return;
    }
    logRestoreFailed();
    tellMounter(0);
    result["vault_cloud_space"] = downloadSpace;
    report(kDownloadFailed, result);
}

void RestoreWorker::fetchKeysAndValidateVault(const nlohmann::json& downloadResult) {
    nlohmann::json meta = FileUtils::readJSONFromFilePath(handler.dbAndMetaFilePaths().second);
    if (!meta.is_object() || meta.empty()) {
        logRestoreFailed();
        tellMounter(0);
        report(kDownloadFailed, {{"success", false}});
        return;
    }
    meta["vault_cloud_space"] = cloudSpace(true);
    nlohmann::json result = {{"vault_meta_json", meta},
                             {"vault_permission", objectMember(downloadResult, "vault_permission")},
                             {"success", true},
                             {"restore_path", request.restore_path},
                             {"path", textMember(downloadResult, "path")}};
    const std::string metaUuid = textMember(meta, "vault_uuid");
    RestoreController& controller = RestoreController::instance();
    if (controller.checkIfAlreadyExist(metaUuid, adaptor->remoteID, request.team_id)) {
        result["success"] = false;
        result["error_code"] = -966;
        if (request.download_type == RestoreRequest::HubMount)
            controller.updateExistingHubVault(request.vault_uuid, request.team_id);
        tellMounter(-966);
        report(kDownloaded, result);
        return;
    }
    // A team's primary vault, and a vault the user asked for in a business
    // team, are finished by the user interface. The vaults the core restores
    // on its own (registry and hub mounts) go on even in a business team:
    // that is where they live.
    if (metaUuid == "team-primary" ||
        (request.team_id != "local" && request.download_type == RestoreRequest::UserRequested)) {
        report(kDownloaded, result);
        return;
    }
    if (!AccountStatus::isHubVaultSharingEnabled() &&
        request.download_type == RestoreRequest::UserRequested) {
        report(kDownloaded, result);
        return;
    }
    if (request.download_type == RestoreRequest::AutoRestore ||
        request.download_type == RestoreRequest::HubMount) {
        handOver(result);
        return;
    }
    nlohmann::json keyRequest = result;
    keyRequest["team_id"] = request.team_id;
    keyRequest["cloud_meta_info"] = request.cloud_meta_info;
    runAsync(
        &RestoreWorker::fetchVaultKeys, [this](const std::string& text) { handleVaultKeysFetched(text); },
        keyRequest.dump());
}

std::string RestoreWorker::fetchVaultKeys(std::string requestText) {
    nlohmann::json parsed = nlohmann::json::parse(requestText, nullptr, false);
    if (!parsed.is_object())
        parsed = nlohmann::json::object();
    bool fetched = false;
    try {
        const nlohmann::json vaultMeta = objectMember(parsed, "vault_meta_json");
        const std::string vaultUuid = textMember(vaultMeta, "vault_uuid");
        const std::string vaultName = textMember(vaultMeta, "vault_name");
        const nlohmann::json cloudMeta = objectMember(parsed, "cloud_meta_info");
        nlohmann::json location =
            VaultHelper::getVaultLocationInfo(VaultHelper::prepareSecondaryVaultMeta(cloudMeta, vaultName));
        if (!location.is_object())
            location = nlohmann::json::object();
        location["creator_email"] = textMember(vaultMeta, "creator_email");
        location["vault_name"] = vaultName;
        location["cloud_meta_info"] = cloudMeta;
        location["vault_meta_json"] = vaultMeta;
        fetched = RestoreController::instance().fetchVaultKeysFromHub(
            vaultUuid, textMember(parsed, "team_id"), location);
    } catch (const std::exception& e) {
        logDebug("Ovelin::RestoreWorker::fetchVaultKeys", e.what());
    }
    parsed["key_fetched"] = fetched;
    return parsed.dump();
}

void RestoreWorker::handleVaultKeysFetched(const std::string& text) {
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object())
        parsed = nlohmann::json::object();
    const auto fetched = parsed.find("key_fetched");
    const bool keyFetched = fetched != parsed.end() && fetched->is_boolean() && fetched->get<bool>();
    if (keyFetched || request.download_type != RestoreRequest::UserRequested) {
        handOver(parsed);
        return;
    }
    report(kDownloaded, parsed);
}

void RestoreWorker::tellMounter(int code) {
    if (request.is_automounting)
        SharingSyncWorker::instance().vaultMounter().handleResult(request.team_id, request.vault_uuid, false,
                                                                  code);
}

void RestoreWorker::logRestoreFailed() {
    RestoreController::instance().reportRestoreFailure(
        request.team_id, request.vault_uuid, SyncHelper::isBusinessCloud(adaptor->remoteID), "", "");
}

void RestoreWorker::report(const std::string& name, const nlohmann::json& result) {
    // The controller destroys this worker from inside the call: only copies
    // are handed over, and nothing of the worker is touched afterwards.
    const RestoreRequest copy = request;
    RestoreController::instance().notifyRestoreStatus(name, copy, result);
}

void RestoreWorker::handOver(const nlohmann::json& result) {
    const RestoreRequest copy = request;
    RestoreController& controller = RestoreController::instance();
    try {
        controller.completeRestore(result, copy);
    } catch (const std::exception& e) {
        // Data that cannot be restored ends the restore like a failed one.
        logDebug("Ovelin::RestoreWorker::handOver", e.what());
        controller.removePendingAutoRestore(copy.vault_uuid, copy.team_id);
    }
    // The vault now lives in its team's folder, or was not taken at all.
    controller.removeRestoreWorker(copy, true);
}

int RestoreWorker::cloudSpace(bool fromSharedInfo) const {
    const int cloudId = intMember(request.sync_info, "cloud_id", 0);
    const int syncType = fromSharedInfo
                             ? intMember(objectMember(request.sync_info, "shared_vault_info"), "sync_type", 0)
                             : intMember(request.sync_info, "sync_type", 0);
    return VaultHelper::cloudKindForLocation(cloudId, syncType);
}

} // namespace Ovelin
