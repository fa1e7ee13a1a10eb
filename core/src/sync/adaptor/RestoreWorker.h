#pragma once

#include "commands/ThreadWorker.h"
#include "sync/OvelinDBFileHandler.h"
#include "sync/RestoreRequest.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

class CloudMetaDb;
class DownloadWorker;
class IRemoteAdaptor;

// Brings one vault from its cloud storage to the local disk: asks the backend
// for the metadata of the sync file, downloads it into a folder of its own
// inside the restore path, splits it, copies the vault's two files to the
// restore path and then reports the download, hands the vault to the restore
// controller, or first fetches the vault's keys from the organisation hub.
//
// Every path ends in exactly one report to the controller or one hand-over,
// and the controller destroys the worker from inside that call: nothing of the
// worker is touched afterwards. Only the metadata query and the key fetch run
// on pool threads; every completion arrives on the thread the task registry
// delivers to.
class RestoreWorker : public ThreadWorker {
public:
    static constexpr const char* kSyncFileRemotePath = "/vault.ovelindbsync";

    // Throws what SyncUtils::createRemote throws (no "cloud_id", missing
    // credentials, an unsupported backend) and the metadata store's errors.
    explicit RestoreWorker(const RestoreRequest& request);
    ~RestoreWorker() override;

    // Starts the restore.
    void fetchFileMetaData();

    const RestoreRequest& getRequest() const { return request; }
    OvelinDBFileHandler& fileHandler() { return handler; }

private:
    std::string getFileMetaData(std::string unused);
    void handleFileMetaData(const std::string& text);
    void handleErrorInFileMetaData(const nlohmann::json& error);
    bool isVaultInAppDataSpace();
    void handleFileDownload(const std::string& text);
    void fetchKeysAndValidateVault(const nlohmann::json& downloadResult);
    std::string fetchVaultKeys(std::string requestText);
    void handleVaultKeysFetched(const std::string& text);

    void tellMounter(int code);
    void logRestoreFailed();
    void report(const std::string& name, const nlohmann::json& result);
    void handOver(const nlohmann::json& result);
    int cloudSpace(bool fromSharedInfo) const;

    RestoreRequest request;
    std::unique_ptr<IRemoteAdaptor> adaptor;
    OvelinDBFileHandler handler;
    std::unique_ptr<CloudMetaDb> metaDb;
    std::unique_ptr<DownloadWorker> downloadWorker;
};

} // namespace Ovelin
