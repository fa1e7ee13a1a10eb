#pragma once

#include "commands/ThreadWorker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class CloudMetaDb;
class IRemoteAdaptor;

// One attachment to send: a row of the `upload` queue.
struct AttachmentUploadMeta {
    std::string uuid;
    std::string srcPath;
    std::string destinationPath;
};

// Sends files to a vault's cloud storage in the background: the persistent
// attachment queue in table `upload` of the vault's metadata store, in the
// order the rows were added, and one-off uploads for the owner. Transfers run
// on pool tasks through the owner's adaptor, read at each use; completions
// arrive through the task registry on the owner's thread.
//
// A row whose local file is gone (-988) is marked done; any other failure stops
// the queue until the next addNewUpload, with the row still queued.
class UploadWorker : public ThreadWorker {
public:
    using Callback = std::function<void(const std::string&)>;

    // Creates table `upload`; starts nothing.
    UploadWorker(CloudMetaDb* store, std::unique_ptr<IRemoteAdaptor>* adaptor);
    ~UploadWorker() override;

    // Queues the entries (empty uuids skipped; a known uuid keeps its row, done
    // or not), replaces the callback and starts when idle. The callback
    // receives an empty text when the queue is done, or the failing result.
    void addNewUpload(const std::vector<AttachmentUploadMeta>& list, Callback callback);
    // One-off upload; the callback receives the adaptor's result unchanged.
    void uploadFile(const std::string& source, const std::string& destination, Callback callback);

    bool isRunning() const { return m_running; }

private:
    void processUploadQueue();
    std::vector<AttachmentUploadMeta> getPendingUploads();
    void handleAttachmentUploaded(const std::string& result);
    bool uploadAttachmentDone(const std::string& uuid);
    void stopQueue(const std::string& result);

    std::string runUpload(std::string uuid, std::string source, std::string destination);

    CloudMetaDb* m_store;
    std::unique_ptr<IRemoteAdaptor>* m_adaptor;
    bool m_running = false;
    Callback m_callback;
};

} // namespace Ovelin
