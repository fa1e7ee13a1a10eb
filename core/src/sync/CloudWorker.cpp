#include "sync/CloudWorker.h"

#include "commands/NotificationManager.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "sync/SyncHandlers.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/DownloadWorker.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/MigrationWorker.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/adaptor/UploadWorker.h"
#include "utils/FileUtils.h"

#include <stdexcept>

namespace Ovelin {

namespace {

constexpr int kStageLatestMeta = 4;
constexpr int kStageDownload = 7;
constexpr int kStageUpload = 8;

int remoteIdOf(const nlohmann::json& syncInfo) {
    if (!syncInfo.is_object() || !syncInfo.contains("cloud_id"))
        throw std::runtime_error("cloud_id not found in sync data");
    const nlohmann::json& id = syncInfo["cloud_id"];
    if (!id.is_number())
        throw std::runtime_error("cloud_id is not a number");
    return id.get<int>();
}

std::string syncFolderOf(const std::string& vaultUuid, const std::string& teamId) {
    std::string folder = Config::instance().getSyncFolderPath(vaultUuid, teamId);
    if (folder.empty())
        throw std::runtime_error("the vault's sync folder cannot be prepared");
    return folder;
}

// The parsed result, or nothing when the text is not JSON.
bool parse(const std::string& text, nlohmann::json& out) {
    out = nlohmann::json::parse(text, nullptr, false);
    return !out.is_discarded();
}

int errorCodeOf(const nlohmann::json& result) {
    const auto found = result.find("error_code");
    return found != result.end() && found->is_number() ? found->get<int>() : 0;
}

bool isNotFound(int code) {
    return code == 404 || code == 409;
}

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

CloudWorker::CloudWorker(ISyncLatestHandler& latestHandler, ISyncUploadHandler& uploadHandler,
                         std::string uuid, std::string team, const nlohmann::json& syncInfo)
    : vaultFolder(Config::instance().getVaultFolder(uuid, team)),
      handler(syncFolderOf(uuid, team), getCloudNameForRemoteID(remoteIdOf(syncInfo))),
      vaultUuid(std::move(uuid)), teamId(std::move(team)), latest(latestHandler), upload(uploadHandler),
      adaptor(SyncUtils::createRemote(syncInfo, false)),
      meta(std::make_unique<CloudMetaDb>(handler.getFolder() + "syncmeta.db")),
      uploadWorker(std::make_unique<UploadWorker>(meta.get(), &adaptor)),
      downloadWorker(std::make_unique<DownloadWorker>(meta.get(), &adaptor)),
      migrationWorker(std::make_unique<MigrationWorker>(meta.get(), &adaptor, vaultFolder)) {}

CloudWorker::~CloudWorker() {
    // The transfer workers drop their completions and wait for their tasks
    // while the store and the adaptor still exist.
    migrationWorker.reset();
    downloadWorker.reset();
    uploadWorker.reset();
    stopTasks();
}

int CloudWorker::cloudType() const {
    return adaptor ? adaptor->remoteID : RemoteID::CloudGeneric;
}

void CloudWorker::setDirty(bool value) {
    dirty.store(value);
    meta->setIntForKey("sync_vault_dirty", value ? 1 : 0);
}

void CloudWorker::commitDownloadedRevision() {
    meta->setStringForKey("revision", meta->getStringForKey("download_revision", ""));
}

bool CloudWorker::updateAuthFromSyncInfo(const nlohmann::json& syncInfo) {
    const std::optional<AuthID> id = authManager().getAuthIDFromUserInfo(JsonUtils::toSecureJson(syncInfo));
    return id.has_value();
}

bool CloudWorker::updateUrlFromSyncInfo(const nlohmann::json& syncInfo) {
    if (!adaptor)
        return false;
    adaptor->updateUrlFromSyncInfo(syncInfo);
    return true;
}

std::string CloudWorker::attachmentLocalPath(const std::string& uuid) const {
    return vaultFolder + uuid + ".ovelinattach";
}

std::string CloudWorker::attachmentRemotePath(const std::string& uuid) {
    return "/" + uuid + ".ovelinattach";
}

nlohmann::json CloudWorker::withErrorNumber(nlohmann::json error, int stage) const {
    error["sync_error_code_new"] = SyncHelper::composeErrorCode(cloudType(), stage, errorCodeOf(error));
    return error;
}

void CloudWorker::addAttachmentsToMigrate(const std::vector<std::string>& uuids) {
    migrationWorker->addAttachmentsToMigrate(uuids);
}

void CloudWorker::startMigration() {
    migrationWorker->startMigration();
}

int CloudWorker::checkStatusOfAttachmentDownload(const std::string& uuid) {
    return downloadWorker->checkStatusOfAttachmentDownload(uuid);
}

// ---------------------------------------------------------------------------
// starts

void CloudWorker::fetchLatest() {
    downloadWorker->fetchFileMeta(kSyncFileRemotePath,
                                  [this](const std::string& text) { handleLatestMeta(text); });
}

void CloudWorker::uploadSyncFile() {
    if (!handler.join()) {
        upload.handleUploadFailed(nlohmann::json{{"error_code", -994}});
        return;
    }
    uploadWorker->uploadFile(handler.uploadFilePath(), kSyncFileRemotePath,
                             [this](const std::string& text) { handleSyncFileUploaded(text); });
}

void CloudWorker::uploadAttachments(const std::vector<std::string>& uuids) {
    std::vector<AttachmentUploadMeta> list;
    for (const std::string& uuid : uuids)
        list.push_back({uuid, attachmentLocalPath(uuid), attachmentRemotePath(uuid)});
    uploadWorker->addNewUpload(list, [this](const std::string& text) { handleAttachmentsUploaded(text); });
}

void CloudWorker::downloadAttachments(const std::vector<std::string>& uuids) {
    std::vector<AttachmentDownloadMeta> list;
    for (const std::string& uuid : uuids)
        list.push_back({uuid, attachmentRemotePath(uuid), attachmentLocalPath(uuid)});
    downloadWorker->addNewDownload(
        list,
        [this](const std::string& progress) {
            NotificationManager::instance().notify("download_att_progress", "cloud", progress, vaultUuid,
                                                   teamId);
        },
        [this](const std::string& text) { handleAttachmentsDownloaded(text); });
}

// ---------------------------------------------------------------------------
// completions (delivered by the task registry)

void CloudWorker::handleLatestMeta(const std::string& text) {
    nlohmann::json result;
    if (!parse(text, result)) {
        latest.handleLatestFailed(nlohmann::json::object());
        return;
    }
    if (result.is_object() && result.contains("error_code")) {
        const int code = errorCodeOf(result);
        if (isNotFound(code))
            latest.handleLatestFileNotFound();
        else
            latest.handleLatestFailed(withErrorNumber(std::move(result), kStageLatestMeta));
        return;
    }
    const nlohmann::json permission = result.is_object()
                                          ? result.value("vault_permission", nlohmann::json::object())
                                          : nlohmann::json::object();
    latest.handleVaultPermission(permission);

    const std::string cloudRevision =
        result.is_object() && result.contains("revision") && result["revision"].is_string()
            ? result["revision"].get<std::string>()
            : std::string();
    const std::string revision = meta->getStringForKey("revision", "");
    const std::string downloaded = meta->getStringForKey("download_revision", "");
    if (FileUtils::fileExists(handler.syncFilePath())) {
        if (cloudRevision == revision) {
            dirty.store(false);
            latest.handleLatestDone(result);
            return;
        }
        if (cloudRevision == downloaded) {
            dirty.store(true);
            latest.handleLatestDone(result);
            return;
        }
    }
    dirty.store(true);
    meta->setIntForKey("sync_vault_dirty", 1);
    downloadWorker->downloadFile(
        kSyncFileRemotePath, handler.syncFilePath(),
        [this](const std::string& downloadedText) { handleSyncFileDownloaded(downloadedText); });
}

void CloudWorker::handleSyncFileDownloaded(const std::string& text) {
    dirty.store(true);
    nlohmann::json result;
    if (!parse(text, result)) {
        latest.handleLatestFailed(nlohmann::json::object());
        return;
    }
    if (result.is_object() && result.contains("error_code") && !result["error_code"].is_null()) {
        const int code = errorCodeOf(result);
        if (isNotFound(code))
            latest.handleLatestFileNotFound();
        else
            latest.handleLatestFailed(withErrorNumber(std::move(result), kStageDownload));
        return;
    }
    const std::string revision =
        result.is_object() && result.contains("revision") && result["revision"].is_string()
            ? result["revision"].get<std::string>()
            : std::string();
    meta->setStringForKey("download_revision", revision);
    latest.handleLatestDone(result);
}

void CloudWorker::handleSyncFileUploaded(const std::string& text) {
    nlohmann::json result;
    if (!parse(text, result)) {
        upload.handleUploadFailed(nlohmann::json::object());
        return;
    }
    if (result.is_object() && result.contains("error_code") && !result["error_code"].is_null()) {
        upload.handleUploadFailed(withErrorNumber(std::move(result), kStageUpload));
        return;
    }
    // A success without a revision would make the next round download our
    // own upload again as if it were news; it is reported as a failure.
    if (!result.is_object() || !result.contains("revision") || !result["revision"].is_string()) {
        logDebug("Ovelin::CloudWorker::handleSyncFileUploaded", "upload result without a revision");
        upload.handleUploadFailed(withErrorNumber(nlohmann::json{{"error_code", -1}}, kStageUpload));
        return;
    }
    meta->setStringForKey("revision", result["revision"].get<std::string>());
    FileUtils::copyFile(handler.uploadFilePath(), handler.syncFilePath(), false, false);
    upload.handleUploadDone(result);
}

void CloudWorker::handleAttachmentsUploaded(const std::string& text) {
    if (text.empty()) {
        uploadSyncFile();
        return;
    }
    nlohmann::json result;
    if (!parse(text, result)) {
        upload.handleUploadFailed(nlohmann::json::object());
        return;
    }
    if (result.is_object() && result.contains("error_code") && !result["error_code"].is_null()) {
        upload.handleUploadFailed(withErrorNumber(std::move(result), kStageUpload));
        return;
    }
    uploadSyncFile();
}

void CloudWorker::handleAttachmentsDownloaded(const std::string&) {
    const nlohmann::json times{{"sync_last_attempt_time", meta->getIntForKey("sync_last_attempt_time", 0)},
                               {"sync_last_done_time", meta->getIntForKey("sync_last_done_time", 0)}};
    NotificationManager::instance().notify("download_att_downloaded", "cloud", times.dump(), vaultUuid,
                                           teamId);
}

} // namespace Ovelin
