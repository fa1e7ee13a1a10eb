#include "sync/SyncWorker.h"

#include "commands/NotificationManager.h"
#include "commands/TaskRegistry.h"
#include "commands/TeamManager.h"
#include "events/EventManager.h"
#include "favicon/FaviconController.h"
#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/AuxServices.h"
#include "hub/SharingDataHandler.h"
#include "security/AccountStatus.h"
#include "items/ItemManager.h"
#include "sync/RestoreController.h"
#include "sync/SyncHelper.h"
#include "sync/Synchronizer.h"
#include "sync/adaptor/CloudMetaDb.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/TimerRegistry.h"
#include "vault/AttachmentManager.h"
#include "vault/IdentityManager.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultTypes.h"

#include <algorithm>
#include <cstdlib>

namespace Ovelin {

namespace {

constexpr int kStageMergeResult = 10;
constexpr std::int32_t kUpgradedIterations = 320000;

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool isEmptyRecord(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

std::vector<std::string> textList(const nlohmann::json& result, const char* key) {
    std::vector<std::string> list;
    if (!result.is_object() || !result.contains(key) || !result[key].is_array())
        return list;
    for (const auto& entry : result[key])
        if (entry.is_string())
            list.push_back(entry.get<std::string>());
    return list;
}

} // namespace

SyncWorker::SyncWorker(std::string uuid, std::string team, std::string name, const nlohmann::json& syncInfo)
    : vaultUuid(std::move(uuid)), teamId(std::move(team)), vaultName(std::move(name)),
      abortRequestedAt(currentTimeSeconds()) {
    removed = true;
    cloudWorker = std::make_unique<CloudWorker>(*this, *this, vaultUuid, teamId, syncInfo);
    removed = false;
    if (cloudType() == RemoteID::WlanServer)
        forceMerge.store(true);
}

SyncWorker::~SyncWorker() {
    // No completion of ours or of the transfers may arrive from here on; a
    // merge still running is waited for, as it uses the cloud worker.
    TaskRegistry::instance().removeTasksOfWorker(this);
    if (cloudWorker)
        TaskRegistry::instance().removeTasksOfWorker(cloudWorker.get());
    {
        std::lock_guard guard(scheduleMutex);
        TimerRegistry::instance().cancel(timerKey);
    }
    stopTasks();
    if (removed) {
        auto vault = liveVault();
        if (vault && vault->isOpen())
            vault->removeSyncCredentials();
    }
    cloudWorker.reset();
}

bool SyncWorker::isIdleState(int value) {
    switch (value) {
    case Idle:
    case CloudEmpty:
    case VaultsDiffer:
    case Aborted:
    case Failed:
    case Finishing:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<Vault> SyncWorker::liveVault() const {
    return TeamManager::instance().getVault(vaultUuid, teamId);
}

std::string SyncWorker::syncFolder() {
    return cloudWorker->fileHandler().getFolder();
}

std::string SyncWorker::cloudName() const {
    return cloudWorker->fileHandler().getBaseName();
}

int SyncWorker::errorNumber(int code) const {
    return SyncHelper::composeErrorCode(cloudType(), state.load(), code);
}

// ---------------------------------------------------------------------------
// scheduling

void SyncWorker::scheduleSync(std::int32_t seconds) {
    if (seconds == -1)
        seconds = Config::instance().isMobile() || cloudType() == RemoteID::WlanServer ? kFastSeconds
                                                                                       : kDefaultSeconds;
    logDebug("Ovelin::SyncWorker::scheduleSync",
             std::to_string(currentTimeSeconds()) + " : " + std::to_string(seconds));
    std::lock_guard guard(scheduleMutex);
    TimerRegistry::instance().cancel(timerKey);
    timerKey.clear();
    // Vaults that differ wait for the user's decision.
    if (state.load() == VaultsDiffer && !forceMerge.load())
        return;
    if (requestAbort(seconds))
        return;
    timerKey = TimerRegistry::instance().schedule([this](const std::string& data) { onSyncTimer(data); },
                                                  seconds, std::string());
}

bool SyncWorker::requestAbort(std::int32_t seconds) {
    std::lock_guard guard(scheduleMutex);
    const bool running = !isIdleState(state.load());
    logDebug("Ovelin::SyncWorker::requestAbort", "seconds:" + std::to_string(seconds) +
                                                     " timenow:" + std::to_string(currentTimeSeconds()) +
                                                     " : " + (running ? "1" : "0"));
    if (!running)
        return abortRequested;
    abortRequested = true;
    abortRequestedAt = currentTimeSeconds();
    abortDelay = seconds;
    return true;
}

bool SyncWorker::abortIfRequired() {
    if (appExitFlag().load()) {
        logDebug("Ovelin::SyncWorker::abortIfRequired", "sync aborted at application exit");
        {
            std::lock_guard guard(scheduleMutex);
            abortRequested = false;
        }
        emitSyncAborted();
        return true;
    }
    std::int64_t remaining = 0;
    {
        std::lock_guard guard(scheduleMutex);
        if (!abortRequested)
            return false;
        abortRequested = false;
        const std::uint64_t now = currentTimeSeconds();
        const std::uint64_t elapsed =
            now > abortRequestedAt ? now - abortRequestedAt : abortRequestedAt - now;
        remaining = std::max<std::int64_t>(0, static_cast<std::int64_t>(abortDelay) -
                                                  static_cast<std::int64_t>(elapsed));
    }
    logDebug("Ovelin::SyncWorker::abortIfRequired", "sync aborted");
    emitSyncAborted();
    scheduleSync(static_cast<std::int32_t>(remaining));
    return true;
}

void SyncWorker::onSyncTimer(const std::string&) {
    {
        std::lock_guard guard(scheduleMutex);
        timerKey.clear();
    }
    if (!isIdleState(state.load()))
        return;
    auto vault = liveVault();
    if (!vault || !vault->isOpen()) {
        state = Idle;
        scheduleSync(-1);
        return;
    }
    emitSyncStarted();
    state = FetchingLatest;
    cloudWorker->fetchLatest();
}

// ---------------------------------------------------------------------------
// status

std::uint64_t SyncWorker::lastSyncDoneTime() {
    return cloudWorker->metaDb().getIntForKey("sync_last_done_time", 0);
}

nlohmann::json SyncWorker::getSyncStatus() {
    const int current = state.load();
    nlohmann::json status;
    status["running"] = !isIdleState(current);
    status["isError"] = current == CloudEmpty || current == VaultsDiffer || current == Failed;
    status["sync_error_info"] = errorInfo();
    status["sync_last_done_time"] = cloudWorker->metaDb().getIntForKey("sync_last_done_time", 0);
    status["sync_last_attempt_time"] = cloudWorker->metaDb().getIntForKey("sync_last_attempt_time", 0);
    status["state"] = current;
    status["sync_enabled"] = cloudType();
    status["vault_cloud_space"] = 0;
    status["success"] = true;
    return status;
}

bool SyncWorker::clearCloudData() {
    {
        std::lock_guard guard(scheduleMutex);
        TimerRegistry::instance().cancel(timerKey);
        timerKey.clear();
    }
    state = ClearingCloud;
    IRemoteAdaptor* remote = cloudWorker->remote();
    return remote != nullptr && remote->clearAllDataFromAdaptor();
}

// ---------------------------------------------------------------------------
// latest step

void SyncWorker::handleLatestDone(const nlohmann::json&) {
    if (abortIfRequired() || state.load() != FetchingLatest)
        return;
    auto vault = liveVault();
    if (!vault) {
        emitSyncAborted();
        scheduleSync(-1);
        return;
    }
    logDebug("Ovelin::SyncWorker::handleLatestDone",
             std::to_string(vault->getDirtyMask()) + " clouddirty:" + (cloudWorker->isDirty() ? "1" : "0"));
    if (vault->getDirtyMask() == 1 && !cloudWorker->isDirty()) {
        finishSync(0);
        return;
    }
    if (!cloudWorker->fileHandler().split()) {
        logDebug("Ovelin::SyncWorker::handleLatestDone", " Error: 0");
        emitSyncErrorWithCode(-993);
        return;
    }
    state = Merging;
    runAsync(&SyncWorker::realSync, [this](const std::string& text) { handleRealSyncResult(text); });
}

void SyncWorker::handleLatestFileNotFound() {
    if (abortIfRequired())
        return;
    if (cloudWorker->metaDb().getStringForKey("revision", "").empty()) {
        // Never synchronised with this backend: the first upload.
        resumeSyncFromCopyLocalToCloud();
        return;
    }
    // The backend lost a file it held before. Nothing is uploaded on our own:
    // the user decides whether the local vault goes up again.
    emitSyncCloudEmpty();
}

void SyncWorker::handleLatestFailed(const nlohmann::json& error) {
    if (abortIfRequired())
        return;
    emitSyncError(error);
    if (cloudType() == RemoteID::WlanClient && error.is_object() && error.contains("sync_error_code_new") &&
        error["sync_error_code_new"].is_number_integer()) {
        const auto [type, code] = SyncHelper::decomposeErrorCode(error["sync_error_code_new"].get<int>());
        // The server refused our credentials: retrying cannot help.
        if (type == RemoteID::WlanClient && (code == 401 || code == 403))
            return;
    }
    scheduleSync(-1);
}

void SyncWorker::handleVaultPermission(const nlohmann::json&) {
    // Write permissions are reported only by the business team drives, whose
    // vaults are not synchronised by this build.
}

// ---------------------------------------------------------------------------
// merge step (pool thread)

std::shared_ptr<Vault> SyncWorker::makeCloudCopy() {
    VaultParams params(VaultIds::kSync, teamId);
    params.fileName = cloudName();
    params.folder = syncFolder();
    return std::make_shared<Vault>(params);
}

std::string SyncWorker::realSync() {
    static constexpr const char* kContext = "Ovelin::SyncWorker::realSync";
    nlohmann::json result = nlohmann::json::object();
    const std::string folder = syncFolder();
    auto live = liveVault();
    if (!live || !live->isOpen())
        return result.dump();

    bool copied = false;
    live->executeRead([&](sqlite3*) { copied = live->copyFilesTo(folder); });
    if (!copied) {
        result["sync_error_code_new"] = errorNumber(-997);
        return result.dump();
    }
    auto primary = TeamManager::instance().getPrimaryVault(teamId);
    if (!primary)
        primary = live;
    std::unique_ptr<SecureMemory::ByteArray> key =
        primary->vaultInfoStore() ? primary->vaultInfoStore()->getDerivedKeyForVault(vaultUuid) : nullptr;
    if (!key || !key->hasBytes()) {
        result["sync_error_code_new"] = errorNumber(-986);
        return result.dump();
    }

    VaultParams workingParams(vaultUuid, teamId);
    workingParams.fileName = live->getFileName();
    workingParams.folder = folder;
    auto working = std::make_shared<Vault>(workingParams);
    if (working->open(*key) != VaultOpenResult::Opened) {
        result["sync_error_code_new"] = errorNumber(-976);
        return result.dump();
    }
    if (working->checkIntegrity() != 2) {
        working->close();
        result["sync_error_code_new"] = errorNumber(-975);
        return result.dump();
    }

    auto [cloud, openError] = openSyncCopyVault(*working);
    auto closeBoth = [&]() {
        working->close();
        if (cloud)
            cloud->close();
    };
    result["local_meta"] = working->metaJson();
    result["cloud_meta"] = cloud ? cloud->metaJson() : nlohmann::json::object();
    result["cloud_password_latest"] = cloud ? isCloudPasswordLatest(*working, *cloud) : false;
    if (openError != 0) {
        result["sync_error_code_new"] = openError;
        closeBoth();
        return result.dump();
    }

    if ((working->getDirtyMask() & kPasswordChangedBit) != 0) {
        auto [ok, error] = applyLocalPasswordToCloudCopy(*working, *cloud);
        if (!ok) {
            result["sync_error_code_new"] = error;
            closeBoth();
            return result.dump();
        }
    } else {
        logDebug(kContext, "local vault password changed not found " +
                               std::to_string(working->getDirtyMask()) + "  :" +
                               std::to_string(live->getDirtyMask()));
    }

    bool merged = false;
    if (!forceMerge.load() &&
        !vaultsBelongTogether(*working, *cloud,
                              cloudWorker->metaDb().getIntForKey("sync_last_done_time", 0))) {
        result["sync_error_code_new"] = errorNumber(-991);
    } else {
        nlohmann::json mergeResult =
            mergeTwoVaults(working, cloud, cloudType(), live->getFolder(), live->isCompacted());
        for (auto& [name, value] : mergeResult.items())
            result[name] = value;
        result["last_modified_device"] = working->getLastModifiedDevice();
        result["last_modified_time"] = working->getLastModifiedTime();
        merged = true;
    }

    if (merged && cloud->isKDFUpgradeRequired()) {
        auto [ok, error] = upgradeCloudCopyKdf(*working, *cloud);
        if (!ok) {
            result["sync_error_code_new"] = error;
            closeBoth();
            return result.dump();
        }
    }
    closeBoth();
    return result.dump();
}

std::pair<std::shared_ptr<Vault>, int> SyncWorker::openSyncCopyVault(Vault& working) {
    static constexpr const char* kContext = "Ovelin::SyncWorker::openSyncCopyVault";
    auto savedKey = working.syncDerivedKey();
    auto cloud = makeCloudCopy();
    if (savedKey && savedKey->hasBytes() && cloud->open(*savedKey) == VaultOpenResult::Opened) {
        logDebug(kContext, "cloud vault has been opened with saved derived key");
        return {cloud, 0};
    }
    logDebug(kContext,
             "cloud vault couldnot be opened with saved derived key. Now trying with local mp and keyfile.");
    VaultInfoStore* store = working.vaultInfoStore();
    auto keyFile = store ? store->getKeyFileForVault(vaultUuid) : nullptr;
    auto password = store ? store->getMPForVault(vaultUuid) : nullptr;
    if (!password)
        return {cloud, errorNumber(-974)};
    const SecureMemory::ByteArray* keyFileBytes = keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr;
    auto [copy, unlock] = openSyncCopyWithPassword(*password, keyFileBytes);
    if (copy->isOpen()) {
        logDebug(kContext, "cloud has been opened with local password and keyfile");
        auto derived = VaultHelper::deriveVaultKey(*password, keyFileBytes, copy->getKdfIterations(),
                                                   copy->databaseFilePath());
        if (!derived || !derived->hasBytes())
            return {copy, errorNumber(-973)};
        if (!working.storeSyncCredentials(*password, *derived, keyFileBytes))
            return {copy, errorNumber(-972)};
        // The cloud copy is now known under a new saved key: upload it even
        // when no row changes.
        cloudWorker->setDirty(true);
    } else {
        logDebug(kContext, "cloud vault couldnot be opened with local mp and keyfile.");
    }
    switch (unlock) {
    case static_cast<int>(VaultOpenResult::Opened): {
        const int integrity = copy->checkIntegrity();
        if (integrity == 1)
            return {copy, errorNumber(-992)};
        return {copy, 0};
    }
    case static_cast<int>(VaultOpenResult::OpenFailed):
        return {copy, errorNumber(-989)};
    case static_cast<int>(VaultOpenResult::NewerVersion):
        return {copy, errorNumber(-999)};
    case static_cast<int>(VaultOpenResult::FileMissing):
        return {copy, errorNumber(-995)};
    case static_cast<int>(VaultOpenResult::OlderVersion):
        return {copy, errorNumber(-998)};
    default:
        // Anything else would leave a closed copy to merge with.
        return {copy, copy->isOpen() ? 0 : errorNumber(-998)};
    }
}

std::pair<std::shared_ptr<Vault>, int>
SyncWorker::openSyncCopyWithDerivedKey(const std::string& derivedKeyHex) {
    auto cloud = makeCloudCopy();
    auto key = SecureMemory::ByteArray::fromHex(derivedKeyHex.c_str(), derivedKeyHex.size(), true);
    if (!key || !key->hasBytes())
        return {cloud, static_cast<int>(VaultOpenResult::OpenFailed)};
    return {cloud, static_cast<int>(cloud->open(*key))};
}

std::pair<std::shared_ptr<Vault>, int>
SyncWorker::openSyncCopyWithPassword(const secure_string& password, const SecureMemory::ByteArray* keyFile) {
    auto cloud = makeCloudCopy();
    return {cloud, static_cast<int>(cloud->unlockWithPassword(password, keyFile, -1))};
}

std::pair<bool, int> SyncWorker::applyLocalPasswordToCloudCopy(Vault& working, Vault& cloud) {
    working.removeSyncCredentials();
    VaultInfoStore* store = working.vaultInfoStore();
    auto password = store ? store->getMPForVault(vaultUuid) : nullptr;
    if (!password)
        return {false, errorNumber(-974)};
    auto keyFile = store->getKeyFileForVault(vaultUuid);
    const SecureMemory::ByteArray* keyFileBytes = keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr;
    if (!cloud.changePassword(*password, std::string(), keyFileBytes, kUpgradedIterations, false))
        return {false, errorNumber(-973)};
    cloud.setLastPasswordChanged(working.getLastPasswordChangedTime(),
                                 working.getLastPasswordChangingDevice());
    auto derived = VaultHelper::deriveVaultKey(*password, keyFileBytes, working.getKdfIterations(),
                                               cloud.databaseFilePath());
    if (!derived || !derived->hasBytes())
        return {false, errorNumber(-973)};
    if (!working.storeSyncCredentials(*password, *derived, keyFileBytes))
        return {false, errorNumber(-972)};
    cloudWorker->setDirty(true);
    return {true, 0};
}

std::pair<bool, int> SyncWorker::upgradeCloudCopyKdf(Vault& working, Vault& cloud) {
    working.removeSyncCredentials();
    auto key = cloud.upgradeKDFIterationsIfRequired();
    if (!key || !key->hasBytes())
        return {false, errorNumber(-973)};
    VaultInfoStore* store = cloud.vaultInfoStore();
    auto password = store ? store->getMPForVault(VaultIds::kSync) : nullptr;
    auto keyFile = store ? store->getKeyFileForVault(VaultIds::kSync) : nullptr;
    const SecureMemory::ByteArray* keyFileBytes = keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr;
    if (!password || !working.storeSyncCredentials(*password, *key, keyFileBytes))
        return {false, errorNumber(-972)};
    cloudWorker->setDirty(true);
    return {true, 0};
}

bool SyncWorker::vaultsBelongTogether(Vault& working, Vault& cloud, std::uint64_t lastDoneTime) {
    const std::string localId = working.identityManager() ? working.identityManager()->getDataBaseUUID() : "";
    const std::string cloudId = cloud.identityManager() ? cloud.identityManager()->getDataBaseUUID() : "";
    if (localId == cloudId)
        return true;
    const auto local = working.itemManager() ? working.itemManager()->getEarliestItemUUIDs(lastDoneTime)
                                             : std::vector<std::string>();
    const auto remote = cloud.itemManager() ? cloud.itemManager()->getEarliestItemUUIDs(lastDoneTime)
                                            : std::vector<std::string>();
    if (local.empty() || remote.empty() || local == remote)
        return true;
    auto containsAll = [](const std::vector<std::string>& all, const std::vector<std::string>& part) {
        return std::all_of(part.begin(), part.end(), [&](const std::string& uuid) {
            return std::find(all.begin(), all.end(), uuid) != all.end();
        });
    };
    return containsAll(local, remote) || containsAll(remote, local);
}

nlohmann::json SyncWorker::mergeTwoVaults(const std::shared_ptr<Vault>& working,
                                          const std::shared_ptr<Vault>& cloud, int type,
                                          const std::string& folder, bool compact) {
    std::string text;
    {
        Synchronizer synchronizer(working, cloud, folder);
        text = synchronizer.sync();
    }
    if (compact)
        cloud->compactDatabase();
    logDebug("merge_two_vaults", " Sync Result: " + text);
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (result.is_discarded() || !result.is_object())
        result = nlohmann::json{{"real_sync_result", Synchronizer::kFailed}};
    if ((result.value("real_sync_result", 1) & Synchronizer::kFailed) != 0)
        result["sync_error_code_new"] = SyncHelper::composeErrorCode(type, kStageMergeResult, -996);
    return result;
}

bool SyncWorker::isCloudPasswordLatest(const Vault& local, const Vault& cloud) {
    const std::uint64_t localChanged = local.getLastPasswordChangedTime();
    const std::uint64_t cloudChanged = cloud.getLastPasswordChangedTime();
    if (localChanged != 0)
        return cloudChanged != 0 && cloudChanged > localChanged;
    if (cloudChanged != 0)
        return true;
    return local.getLastModifiedTime() <= cloud.getLastModifiedTime();
}

// ---------------------------------------------------------------------------
// merge completion (GUI thread)

void SyncWorker::handleRealSyncResult(const std::string& text) {
    if (abortIfRequired() || state.load() != Merging)
        return;
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    if (result.is_discarded() || isEmptyRecord(result)) {
        // The vault was missing or locked when the merge ran.
        state = Idle;
        scheduleSync(-1);
        return;
    }
    result["isFirstSync"] = cloudWorker->metaDb().getStringForKey("revision", "").empty();
    result["cloud_id"] = cloudType();

    if (result.contains("sync_error_code_new")) {
        logDebug("Ovelin::SyncWorker::handleRealSyncResult", " Error in real Sync: " + result.dump());
        const int number =
            result["sync_error_code_new"].is_number() ? result["sync_error_code_new"].get<int>() : 0;
        if (std::abs(number % 1000) == 991) {
            state = VaultsDiffer;
            setErrorInfo(result);
            emitSyncNotification("sync_vault_differ", nullptr);
            return;
        }
        emitSyncError(result);
        return;
    }

    const int flags = result.value("real_sync_result", 1);
    auto vault = liveVault();
    if (!vault)
        return;
    if ((flags & Synchronizer::kSecondChanged) != 0)
        vault->setDirty(2, false);
    if ((flags & Synchronizer::kFirstChanged) != 0)
        cloudWorker->setDirty(true);
    const int count = (cloudWorker->isDirty() ? 1 : 0) + (vault->getDirtyMask() != 1 ? 1 : 0);
    if ((flags & Synchronizer::kNothingWritten) != 0 && count == 0) {
        finishSync(0);
        return;
    }
    lastSyncResult = result;
    const auto downloads = textList(result, "attachment_download");
    if (!downloads.empty())
        cloudWorker->downloadAttachments(downloads);
    const int both = (flags & Synchronizer::kBothChanged) != 0 ? 2 : count;
    logDebug("Ovelin::SyncWorker::handleRealSyncResult", " Dirty Count:  " + std::to_string(both));
    if (count == 0 && (flags & Synchronizer::kBothChanged) == 0) {
        logDebug("Ovelin::SyncWorker::handleRealSyncResult", " Unnecessary sync triggered. ");
        finishSync(0);
        return;
    }
    const auto uploads = textList(result, "attachment_upload");
    if (both == 1 && vault->getDirtyMask() == 1) {
        // Only the cloud side changed.
        if (!vault->replaceDatabaseFile(syncFolder())) {
            emitSyncErrorWithCode(-990);
            return;
        }
        onLocalDatabaseReplaced(*vault, result);
        cloudWorker->commitDownloadedRevision();
        finishSync(1);
        return;
    }
    if (both == 1) {
        uploadMergedVault(uploads);
        return;
    }
    if (!vault->replaceDatabaseFile(syncFolder())) {
        emitSyncErrorWithCode(-990);
        return;
    }
    onLocalDatabaseReplaced(*vault, result);
    uploadMergedVault(uploads);
}

void SyncWorker::onLocalDatabaseReplaced(Vault& vault, const nlohmann::json& result) {
    const std::uint64_t time =
        result.contains("last_modified_time") && result["last_modified_time"].is_number()
            ? result["last_modified_time"].get<std::uint64_t>()
            : currentTimeSeconds();
    const std::string device =
        result.contains("last_modified_device") && result["last_modified_device"].is_string()
            ? result["last_modified_device"].get<std::string>()
            : Config::instance().getDeviceName();
    vault.setLastModified(time, device);
    NotificationManager::instance().notify("reload", "master", "{}", vaultUuid, teamId);
    NotificationManager::instance().notifyLocalVaultChanged(vault, vaultUuid);
    FaviconController::instance().updateAllFavUrlsAndNotify(5, nlohmann::json::object());
}

void SyncWorker::uploadMergedVault(const std::vector<std::string>& attachments) {
    auto vault = liveVault();
    if (vault && vault->isReadOnly()) {
        cloudWorker->commitDownloadedRevision();
        finishSync(1);
        return;
    }
    if (attachments.empty()) {
        cloudWorker->uploadSyncFile();
        return;
    }
    state = UploadingAttachments;
    cloudWorker->uploadAttachments(attachments);
}

// ---------------------------------------------------------------------------
// upload step

void SyncWorker::handleUploadDone(const nlohmann::json& response) {
    if (abortIfRequired())
        return;
    state = Uploaded;
    auto& handler = cloudWorker->fileHandler();
    FileUtils::copyFile(handler.uploadFilePath(), handler.syncFilePath(), false, false);
    const std::string revision =
        response.is_object() && response.contains("revision") && response["revision"].is_string()
            ? response["revision"].get<std::string>()
            : std::string();
    cloudWorker->metaDb().setStringForKey("revision", revision);
    finishSync(1);
}

void SyncWorker::handleUploadFailed(const nlohmann::json& error) {
    if (abortIfRequired())
        return;
    emitSyncError(error);
    scheduleSync(-1);
}

void SyncWorker::finishSync(int changes) {
    state = Finishing;
    setErrorInfo(nlohmann::json::object());
    auto vault = liveVault();
    if (!vault) {
        scheduleSync(-1);
        return;
    }
    vault->setDirty(1, false);
    cloudWorker->setDirty(false);
    CloudMetaDb& meta = cloudWorker->metaDb();
    meta.setIntForKey("sync_error_code_new", 0);
    const std::uint64_t now = currentTimeSeconds();
    const std::uint64_t previous = meta.getIntForKey("sync_last_done_time", 0);
    const std::uint64_t done = changes != 0 || previous == 0 ? now : previous;
    meta.setIntForKey("sync_last_attempt_time", now);
    meta.setIntForKey("sync_last_done_time", done);
    emitSyncDone(now, done);
    scheduleSync(-1);
    // The team's registry may have changed on another device.
    if (vaultUuid == VaultIds::kTeamPrimary && teamId != VaultIds::kLocalTeam)
        RestoreController::instance().restoreSecondaryVaults(vaultUuid, teamId);
}

// ---------------------------------------------------------------------------
// special rounds

bool SyncWorker::startMerge() {
    runAsync(&SyncWorker::realSync, [this](const std::string& text) { handleRealSyncResult(text); });
    emitSyncStarted();
    state = Merging;
    return true;
}

bool SyncWorker::placeLocalCopyAsCloudCopy(Vault& vault) {
    const auto [cloudDb, cloudMeta] = cloudWorker->fileHandler().dbAndMetaFilePaths();
    FileUtils::deleteFile(cloudDb);
    FileUtils::deleteFile(cloudMeta);
    return FileUtils::copyFile(vault.databaseFilePathIn(syncFolder()), cloudDb, false, false) &&
           FileUtils::copyFile(vault.metaFilePath(), cloudMeta, false, false);
}

void SyncWorker::uploadPreparedCloudCopy(Vault& vault) {
    std::vector<std::string> attachments;
    if (vault.attachmentManager())
        attachments = vault.attachmentManager()->getAllExternalAttachmentUUIDs();
    if (attachments.empty()) {
        cloudWorker->uploadSyncFile();
        return;
    }
    state = UploadingAttachments;
    cloudWorker->uploadAttachments(attachments);
}

bool SyncWorker::overwriteCloudWithLocal() {
    const int current = state.load();
    if (current != VaultsDiffer && current != 12 && current != Failed) {
        logDebug("SyncWorker", "overwrite failed because current state is: " + std::to_string(current));
        return false;
    }
    emitSyncStarted();
    state = OverwritingCloud;
    auto vault = liveVault();
    bool copied = false;
    if (vault) {
        vault->executeRead([&](sqlite3*) { copied = vault->copyFilesTo(syncFolder()); });
        copied = copied && placeLocalCopyAsCloudCopy(*vault);
    }
    if (!copied) {
        logDebug("Ovelin::SyncWorker::overwriteCloudWithLocal",
                 "################## Sync Error #################### ");
        emitSyncErrorWithCode(-997);
        return false;
    }
    uploadPreparedCloudCopy(*vault);
    return true;
}

bool SyncWorker::resumeSyncFromCopyLocalToCloud() {
    static constexpr const char* kContext = "Ovelin::SyncWorker::resumeSyncFromCopyLocalToCloud";
    auto vault = liveVault();
    if (!vault) {
        logDebug(kContext, " Error: No localvault found with given: " + vaultUuid + " uuid.");
        emitSyncErrorWithCode(-997);
        return false;
    }
    bool copied = false;
    vault->executeRead([&](sqlite3*) { copied = vault->copyFilesTo(syncFolder()); });
    if (!copied || !placeLocalCopyAsCloudCopy(*vault)) {
        logDebug(kContext, "################## Sync Error #################### ");
        emitSyncErrorWithCode(-997);
        return false;
    }
    auto primary = TeamManager::instance().getPrimaryVault(teamId);
    VaultInfoStore* store =
        primary && primary->vaultInfoStore() ? primary->vaultInfoStore() : vault->vaultInfoStore();
    auto password = store ? store->getMPForVault(vaultUuid) : nullptr;
    if (!password) {
        emitSyncErrorWithCode(-974);
        return false;
    }
    auto keyFile = store->getKeyFileForVault(vaultUuid);
    auto key = store->getDerivedKeyForVault(vaultUuid);
    if (!key || !key->hasBytes()) {
        emitSyncErrorWithCode(-973);
        return false;
    }
    const SecureMemory::ByteArray* keyFileBytes = keyFile && keyFile->hasBytes() ? keyFile.get() : nullptr;
    if (!vault->isReadOnly() && !vault->storeSyncCredentials(*password, *key, keyFileBytes)) {
        emitSyncErrorWithCode(-972);
        return false;
    }
    uploadPreparedCloudCopy(*vault);
    return true;
}

// ---------------------------------------------------------------------------
// notifications

void SyncWorker::emitSyncNotification(const std::string& name, const nlohmann::json& data) {
    nlohmann::json status = getSyncStatus();
    if (data.is_object())
        for (auto& [key, value] : data.items())
            status[key] = value;
    NotificationManager::instance().notify(name, "sync", status.dump(), vaultUuid, teamId);
    if (name == "sync_error") {
        const nlohmann::json info = errorInfo();
        const int code = info.is_object() && info.contains("sync_error_code_new") &&
                                 info["sync_error_code_new"].is_number()
                             ? info["sync_error_code_new"].get<int>()
                             : -1;
        EventManager::instance().logVaultEvent("sync_failed", teamId,
                                               {{"vault_uuid", vaultUuid},
                                                {"sync_cloud_name", getCloudNameForRemoteID(cloudType())},
                                                {"sync_cloud_error_code", code}},
                                               {{"vault_name", vaultName}}, true);
    }
}

void SyncWorker::emitSyncStarted() {
    state = Started;
    setErrorInfo(nlohmann::json::object());
    emitSyncNotification("sync_started", {{"cloud_id", cloudType()}});
}

void SyncWorker::emitSyncAborted() {
    state = Aborted;
    setErrorInfo(nlohmann::json::object());
    emitSyncNotification("sync_aborted", {{"cloud_id", cloudType()}});
}

void SyncWorker::emitSyncCloudEmpty() {
    state = CloudEmpty;
    setErrorInfo(nlohmann::json::object());
    emitSyncNotification("sync_cloud_empty",
                         {{"cloud_id", cloudType()}, {"sync_error_code_new", errorNumber(-985)}});
}

void SyncWorker::emitSyncDone(std::uint64_t attemptTime, std::uint64_t doneTime) {
    state = Idle;
    setErrorInfo(nlohmann::json::object());
    abortRequested = false;
    if (!lastSyncResult.is_object())
        lastSyncResult = nlohmann::json::object();
    lastSyncResult["sync_last_done_time"] = doneTime;
    lastSyncResult["sync_last_attempt_time"] = attemptTime;
    emitSyncNotification("sync_done", lastSyncResult);
    notifyObservers(lastSyncResult, vaultUuid, teamId);
    // Work that waited for the first good round of a business master team's primary vault.
    TeamManager& teams = TeamManager::instance();
    if (teamId == teams.getMasterTeamId() && vaultUuid == VaultIds::kTeamPrimary) {
        if (teams.isUserKeysRetryPending())
            AuxServices::instance().doSetupUserKeys(teams.getMasterPrimaryVault());
        if (teams.isRecoveryPasswordChangePending()) {
            NotificationManager::instance().notify("change_vault_password", "recovery", "{}", vaultUuid, teamId);
            teams.setRecoveryPasswordChangePending(false);
        }
    }
    checkPrivateVaultCopy();
}

void SyncWorker::emitSyncError(const nlohmann::json& error) {
    state = Failed;
    // A failure without details still tells which backend failed.
    nlohmann::json info = error.is_object() && !error.empty() ? error : nlohmann::json::object();
    info["cloud_id"] = cloudType();
    info["p"] = 60;
    if (error.is_object() && !error.empty())
        logDebug("Ovelin::SyncWorker::emitSyncError", error.dump());
    setErrorInfo(info);
    if (!error.is_object() || error.empty()) {
        emitSyncNotification("sync_error", nlohmann::json::object());
        return;
    }
    const nlohmann::json number = error.is_object() ? error.value("sync_error_code_new", nlohmann::json(0))
                                                    : nlohmann::json(0);
    const long long code = number.is_number() ? std::llabs(number.get<long long>()) % 1000 : 0;
    constexpr long long kPasswordDiffers = 989;
    TeamManager& teams = TeamManager::instance();
    if (teamId == teams.getMasterTeamId() && vaultUuid == VaultIds::kTeamPrimary &&
        teams.isRecoveryPasswordChangePending()) {
        // After a recovery unlock the cloud copy still has the old password: the user confirms it.
        if (code == kPasswordDiffers) {
            nlohmann::json data = info;
            data["verify_master_password"] = true;
            emitSyncNotification("sync_error", data);
            NotificationManager::instance().notify("verify_master_password", "recovery", getSyncStatus().dump(),
                                                   vaultUuid, teamId);
            teams.setRecoveryPasswordChangePending(false);
            return;
        }
        emitSyncNotification("sync_error", nlohmann::json::object());
        return;
    }
    // A vault shared through the hub takes its new password from the hub; the merge resumes then.
    if (code == kPasswordDiffers && AccountStatus::isHubVaultSharingEnabled() &&
        SharingDataHandler::instance().resolveVaultPassword(vaultUuid, teamId))
        return;
    emitSyncNotification("sync_error", nlohmann::json::object());
}

void SyncWorker::emitSyncErrorWithCode(int code) {
    state = Failed;
    const nlohmann::json info = {
        {"sync_error_code_new", errorNumber(code)}, {"cloud_id", cloudType()}, {"p", 60}};
    logDebug("Ovelin::SyncWorker::emitSyncErrorWithCode", info.dump());
    setErrorInfo(info);
    emitSyncNotification("sync_error", nullptr);
}

void SyncWorker::setErrorInfo(nlohmann::json info) {
    std::lock_guard guard(errorInfoMutex);
    syncErrorInfo = std::move(info);
}

nlohmann::json SyncWorker::errorInfo() const {
    std::lock_guard guard(errorInfoMutex);
    return syncErrorInfo;
}

} // namespace Ovelin
