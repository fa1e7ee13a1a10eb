#include "sync/RestoreController.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "events/EventManager.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/LockedVault.h"
#include "hub/LockedVaultsManager.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "hub/SharingTypes.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/OvelinDBFileHandler.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/RestoreWorker.h"
#include "sync/adaptor/SyncUtils.h"
#include "teams/ITeamAccount.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/IconData.h"
#include "vault/IconManager.h"
#include "vault/LogsManager.h"
#include "vault/SharedVaultInfoManager.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultManager.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Ovelin {

namespace {

constexpr const char* kSyncFile = "/vault.ovelindbsync";
constexpr const char* kDownloaded = "restore_db_downloaded";
constexpr const char* kDownloadFailed = "restore_db_download_fail";
constexpr const char* kDirectoryError = "Can't create directory to download file";

std::mutex g_hooksMutex;
RestoreController::Hooks g_hooks;

void logDebug(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string ctx(const char* operation) {
    return std::string("Ovelin::RestoreController::") + operation;
}

NotificationManager& notifications() {
    return NotificationManager::instance();
}

bool isEmptyValue(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

nlohmann::json objectMember(const nlohmann::json& value, const char* key) {
    if (!value.is_object())
        return nlohmann::json::object();
    auto found = value.find(key);
    return found != value.end() && found->is_object() ? *found : nlohmann::json::object();
}

std::string textMember(const nlohmann::json& value, const char* key, const std::string& fallback = {}) {
    if (!value.is_object())
        return fallback;
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : fallback;
}

int intMember(const nlohmann::json& value, const char* key, int fallback) {
    if (!value.is_object())
        return fallback;
    auto found = value.find(key);
    return found != value.end() && found->is_number() ? found->get<int>() : fallback;
}

bool boolMember(const nlohmann::json& value, const char* key, bool fallback) {
    if (!value.is_object())
        return fallback;
    auto found = value.find(key);
    return found != value.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

bool hasErrorCode(const nlohmann::json& value) {
    return value.is_object() && value.contains("error_code");
}

void mergeInto(nlohmann::json& target, const nlohmann::json& source) {
    if (!source.is_object())
        return;
    for (auto it = source.begin(); it != source.end(); ++it)
        target[it.key()] = it.value();
}

void tellMounter(const RestoreRequest& request, const std::string& vaultUuid, bool success, int code) {
    if (request.is_automounting)
        SharingSyncWorker::instance().vaultMounter().handleResult(request.team_id, vaultUuid, success, code);
}

// The oldest business team of the account (team_accounts by creation time).
bool isFirstBusinessTeam(const std::string& teamId) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        return false;
    try {
        const auto rows = settings.database().executor_ret<std::string>(
            "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
            "LIMIT 1;");
        return !rows.empty() && rows.front() == teamId;
    } catch (const std::exception& e) {
        logDebug(ctx("isFirstBusinessTeam"), e.what());
        return false;
    }
}

int defaultTeamCloudId(const std::string& teamId) {
    if (auto account = TeamManager::instance().getTeamAccount(teamId))
        return account->getTeamAccountInfo().cloud_id;
    return 0;
}

// Adds a vault lying in params.folder to its team with the unlock data the
// registry or the hub gave; the team's holder stores that data in the
// primary vault. A vault that does not open leaves no folder behind.
int defaultRestoreTeamVault(const VaultParams& params, const VaultPasswordInfo& info, int downloadType,
                            int hubPermission) {
    auto manager = TeamManager::instance().getVaultManager(params.teamId);
    if (!manager)
        return static_cast<int>(VaultOpenResult::FileMissing);
    const std::string target = VaultManager::joinFolder(manager->getRootFolder(), params.uuid);
    const bool existedBefore = FileUtils::directoryExists(target);
    const PermissionScope scope = hubPermission >= 0 && hubPermission <= 3
                                      ? static_cast<PermissionScope>(hubPermission)
                                      : PermissionScope::None;
    VaultOpenResult result = VaultOpenResult::OpenFailed;
    try {
        result = manager->addExistingVault(params, info, downloadType, scope);
    } catch (const std::exception& e) {
        logDebug(ctx("restoreTeamVault"), e.what());
    }
    if (result != VaultOpenResult::Opened) {
        if (!existedBefore && !manager->getVault(params.uuid))
            FileUtils::deleteDirectory(target);
    } else {
        // The download's own working files came along with the vault's two.
        FileUtils::deleteDirectory(VaultManager::joinFolder(target, "restore"));
    }
    return static_cast<int>(result);
}

void defaultEnableSyncForVault(const std::string& vaultUuid, const std::string& teamId,
                               const std::string& name, const nlohmann::json& syncInfo) {
    const int cloudId = intMember(syncInfo, "cloud_id", 0);
    SecureSettings& settings = SecureSettings::instance();
    if (settings.isOpen() && (vaultUuid == VaultIds::kTeamPrimary || teamId == VaultIds::kLocalTeam)) {
        const secure_string text(syncInfo.dump().c_str());
        settings.setSecureValueForKey("userinfo", text, vaultUuid, teamId);
    }
    if (settings.isOpen())
        settings.setIntValueForKey("sync_enabled", cloudId, vaultUuid, teamId);
    SyncController& sync = SyncController::instance();
    if (sync.replaceWorker({vaultUuid, teamId}, name, syncInfo))
        sync.scheduleSyncForVault({vaultUuid, teamId}, 1);
}

} // namespace

RestoreController::RestoreController() = default;

RestoreController::~RestoreController() {
    clearRestoreWorkers();
    reapRetiredWorkers();
}

RestoreController& RestoreController::instance() {
    return Core::instance().restoreController();
}

RestoreController::Hooks RestoreController::hooks() {
    std::lock_guard guard(g_hooksMutex);
    return g_hooks;
}

void RestoreController::install(Hooks hooks) {
    std::lock_guard guard(g_hooksMutex);
    g_hooks = std::move(hooks);
}

// ---------------------------------------------------------------------------
// downloads

nlohmann::json RestoreController::downloadVaultFile(std::int32_t downloadType, const nlohmann::json& data) {
    RestoreRequest request;
    request.vault_uuid = data.value("vault_uuid", generateUuid());
    request.team_id = data.value("team_id", std::string(VaultIds::kLocalTeam));
    request.sync_info = data.value("sync_info", nlohmann::json());
    request.cloud_meta_info = data.value("cloud_meta_info", nlohmann::json());
    request.is_automounting = data.value("is_automounting", false);
    request.enable_error_details = data.value("enable_error_details", false);
    request.download_type = downloadType;
    request.id = generateUuid();
    const std::string tempPath = Config::instance().getTempPath();
    request.restore_path = tempPath + request.id + "/";
    // Without a configured temporary folder the download would land in the
    // working directory.
    if (tempPath.empty() || !FileUtils::createDirectory(request.restore_path))
        return {{"success", false}, {"error", kDirectoryError}};
    if (!startRestoreWorker(request)) {
        FileUtils::deleteDirectory(request.restore_path);
        return {{"success", false}, {"error", "Vault download failed"}};
    }
    notifications().notify("restore_db_download_started", "cloud", request.toJson().dump(),
                           request.vault_uuid, request.team_id);
    return {{"success", true}, {"error", "Vault download started"}};
}

bool RestoreController::startRestoreWorker(const RestoreRequest& request) {
    std::unique_ptr<RestoreWorker> worker;
    bool registered = false;
    try {
        worker = std::make_unique<RestoreWorker>(request);
        std::unique_lock guard(lock);
        if (workers.count(request.id) != 0)
            return false; // the new worker goes when this returns
        RestoreWorker& started = *worker;
        workers.emplace(request.id, std::move(worker));
        registered = true;
        started.fetchFileMetaData();
        return true;
    } catch (const std::exception& e) {
        logDebug(ctx("startRestoreWorker"), e.what());
    }
    if (registered) {
        // Registered but never started: the half-made worker goes.
        std::unique_lock guard(lock);
        auto found = workers.find(request.id);
        if (found != workers.end()) {
            worker = std::move(found->second);
            workers.erase(found);
        }
    }
    return false;
}

void RestoreController::removeRestoreWorker(const RestoreRequest& request, bool removeFiles) {
    // The request may be the one the worker holds: what is needed is copied first.
    const std::string id = request.id;
    const std::string folder = removeFiles ? request.restore_path : std::string();
    std::unique_ptr<RestoreWorker> worker;
    {
        std::unique_lock guard(lock);
        auto found = workers.find(id);
        if (found != workers.end()) {
            worker = std::move(found->second);
            workers.erase(found);
        }
    }
    if (!worker) {
        if (!folder.empty())
            FileUtils::deleteDirectory(folder);
        return;
    }
    // Called from the worker's own completion, whose task the destruction
    // waits for: the worker goes on another thread, and its files after it.
    std::lock_guard guard(retiredMutex);
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [](std::future<void>& done) {
                                     return done.wait_for(std::chrono::seconds(0)) ==
                                            std::future_status::ready;
                                 }),
                  retired.end());
    retired.push_back(std::async(std::launch::async, [gone = std::move(worker), folder]() mutable {
        gone.reset();
        if (!folder.empty())
            FileUtils::deleteDirectory(folder);
    }));
}

