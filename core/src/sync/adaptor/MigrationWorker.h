#pragma once

#include "commands/ThreadWorker.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class CloudMetaDb;
class IRemoteAdaptor;

// Moves a vault's attachment files out of the storage's app-data space into
// the vault's regular location: each attachment this device does not hold is
// downloaded into the vault folder and uploaded under the same name. The work
// list is table appdata_att_migration of the vault's syncmeta.db, so an
// interrupted migration goes on at the next start.
//
// One transfer at a time: every pending download, then every pending upload.
// Rows are never deleted and their statuses only go from 0 to 1. The public
// operations and the completions belong to one thread (the GUI thread).
class MigrationWorker : public ThreadWorker {
public:
    struct MigrationRow {
        std::string uuid;
        std::string src_path;
        std::string dest_path;
        bool downloaded = false;
        bool uploaded = false;
    };

    // The store and the adaptor belong to the vault's cloud worker; the
    // adaptor is read through the pointer at each use. Creates the table.
    MigrationWorker(CloudMetaDb* metaDb, std::unique_ptr<IRemoteAdaptor>* remote, std::string vaultFolder);
    ~MigrationWorker() override;

    // Queues the attachments whose file is missing or empty locally; a uuid
    // already queued keeps its row.
    void addAttachmentsToMigrate(const std::vector<std::string>& uuids);
    // Starts the chain unless one is running.
    void startMigration();

    bool isDownloading() const { return downloading; }
    bool isUploading() const { return uploading; }
    std::vector<MigrationRow> pendingDownloads();
    std::vector<MigrationRow> pendingUploads();

private:
    void downloadNext();
    void uploadNext();
    std::string downloadAttachment(std::string uuid, std::string srcPath, std::string destPath);
    std::string uploadAttachment(std::string uuid, std::string srcPath, std::string destPath);
    void handleAttachmentDownloaded(const std::string& result);
    void handleAttachmentUploaded(const std::string& result);
    void downloadAttachmentDone(const std::string& uuid);
    void uploadAttachmentDone(const std::string& uuid);
    std::vector<MigrationRow> readRows(bool forDownload);

    CloudMetaDb* metaDb;
    std::unique_ptr<IRemoteAdaptor>* remote;
    std::string vaultFolder;
    bool downloading = false;
    bool uploading = false;
};

} // namespace Ovelin
