#pragma once

#include "commands/ThreadWorker.h"
#include "sync/OvelinDBFileHandler.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class CloudMetaDb;
class DownloadWorker;
class MigrationWorker;
class IRemoteAdaptor;
class UploadWorker;
class ISyncLatestHandler;
class ISyncUploadHandler;

// The part of a vault's sync worker that talks to its storage backend: it owns
// the backend adaptor, the vault's sync bookkeeping (syncmeta.db), the sync
// file handler and the download and upload workers that run every transfer as
// a background task; it reports the results, on the thread the task registry
// delivers to, to the sync worker's two handler interfaces. Revisions are kept here: "revision" is the cloud
// state this vault matches, "download_revision" the one held in the local
// copy of the sync file.
class CloudWorker : public ThreadWorker {
public:
    static constexpr const char* kSyncFileRemotePath = "/vault.ovelindbsync";

    // Throws std::runtime_error when the sync information names no usable
    // backend ("cloud_id" missing or not a number, credentials missing), and
    // when the vault's sync folder cannot be prepared.
    CloudWorker(ISyncLatestHandler& latestHandler, ISyncUploadHandler& uploadHandler, std::string vaultUuid,
                std::string teamId, const nlohmann::json& syncInfo);
    ~CloudWorker() override;

    // The backend's remote ID; 1 without an adaptor.
    int cloudType() const;
    bool isDirty() const { return dirty.load(); }
    void setDirty(bool value);
    void commitDownloadedRevision();
    bool updateAuthFromSyncInfo(const nlohmann::json& syncInfo);
    bool updateUrlFromSyncInfo(const nlohmann::json& syncInfo);

    // Transfers; each returns at once and reports through the handlers.
    void fetchLatest();
    void uploadSyncFile();
    void uploadAttachments(const std::vector<std::string>& uuids);
    void downloadAttachments(const std::vector<std::string>& uuids);
    // Moves attachment files out of the storage's app-data space.
    void addAttachmentsToMigrate(const std::vector<std::string>& uuids);
    void startMigration();

    CloudMetaDb& metaDb() { return *meta; }
    OvelinDBFileHandler& fileHandler() { return handler; }
    IRemoteAdaptor* remote() const { return adaptor.get(); }
    const std::string& getVaultFolder() const { return vaultFolder; }
    std::string attachmentLocalPath(const std::string& uuid) const;
    static std::string attachmentRemotePath(const std::string& uuid);
    // The "completed" mark of the attachment's pending download; 0 when none.
    int checkStatusOfAttachmentDownload(const std::string& uuid);

private:
    void handleLatestMeta(const std::string& text);
    void handleSyncFileDownloaded(const std::string& text);
    void handleSyncFileUploaded(const std::string& text);
    void handleAttachmentsUploaded(const std::string& text);
    void handleAttachmentsDownloaded(const std::string& text);

    // Adds "sync_error_code_new" for an error of the given stage.
    nlohmann::json withErrorNumber(nlohmann::json error, int stage) const;

    std::string vaultFolder;
    OvelinDBFileHandler handler;
    std::string vaultUuid;
    std::string teamId;
    ISyncLatestHandler& latest;
    ISyncUploadHandler& upload;
    std::unique_ptr<IRemoteAdaptor> adaptor;
    std::unique_ptr<CloudMetaDb> meta;
    // Destroyed before the store and the adaptor they use.
    std::unique_ptr<UploadWorker> uploadWorker;
    std::unique_ptr<DownloadWorker> downloadWorker;
    std::unique_ptr<MigrationWorker> migrationWorker;
    std::atomic<bool> dirty{false};
};

} // namespace Ovelin