void RestoreController::clearRestoreWorkers() {
    std::map<std::string, std::unique_ptr<RestoreWorker>> gone;
    {
        std::unique_lock guard(lock);
        gone.swap(workers);
    }
    // Destroyed outside the lock: a completion still running may be waiting
    // for it to report.
    gone.clear();
    reapRetiredWorkers();
}

void RestoreController::clearRestores() {
    clearRestoreWorkers();
    std::unique_lock guard(lock);
    pendingAutoRestores.clear();
    hubVaultInfo.clear();
}

std::size_t RestoreController::restoreWorkerCount() {
    std::shared_lock guard(lock);
    return workers.size();
}

void RestoreController::reapRetiredWorkers() {
    std::vector<std::future<void>> waiting;
    {
        std::lock_guard guard(retiredMutex);
        waiting.swap(retired);
    }
    for (auto& done : waiting)
        if (done.valid())
            done.wait();
}

// ---------------------------------------------------------------------------
// outcomes

void RestoreController::notifyRestoreStatus(const std::string& name, const RestoreRequest& request,
                                            const nlohmann::json& data) {
    nlohmann::json merged = request.toJson();
    mergeInto(merged, data);
    if (request.download_type == RestoreRequest::AutoRestore)
        handleAutoRestoreFail(data, request);
    else
        notifications().notify(name, "cloud", merged.dump(), VaultIds::kLocalPrimary, VaultIds::kLocalTeam);
    // Only a good download is left for the user interface to finish.
    const bool keepFiles = name == kDownloaded && boolMember(data, "success", true) &&
                           request.download_type != RestoreRequest::AutoRestore;
    removeRestoreWorker(request, !keepFiles);
}

