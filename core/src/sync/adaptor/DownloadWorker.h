#pragma once

#include "commands/ThreadWorker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class CloudMetaDb;
class IRemoteAdaptor;

// One attachment to fetch: a row of the `download` queue.
struct AttachmentDownloadMeta {
    std::string uuid;
    std::string srcPath;
    std::string destinationPath;
};

// Fetches files of a vault's cloud storage in the background: the persistent
// attachment queue in table `download` of the vault's metadata store, one file
// after the other, and one-off downloads and metadata queries for the owner.
// Every transfer runs on a pool task through the owner's adaptor, which is
// read at each use; completions arrive through the task registry. The public
// operations and the completions belong to one thread (the GUI thread).
//
// An attachment is written to its destination + ".copy" and moved into place
// only after a good download. Not-found answers (400, 404, 409, and 405 from
// Box) mark the row -1 for a later batch; any other failure stops the queue for
// the life of the worker and is handed to the done callback.
class DownloadWorker : public ThreadWorker {
public:
    using Callback = std::function<void(const std::string&)>;

    // Creates (and upgrades) table `download` and resumes its pending rows at once.
    DownloadWorker(CloudMetaDb* store, std::unique_ptr<IRemoteAdaptor>* adaptor);
    ~DownloadWorker() override;

    // Queues the entries (those with an empty uuid are skipped; a known uuid
    // is queued afresh), replaces both callbacks and starts when idle. The
    // progress callback receives {"pending": N} as each download starts, the
    // done callback the last result when the queue ends.
    void addNewDownload(const std::vector<AttachmentDownloadMeta>& list, Callback progress, Callback done);
    // One-off transfers; the callback receives the adaptor's result unchanged.
    void downloadFile(const std::string& source, const std::string& destination, Callback callback);
    void fetchFileMeta(const std::string& remotePath, Callback callback);
    // 1 downloaded, 0 pending or unknown, -1 not found. A pending or not-found
    // row is moved to the front of the queue, which starts when idle.
    int checkStatusOfAttachmentDownload(const std::string& uuid);

    bool isRunning() const { return m_running; }

private:
    void processDownloadQueue(const std::string& lastResult);
    std::vector<AttachmentDownloadMeta> getPendingDownloads();
    void handleAttachmentDownloaded(const std::string& result);
    bool downloadAttachmentDone(const std::string& uuid);
    bool downloadAttachmentNotFound(const std::string& uuid);
    void upgradeTableIfRequired();
    void stopQueue(const std::string& result);

    std::string runAttachmentDownload(AttachmentDownloadMeta meta);
    std::string runDownload(std::string source, std::string destination);
    std::string runGetFileMeta(std::string path);

    Callback m_doneCallback;
    Callback m_progressCallback;
    CloudMetaDb* m_store;
    std::unique_ptr<IRemoteAdaptor>* m_adaptor;
    bool m_running = false;
    std::uint64_t m_batchStart = 0;
};

} // namespace Ovelin
