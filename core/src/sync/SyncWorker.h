#pragma once

#include "commands/ThreadWorker.h"
#include "security/SecureMemory.h"
#include "sync/CloudWorker.h"
#include "sync/SyncHandlers.h"
#include "sync/SyncObservable.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class Vault;

// Keeps one vault, named by (vault uuid, team id), in step with its copy on a
// storage backend. A round runs on the GUI thread except the merge, which
// runs as a background task on two copies in the vault's sync folder: the
// live vault is only copied and, when the cloud brought changes, has its
// database swapped for the merged one in one step.
//
// A scheduling request during a round never starts a second round: it asks the
// running round to stop at its next check, which re-arms the timer with what
// remains of the requested delay.
class SyncWorker : public ThreadWorker,
                   public ISyncLatestHandler,
                   public ISyncUploadHandler,
                   public Observable {
public:
    enum State : int {
        Idle = 0,
        Started = 1,
        CloudEmpty = 2,
        FetchingLatest = 3,
        OverwritingCloud = 6,
        UploadingAttachments = 7,
        Uploaded = 8,
        Merging = 9,
        VaultsDiffer = 11,
        Aborted = 14,
        Failed = 15,
        Finishing = 16,
        ClearingCloud = 17,
    };
    // Parks a worker that is being removed: cancels its timer and asks a
    // running round to stop.
    static constexpr std::int32_t kParkSeconds = 2147483647;
    static constexpr std::int32_t kDefaultSeconds = 600;
    static constexpr std::int32_t kFastSeconds = 15;
    static constexpr std::uint64_t kAllTablesDirty = 0x819FE;
    static constexpr std::uint64_t kPasswordChangedBit = 0x200;

    // Throws std::runtime_error when the sync information names no usable
    // backend; arms no timer.
    SyncWorker(std::string vaultUuid, std::string teamId, std::string vaultName,
               const nlohmann::json& syncInfo);
    ~SyncWorker() override;

    // -1 asks for the default period.
    void scheduleSync(std::int32_t seconds);
    nlohmann::json getSyncStatus();
    std::uint64_t lastSyncDoneTime();
    bool clearCloudData();
    bool startMerge();
    bool overwriteCloudWithLocal();
    bool resumeSyncFromCopyLocalToCloud();

    // The cloud copy in the sync folder, opened; the int is the open result.
    std::pair<std::shared_ptr<Vault>, int> openSyncCopyWithDerivedKey(const std::string& derivedKeyHex);
    std::pair<std::shared_ptr<Vault>, int> openSyncCopyWithPassword(const secure_string& password,
                                                                    const SecureMemory::ByteArray* keyFile);
    // Whether the cloud copy carries the newer master password.
    static bool isCloudPasswordLatest(const Vault& local, const Vault& cloud);

    int getState() const { return state.load(); }
    bool isForceMerge() const { return forceMerge.load(); }
    void setForceMerge(bool value) { forceMerge.store(value); }
    void setRemoved(bool value) { removed = value; }
    int cloudType() const { return cloudWorker->cloudType(); }
    CloudWorker& getCloudWorker() { return *cloudWorker; }
    const std::string& getVaultUuid() const { return vaultUuid; }
    const std::string& getTeamId() const { return teamId; }
    const nlohmann::json& getLastSyncResult() const { return lastSyncResult; }

    // ISyncLatestHandler, ISyncUploadHandler: called by the cloud worker.
    void handleLatestFileNotFound() override;
    void handleLatestFailed(const nlohmann::json& error) override;
    void handleLatestDone(const nlohmann::json& result) override;
    void handleVaultPermission(const nlohmann::json& permission) override;
    void handleUploadFailed(const nlohmann::json& error) override;
    void handleUploadDone(const nlohmann::json& response) override;

private:
    static bool isIdleState(int value);
    std::shared_ptr<Vault> liveVault() const;
    std::string syncFolder();
    std::string cloudName() const;

    void onSyncTimer(const std::string& data);
    bool requestAbort(std::int32_t seconds);
    bool abortIfRequired();

    // The merge step (pool thread) and its completion.
    std::string realSync();
    void handleRealSyncResult(const std::string& text);
    std::pair<std::shared_ptr<Vault>, int> openSyncCopyVault(Vault& workingCopy);
    std::pair<bool, int> applyLocalPasswordToCloudCopy(Vault& workingCopy, Vault& cloudCopy);
    std::pair<bool, int> upgradeCloudCopyKdf(Vault& workingCopy, Vault& cloudCopy);
    static bool vaultsBelongTogether(Vault& workingCopy, Vault& cloudCopy, std::uint64_t lastDoneTime);
    nlohmann::json mergeTwoVaults(const std::shared_ptr<Vault>& workingCopy,
                                  const std::shared_ptr<Vault>& cloudCopy, int type,
                                  const std::string& folder, bool compact);
    std::shared_ptr<Vault> makeCloudCopy();
    int errorNumber(int code) const;

    void onLocalDatabaseReplaced(Vault& vault, const nlohmann::json& result);
    void uploadMergedVault(const std::vector<std::string>& attachments);
    void uploadPreparedCloudCopy(Vault& vault);
    // Copies the working copy's database and the vault's meta file over the
    // cloud copy's two files; false when either copy fails.
    bool placeLocalCopyAsCloudCopy(Vault& vault);
    void finishSync(int changes);

    void emitSyncNotification(const std::string& name, const nlohmann::json& data);
    void emitSyncStarted();
    void emitSyncAborted();
    void emitSyncCloudEmpty();
    void emitSyncDone(std::uint64_t attemptTime, std::uint64_t doneTime);
    void emitSyncError(const nlohmann::json& error);
    void emitSyncErrorWithCode(int code);
    // After a good round of a Google Workspace team's primary vault: alerts
    // when a private copy of it still syncs into the user's app-data space.
    void checkPrivateVaultCopy();
    std::string checkAppDataVaultCopy(std::string unused);
    void handleAppDataVaultCheck(const std::string& text);
    // The error record is read by status requests from other threads.
    void setErrorInfo(nlohmann::json info);
    nlohmann::json errorInfo() const;

    nlohmann::json lastSyncResult;
    std::string timerKey;
    std::string vaultUuid;
    std::string teamId;
    std::string vaultName;
    nlohmann::json syncErrorInfo;
    std::atomic<int> state{Idle};
    std::uint64_t abortRequestedAt = 0;
    std::int32_t abortDelay = 0;
    bool abortRequested = false;
    std::atomic<bool> forceMerge{false};
    bool removed = false;
    std::unique_ptr<CloudWorker> cloudWorker;
    // Scheduling requests come from any thread through the controller; they
    // and the round's abort checks share the timer key and the abort fields.
    mutable std::recursive_mutex scheduleMutex;
    mutable std::mutex errorInfoMutex;
};

} // namespace Ovelin