void RestoreController::handleAutoRestoreFail(const nlohmann::json& data, const RestoreRequest& request) {
    if (hasErrorCode(data)) {
        const int code = intMember(data, "error_code", -1);
        auto primary = TeamManager::instance().getPrimaryVault(request.team_id);
        if (!primary)
            return;
        std::string owner;
        if (SharedVaults* registry = primary->sharedVaults())
            owner = registry->getVaultOwnerEmail(request.vault_uuid);
        bool known = false;
        try {
            known = AccountStatus::isKnownEmail(owner, request.team_id);
        } catch (const std::exception& e) {
            logDebug(ctx("handleAutoRestoreFail"), e.what());
        }
        // The vault's folder is gone from the storage and was not the user's
        // own: another member removed it.
        if ((code == 404 || code == 409) && !known) {
            const bool removed = VaultProcessor::removeUnrestoredVault(request.vault_uuid, request.team_id);
            logDebug(ctx("handleAutoRestoreFail"), std::string("vault removed : ") + (removed ? "1" : "0"));
        }
    }
    removePendingAutoRestore(request.vault_uuid, request.team_id);
}

void RestoreController::reportRestoreFailure(const std::string& teamId, const std::string& vaultUuid,
                                             bool reportConnection, const std::string& vaultName,
                                             const std::string& cloudLocation) {
    EventManager::instance().logVaultEvent(
        "restore_failed", teamId, {{"vault_uuid", vaultUuid}, {"vault_cloud_location", cloudLocation}},
        {{"vault_name", vaultName}}, false);
    if (reportConnection && TeamManager::instance().getAllTeamIds().empty())
        AnalyticsManager::instance().logAnalyticsEventNow("cloud_connect_failed", nlohmann::json::object());
}

bool RestoreController::checkIfAlreadyExist(const std::string& vaultUuid, int remoteID,
                                            const std::string& teamId) {
    logDebug(ctx("checkIfAlreadyExist"), "");
    if (vaultUuid.empty() || vaultUuid == VaultIds::kSync || teamId == VaultIds::kLocalTeam ||
        (teamId.empty() && vaultUuid == VaultIds::kTeamPrimary))
        return false;
    const auto cloudIdOf = hooks().teamCloudId;
    TeamManager& teams = TeamManager::instance();
    for (const std::string& team : teams.getAllTeamIds()) {
        const bool matches = !teamId.empty()
                                 ? team == teamId
                                 : (cloudIdOf ? cloudIdOf(team) : defaultTeamCloudId(team)) == remoteID;
        if (!matches)
            continue;
        const std::vector<std::string> uuids = teams.getTeamVaultUuids(team);
        if (std::find(uuids.begin(), uuids.end(), vaultUuid) != uuids.end())
            return true;
    }
    return false;
}

bool RestoreController::fetchVaultKeysFromHub(const std::string& vaultUuid, const std::string& teamId,
                                              const nlohmann::json& data) {
    try {
        const auto fetch = hooks().fetchVaultData;
        auto [record, reply] = fetch ? fetch(vaultUuid, teamId, data)
                                     : HubVaultSharing::instance().fetchVaultKeyForSync(vaultUuid, teamId);
        if (!boolMember(reply, "success", false))
            return false;
        auto account = TeamManager::instance().getTeamAccount(teamId);
        if (!account)
            throw std::runtime_error("Team not found: " + teamId);
        nlohmann::json meta = objectMember(data, "cloud_meta_info");
        meta["is_mounted_through_hub"] = true;
        meta["hub_permission"] = VaultProcessor::hubPermissionLevel(
            record.meta.readOnly, record.meta.autofillOnly, record.meta.manager);
        if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
            meta["folderInfo"] = nlohmann::json::object();
        meta["folderInfo"]["path"] = record.path;
        setHubVaultInfo(vaultUuid, HubVaultInfo{secure_string(record.vaultPassword.c_str()), meta});
        SharedVaultMeta sharing = record.meta;
        sharing.isShared = account->getTeamAccountInfo().email_id != record.creatorEmail;
        HubVaultSharing::instance().addSharedVaultInfo(vaultUuid, teamId, sharing);
        if (auto primary = TeamManager::instance().getPrimaryVault(teamId))
            primary->setDirty(0x8000, true);
        return true;
    } catch (const std::exception& e) {
        logDebug(ctx("fetchVaultKeysFromHub"), std::string("Exception :: ") + e.what());
    } catch (...) {
        logDebug(ctx("fetchVaultKeysFromHub"), "Exception!!");
    }
    return false;
}

std::pair<VaultPasswordInfo, nlohmann::json>
RestoreController::getKeyAndMeta(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                 const std::string& vaultName, std::int32_t downloadType) {
    if (downloadType == RestoreRequest::AutoRestore) {
        SharedVaults* registry = primary ? primary->sharedVaults() : nullptr;
        const auto record = registry ? registry->getVaultRecord(vaultUuid, true) : std::nullopt;
        if (!record) {
            logDebug(ctx("getKeyAndMeta"), " VAULT NOT ADDED  : SECONDARY VAULT NOT FOUND.....");
            return {VaultPasswordInfo(), nlohmann::json()};
        }
        nlohmann::json meta = record->meta_info;
        if (!meta.is_object())
            return {VaultPasswordInfo(), nlohmann::json()};
        meta["hub_permission"] = record->permission_scope;
        meta["is_mounted_through_hub"] = record->isShared;
        meta["url"] = record->sync_url;
        return {registry->getVaultPasswordInfo(vaultUuid), meta};
    }
    const auto info = getHubVaultInfo(vaultUuid);
    if (!info)
        return {VaultPasswordInfo(), nlohmann::json()};
    std::unique_ptr<SecureMemory::ByteArray> key;
    if (!info->keyHex.empty())
        key = SecureMemory::ByteArray::fromHex(info->keyHex.data(), info->keyHex.size(), true);
    logDebug(ctx("getKeyAndMeta"), info->meta.dump());
    nlohmann::json meta = VaultHelper::prepareSecondaryVaultMeta(info->meta, vaultName);
    if (!meta.is_object())
        meta = nlohmann::json::object();
    meta["hub_permission"] = intMember(info->meta, "hub_permission", 0);
    meta["is_mounted_through_hub"] = true;
    return {VaultPasswordInfo(nullptr, nullptr, std::move(key)), meta};
}

void RestoreController::validateAndRestore(const nlohmann::json& data, const RestoreRequest& request) {
    static const std::string context = ctx("validateAndRestore");
    const nlohmann::json* metaValue =
        data.is_object() && data.contains("vault_meta_json") ? &data["vault_meta_json"] : nullptr;
    if (!metaValue || !metaValue->is_object() || !metaValue->contains("vault_uuid") ||
        !(*metaValue)["vault_uuid"].is_string() || !metaValue->contains("vault_name") ||
        !(*metaValue)["vault_name"].is_string() || !data.contains("path") || !data["path"].is_string())
        throw std::invalid_argument("Downloaded vault data is malformed.");
    nlohmann::json vmeta = *metaValue;
    const std::string path = data["path"].get<std::string>();
    const std::string vaultUuid = vmeta["vault_uuid"].get<std::string>();
    const std::string vaultName = vmeta["vault_name"].get<std::string>();
    const std::string& team = request.team_id;
    const std::int32_t type = request.download_type;
    const bool hubShared = type == RestoreRequest::HubMount || type == RestoreRequest::DriveMount ||
                           boolMember(data, "key_fetched", false);
    const bool readOnly = !boolMember(objectMember(data, "vault_permission"), "have_write_permission", true);
    NotificationManager& notices = notifications();

    // The uuid comes from a downloaded vault.json and names the vault's
    // folder: only a canonical uuid is taken.
    if (!VaultHelper::isCanonicalUuid(vaultUuid)) {
        logDebug(context, "VAULT NOT ADDED: INVALID VAULT UUID.");
        nlohmann::json reply = makeErrorResponse("Invalid vault uuid in the vault meta.", -971);
        reply["download_type"] = type;
        notices.notify("vault_restore_failed", "vault", reply.dump(), request.vault_uuid, team);
        reportRestoreFailure(team, request.vault_uuid, true, vaultName, "");
        tellMounter(request, request.vault_uuid, false, -971);
        return;
    }

    auto primary = TeamManager::instance().getPrimaryVault(team);
    if (!primary) {
        logDebug(context, "VAULT NOT ADDED: PRIMARY VAULT NOT FOUND.");
        tellMounter(request, request.vault_uuid, false, 0);
        return;
    }
    const std::string keyUuid = type == RestoreRequest::AutoRestore || boolMember(data, "key_fetched", false)
                                    ? vaultUuid
                                    : request.vault_uuid;
    auto [passwordInfo, meta] = getKeyAndMeta(primary, keyUuid, vaultName, type);
    if (isEmptyValue(meta) || !meta.is_object()) {
        logDebug(context, "VAULT NOT ADDED: VAULT_META INFO NOT PARSED.");
        if (type != RestoreRequest::AutoRestore) {
            nlohmann::json reply = makeErrorResponse("Invalid Vault Meta.", -971);
            reply["download_type"] = type;
            notices.notify("vault_restore_failed", "vault", reply.dump(), vaultUuid, team);
            reportRestoreFailure(team, request.vault_uuid, true, vaultName, "");
        }
        tellMounter(request, request.vault_uuid, true, 0);
        return;
    }
    if (!meta.contains("vault_name") && !vaultName.empty())
        meta["vault_name"] = vaultName;
    meta["path"] = path;
    const std::string icon = textMember(vmeta, "vault_icon");
    if (!StringUtils::startsWith(icon, "vault/", true)) {
        IconManager* icons = primary->iconManager();
        if (!icons || icons->getCustomIconFilePath(icon).empty())
            vmeta["vault_icon"] = generateVaultIconName();
    }
    meta["vault_meta_json"] = vmeta;
    if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
        meta["folderInfo"] = nlohmann::json::object();
    meta["folderInfo"]["parent_details"]["path"] = path;
    nlohmann::json plain = meta;

    nlohmann::json restoreData = request.toJson();
    mergeInto(restoreData, plain);
    mergeInto(restoreData, data);
    restoreData["success"] = true;
    if (hubShared)
        notices.notify("validation_and_restore_started", "vault", restoreData.dump(), vaultUuid, team);

    nlohmann::json syncInfo;
    try {
        syncInfo = SyncHelper::getRequiredSyncInfoFromData(meta, vaultName, team, textMember(meta, "url"));
    } catch (const std::exception& e) {
        logDebug(context, e.what());
    }
    if (isEmptyValue(syncInfo)) {
        logDebug(context, "VAULT NOT ADDED: SYNC INFO NOT PARSED.");
        tellMounter(request, request.vault_uuid, false, 0);
        return;
    }
    const int hubPermission = intMember(meta, "hub_permission", 0);

    if (hubShared) {
        if (!passwordInfo.derivedKey || !passwordInfo.derivedKey->hasBytes()) {
            notices.notify("vault_restore_failed", "vault", restoreData.dump(), vaultUuid, team);
            tellMounter(request, request.vault_uuid, false, 0);
            reportRestoreFailure(team, request.vault_uuid, true, vaultName, "");
            return;
        }
        plain["vault_name"] = vaultName;
        SecondaryVault::Info record;
        record.vault_uuid = vaultUuid;
        record.team_id = team;
        record.meta_info = plain;
        record.deleted = 0;
        record.updated_at = currentTimeSeconds();
        record.isShared = true;
        record.permission_scope = hubPermission;
        SharedVaults* registry = primary->sharedVaults();
        const bool saved = registry && registry->saveVaultRecord(record);
        removeHubVaultInfo(request.vault_uuid);
        if (!saved) {
            logDebug(context, " CAN'T ADD LINK SHARED VAULT TO TEAM.");
            nlohmann::json reply = makeErrorResponse("Unable to add vault.", -971);
            reply["download_type"] = type;
            notices.notify("vault_restore_failed", "vault", reply.dump(), vaultUuid, team);
            tellMounter(request, request.vault_uuid, false, -971);
            reportRestoreFailure(team, request.vault_uuid, true, vaultName, "");
            return;
        }
    }

    VaultParams params(vaultUuid, team);
    params.fileName = VaultIds::kDefaultFileName;
    params.folder = request.restore_path;
    params.readOnly = readOnly;
    try {
        params.creatorInfo = VaultHelper::getVaultCreatorInfo(meta, nlohmann::json::object(),
                                                              AccountStatus::teamUserIdForTeam(team));
    } catch (const std::exception& e) {
        logDebug(context, e.what());
    }
    params.name = textMember(meta, "vault_name", vaultName);
    params.viaHubSharing = boolMember(plain, "is_mounted_through_hub", false) ? 1 : 0;
    params.icon = textMember(vmeta, "vault_icon");
    params.sourceUuid = vaultUuid;

    const Hooks services = hooks();
    const int result = services.restoreTeamVault
                           ? services.restoreTeamVault(params, passwordInfo, type, hubPermission)
                           : defaultRestoreTeamVault(params, passwordInfo, type, hubPermission);
    if (result == static_cast<int>(VaultOpenResult::Opened)) {
        if (services.enableSyncForVault)
            services.enableSyncForVault(vaultUuid, team, params.name, syncInfo);
        else
            defaultEnableSyncForVault(vaultUuid, team, params.name, syncInfo);
        if (LogsManager* logs = primary->logsManager())
            logs->addEventForVault("auto-restored", "", vaultUuid, team);
        if (LockedVaultsManager* locked = primary->lockedVaultsManager())
            locked->removeLockedVault(vaultUuid, LockedVault::Status::Unlocked);
        if (hubShared) {
            primary->setDirty(0x280800, false);
            SyncController::instance().scheduleSyncForVault({primary->getUuid(), team}, 0);
            EventManager::instance().logSharingEvent("shared_vault_added", team,
                                                     {{"vault_uuid", vaultUuid},
                                                      {"permission",
                                                       {{"is_manager", hubPermission == 1},
                                                        {"is_readonly", hubPermission == 2},
                                                        {"is_autofill_only", hubPermission == 3}}}},
                                                     {{"vault_name", vaultName}}, false);
        }
        if (services.applyPendingHubPermission)
            services.applyPendingHubPermission(vaultUuid, team);
        if (request.is_automounting) {
            tellMounter(request, request.vault_uuid, true, 0);
        } else {
            restoreData["vault_uuid"] = vaultUuid;
            restoreData["vault_meta_json"] = vmeta;
            notices.notify("vault_restored", "vault", restoreData.dump(), vaultUuid, team);
            notices.notify("reload", "master", "{}", "all", team);
        }
        RecoveryDataUploadWorker::updateVaultRecoveryData(vaultUuid, team, false);
        if (type != RestoreRequest::AutoRestore || pendingAutoRestoreCount() == 1)
            AnalyticsEvents::logVaultAdded(request.vault_uuid, team, false);
        logDebug(context, "VAULT RESTORE SUCCESSFUL.VaultUUID :: " + vaultUuid + "TeamID :: " + team);
        return;
    }
    logDebug(context, "VAULT NOT opened: removing it.");
    if (hubShared) {
        HubVaultSharing::instance().removeSharedVaultInfo(vaultUuid, team);
        notices.notify("vault_restore_failed", "vault", restoreData.dump(), vaultUuid, team);
        reportRestoreFailure(team, request.vault_uuid, true, vaultName, "");
    }
    const bool removed = VaultProcessor::removeUnrestoredVault(vaultUuid, team);
    logDebug(context, std::string("Vault removed: ") + (removed ? "1" : "0"));
    tellMounter(request, vaultUuid, false, 2);
}

void RestoreController::completeRestore(const nlohmann::json& data, const RestoreRequest& request) {
    validateAndRestore(data, request);
    removePendingAutoRestore(request.vault_uuid, request.team_id);
}

nlohmann::json RestoreController::updateExistingHubVault(const std::string& vaultUuid,
                                                         const std::string& teamId) {
    const auto update = hooks().updateVaultFromHubInfo;
    return update ? update(vaultUuid, teamId) : nlohmann::json{{"success", false}};
}

// ---------------------------------------------------------------------------
// automatic restores

bool RestoreController::removePendingAutoRestore(const std::string& vaultUuid, const std::string& teamId) {
    std::unique_lock guard(lock);
    auto [first, last] = pendingAutoRestores.equal_range(teamId);
    if (first == last)
        return true;
    for (auto it = first; it != last; ++it) {
        if (it->second == vaultUuid) {
            pendingAutoRestores.erase(it);
            return true;
        }
    }
    return false;
}

bool RestoreController::hasPendingAutoRestore(const std::string& vaultUuid, const std::string& teamId) {
    std::shared_lock guard(lock);
    auto [first, last] = pendingAutoRestores.equal_range(teamId);
    return std::any_of(first, last, [&](const auto& entry) { return entry.second == vaultUuid; });
}

std::size_t RestoreController::pendingAutoRestoreCount() {
    std::shared_lock guard(lock);
    return pendingAutoRestores.size();
}

void RestoreController::restoreSecondaryVaults(const std::string& vaultUuid, const std::string& teamId) {
    static const std::string context = ctx("restoreSecondaryVaults");
    if (teamId == VaultIds::kLocalTeam || vaultUuid != VaultIds::kTeamPrimary)
        return;
    TeamManager& teams = TeamManager::instance();
    auto primary = teams.getPrimaryVault(teamId);
    if (!primary || !primary->isOpen() || !primary->sharedVaults()) {
        logDebug(context, " --------------- ");
        return;
    }
    bool hubTest = false;
    std::set<std::string> hubVaults;
    if (AccountStatus::isHubVaultSharingEnabled() && isFirstBusinessTeam(teamId)) {
        hubTest = true;
        if (const auto shared = hooks().hubSharedVaultUuids)
            hubVaults = shared(teamId);
    }
    for (const SecondaryVault::Info& row : primary->sharedVaults()->getAllVaultRecords()) {
        const bool handled =
            !row.isShared || (hubTest && hubVaults.count(row.vault_uuid) != 0) || row.permission_scope == 1;
        if (!handled)
            continue;
        auto local = teams.getVault(row.vault_uuid, teamId);
        if (row.deleted != 0) {
            if (local) {
                logDebug(context, "removing vault " + row.vault_uuid);
                if (Logger::isLevelEnabled(LogLevel::Info))
                    LogMessage(LogLevel::Info, context)
                        .append(
                            "Removing vault while autorestoring secondary vault due to removal on another "
                            "device.");
                VaultProcessor::removeVault(row.vault_uuid, teamId, false, 2, false);
            }
            continue;
        }
        try {
            if (local) {
                logDebug(context, "updating sync info for the vault " + row.vault_uuid);
                if (row.sync_url.empty())
                    continue;
                const nlohmann::json meta = row.meta_info;
                const std::string name = textMember(meta, "vault_name");
                if (!name.empty())
                    local->setName(name, false);
                const nlohmann::json syncInfo =
                    SyncHelper::getRequiredSyncInfoFromData(meta, local->getName(), teamId, row.sync_url);
                SyncController::instance().refreshSyncInfo(syncInfo, {row.vault_uuid, teamId});
                continue;
            }
            const nlohmann::json meta = row.meta_info;
            const std::string name = textMember(meta, "vault_name");
            const nlohmann::json syncInfo =
                SyncHelper::getRequiredSyncInfoFromData(meta, name, teamId, row.sync_url);
            if (isEmptyValue(syncInfo)) {
                logDebug(context, "Unable to auto restore the vault with UUID : ");
                continue;
            }
            {
                // Looked up and recorded in one step, so that two rounds never
                // start the same download.
                std::unique_lock guard(lock);
                auto [first, last] = pendingAutoRestores.equal_range(teamId);
                if (std::any_of(first, last,
                                [&](const auto& entry) { return entry.second == row.vault_uuid; }))
                    continue;
                pendingAutoRestores.emplace(teamId, row.vault_uuid);
            }
            const nlohmann::json data = {
                {"vault_uuid", row.vault_uuid}, {"team_id", teamId}, {"sync_info", syncInfo}};
            logDebug(context, data.dump());
            downloadVaultFile(RestoreRequest::AutoRestore, data);
        } catch (const std::exception& e) {
            // A malformed registry row spoils only itself.
            logDebug(context, e.what());
        }
    }
}

// ---------------------------------------------------------------------------
// migration of a vault's cloud data into a team

nlohmann::json RestoreController::migrateCloudData(RestoreRequest request, bool deleteOldCopy) {
    request.id = generateUuid();
    const std::string tempPath = Config::instance().getTempPath();
    const std::string workFolder = tempPath + request.id + "/";
    if (tempPath.empty() || !FileUtils::createDirectory(workFolder))
        return {{"success", false}, {"error", kDirectoryError}};
    if (request.restore_path.empty())
        request.restore_path = workFolder;
    else
        FileUtils::deleteDirectory(workFolder);

    auto fail = [this, &request](const nlohmann::json& data, const nlohmann::json& reply) {
        notifyRestoreStatus(kDownloadFailed, request, data);
        reportRestoreFailure(request.team_id, request.vault_uuid, true, "", "");
        // Nothing of a failed migration stays behind for a restore.
        FileUtils::deleteDirectory(request.restore_path);
        return reply;
    };

    OvelinDBFileHandler handler(request.restore_path + "restore/",
                                getCloudNameForRemoteID(RemoteID::GoogleDriveTeam));
    nlohmann::json oldInfo = request.sync_info;
    oldInfo["cloud_id"] = RemoteID::GoogleDrive;
    std::unique_ptr<IRemoteAdaptor> oldAdaptor = SyncUtils::createRemote(oldInfo, false);

    nlohmann::json metaReply = nlohmann::json::parse(oldAdaptor->getFileMeta(kSyncFile), nullptr, false);
    if (metaReply.is_discarded())
        metaReply = nlohmann::json::object();
    if (hasErrorCode(metaReply))
        return fail(metaReply, metaReply);

    auto [download, parsed] = JsonUtils::parseJson(oldAdaptor->download(kSyncFile, handler.syncFilePath()));
    if (!parsed || hasErrorCode(download))
        return fail(parsed ? download : nlohmann::json::object(), metaReply);

    const bool split = handler.split();
    const std::string metaPath = handler.dbAndMetaFilePaths().second;
    rewriteMigratedVaultMeta(metaPath, request, true);
    if (!split)
        return fail(metaReply, metaReply);
    if (!handler.join() || !handler.copyForRestore(request.restore_path))
        return fail(metaReply, metaReply);

    std::unique_ptr<IRemoteAdaptor> newAdaptor = SyncUtils::createRemote(request.sync_info, false);
    auto [upload, uploadParsed] =
        JsonUtils::parseJson(newAdaptor->upload(handler.uploadFilePath(), kSyncFile));
    if (!uploadParsed || !upload.is_object())
        upload = nlohmann::json::object();
    if (hasErrorCode(upload))
        return fail(upload, upload);

    if (deleteOldCopy)
        oldAdaptor->clearAllDataFromAdaptor();
    if (const auto pending = hooks().setDataMigrationPending)
        pending(true);
    nlohmann::json result = download.is_object() ? download : nlohmann::json::object();
    result["vault_meta_json"] = FileUtils::readJSONFromFilePath(metaPath);
    notifyMigratedVaultDownloaded(result, request);
    result["result"] = true;
    return result;
}

void RestoreController::rewriteMigratedVaultMeta(const std::string& metaFilePath,
                                                 const RestoreRequest& request, bool setTeamUserIds) {
    nlohmann::json meta = FileUtils::readJSONFromFilePath(metaFilePath);
    if (!meta.is_object())
        meta = nlohmann::json::object();
    const std::string changedBy = textMember(meta, "last_password_changed_by", "local");
    const std::uint64_t changedTime = meta.value("last_password_changed_time", std::uint64_t{0});
    const std::uint64_t modifiedTime = meta.value("last_modified_time", std::uint64_t{0});
    const std::string device = textMember(meta, "last_password_changing_device");
    const std::string modifiedBy = textMember(meta, "last_modified_by_user", "local");
    if (isEmptyValue(request.sync_info))
        throw std::runtime_error("Required parameter syncInfo is empty!");
    const nlohmann::json userInfo = objectMember(request.sync_info, "user_info");

    meta["last_password_changed_by"] =
        changedBy.empty() || changedBy == "local" ? request.team_id : changedBy;
    meta["last_password_changed_time"] = changedTime == 0 ? modifiedTime : changedTime;
    meta["last_password_changing_device"] = device.empty() ? std::string("Unknown Device") : device;
    meta["last_modified_by_user"] =
        modifiedBy.empty() || modifiedBy == "local" ? request.team_id : modifiedBy;
    meta["vault_uuid"] = VaultIds::kTeamPrimary;
    meta["creator_email"] = textMember(userInfo, "email");
    meta["creator_name"] = textMember(userInfo, "username");
    meta["team_slug"] = AccountStatus::teamId();
    if (setTeamUserIds) {
        const std::string teamUserId = AccountStatus::teamUserId();
        meta["c_tuid"] = teamUserId;
        meta["lmb_tuid"] = teamUserId;
        meta["lpcb_tuid"] = teamUserId;
    }
    FileUtils::writeJSONToFilePath(metaFilePath, meta);
}

void RestoreController::notifyMigratedVaultDownloaded(const nlohmann::json& reply,
                                                      const RestoreRequest& request) {
    nlohmann::json vaultMeta = objectMember(reply, "vault_meta_json");
    const nlohmann::json permission = objectMember(reply, "vault_permission");
    const std::string path = textMember(reply, "path");
    vaultMeta["vault_cloud_space"] = VaultHelper::cloudKindForLocation(
        RemoteID::GoogleDriveTeam,
        intMember(objectMember(request.sync_info, "shared_vault_info"), "type", 0));
    nlohmann::ordered_json data;
    data["vault_meta_json"] = vaultMeta;
    data["vault_permission"] = permission;
    data["success"] = true;
    data["restore_path"] = request.restore_path;
    data["path"] = path;
    data["is_migrated_from_app_data"] = true;
    data["result"] = true;
    notifications().notify(kDownloaded, "cloud", data.dump(), request.vault_uuid, request.team_id);
}

// ---------------------------------------------------------------------------
// hub key data

void RestoreController::setHubVaultInfo(const std::string& vaultUuid, HubVaultInfo info) {
    std::unique_lock guard(lock);
    hubVaultInfo[vaultUuid] = std::move(info);
}

std::optional<RestoreController::HubVaultInfo>
RestoreController::getHubVaultInfo(const std::string& vaultUuid) {
    std::shared_lock guard(lock);
    auto found = hubVaultInfo.find(vaultUuid);
    if (found == hubVaultInfo.end())
        return std::nullopt;
    return found->second;
}

void RestoreController::removeHubVaultInfo(const std::string& vaultUuid) {
    std::unique_lock guard(lock);
    hubVaultInfo.erase(vaultUuid);
}

} // namespace Ovelin
