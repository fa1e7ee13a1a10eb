#include "hub/SharingSyncWorker.h"

#include "commands/Core.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/AuxServices.h"
#include "hub/CloudVaultData.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingApiWorker.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

void debugLine(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::SharingSyncWorker::" + context).append(text);
}

std::string nowText() {
    return std::to_string(currentTimeSeconds());
}

std::shared_ptr<Vault> openPrimary(const std::string& teamId) {
    auto primary = Core::instance().teamManager().getPrimaryVault(teamId);
    return primary && primary->isOpen() && primary->vaultShareInfoDB() ? primary : nullptr;
}

std::string hubServer() {
    const auto hook = HubSharingServices::hooks().hubServerUrl;
    return hook ? hook() : std::string();
}

bool isEmpty(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

void runNextHubService() {
    if (const auto next = HubSharingServices::hooks().runNextHubService)
        next();
}

} // namespace

SharingSyncWorker::~SharingSyncWorker() {
    TaskRegistry::instance().removeTasksOfWorker(this);
    {
        std::lock_guard lock(m_timerMutex);
        if (!m_metaSyncTimerKey.empty())
            TimerRegistry::instance().cancel(m_metaSyncTimerKey);
        m_metaSyncTimerKey.clear();
    }
    stopTasks();
}

SharingSyncWorker& SharingSyncWorker::instance() {
    return Core::instance().hubSharing().syncWorker();
}

// ---- sharing groups -----------------------------------------------------------

void SharingSyncWorker::startSharingGroupCreation(const std::string& vaultUuid, const std::string& teamId) {
    runAsync(
        &SharingSyncWorker::createSharingGroup,
        [this](const std::string& result) { handleSharingGroupCreationResult(result); }, vaultUuid, teamId);
}

std::string SharingSyncWorker::createSharingGroup(std::string vaultUuid, std::string teamId) {
    const std::string notAttempted = json{{"success", false}}.dump();
    if (!AccountStatus::isHubVaultSharingEnabled())
        return notAttempted;
    auto primary = openPrimary(teamId);
    if (!primary || !primary->sharedVaults())
        return notAttempted;
    const auto record = primary->sharedVaults()->getVaultRecord(vaultUuid, false);
    if (!record || isEmpty(record->meta_info) || !record->meta_info.is_object())
        return notAttempted;
    const json teamInfo = record->meta_info.value("teamInfo", json::object());
    if (isEmpty(teamInfo) || !teamInfo.is_object())
        return notAttempted;
    const json type = teamInfo.value("sync_type", json(0));
    const int syncType = type.is_number_integer() ? type.get<int>() : 0;
    // Only vaults that live in a company cloud space get a hub group.
    if (syncType != 2 && syncType != 5 && syncType != 7 && syncType != 8)
        return notAttempted;
    return HubSharingServices::hooks()
        .sharingApiWorker()
        ->doCreateSharingGroup(primary, vaultUuid, teamId)
        .dump();
}

void SharingSyncWorker::handleSharingGroupCreationResult(const std::string& result) {
    debugLine("handleSharingGroupCreationResult",
              "Sharing group creation status :: " + result + " " + nowText());
}

// ---- meta sync ----------------------------------------------------------------

void SharingSyncWorker::scheduleSharedVaultMetaSync(std::int32_t seconds) {
    if (seconds == -1) {
        AuxServices& services = AuxServices::instance();
        seconds = services.hubConnectionState().failed && !services.isHubAccessDenied() ? 15 : 600;
    }
    std::lock_guard lock(m_timerMutex);
    if (!m_metaSyncTimerKey.empty())
        TimerRegistry::instance().cancel(m_metaSyncTimerKey);
    m_metaSyncTimerKey =
        TimerRegistry::instance().schedule(&SharingSyncWorker::startSyncSharedVaultMeta, this, seconds, "{}");
}

void SharingSyncWorker::startSyncSharedVaultMeta(const std::string& /*data*/) {
    debugLine("startSyncSharedVaultMeta", "Updating shared vault meta STARTED " + nowText());
    runAsync(&SharingSyncWorker::updateAllSharedVaultsData,
             [this](const std::string& result) { handleSyncSharedVaultMetaDone(result); });
}

std::string SharingSyncWorker::updateAllSharedVaultsData() {
    std::lock_guard pass(m_passMutex);
    if (!AccountStatus::isHubVaultSharingEnabled()) {
        removeVaultsMountedThroughHub();
        m_vaultMounter.clearAutomountingData();
        return json{{"error", "Sharing not enabled."}, {"error_code", -1699}, {"success", true}}.dump();
    }
    const std::string teamId = HubSharingServices::firstBusinessTeamId();
    if (teamId.empty())
        return json{{"error", "Team not found."}, {"error_code", -1594}, {"success", false}}.dump();
    try {
        removeVaultsMountedByInactiveHub();
        const SharedVaultMetaMap hub =
            HubSharingServices::hooks().sharingApiWorker()->fetchSharedVaultsMeta(teamId);
        {
            std::lock_guard lock(m_dataMutex);
            m_hubSharingData = hub;
        }
        syncSharedVaultsMeta(teamId, getLocalSharingInfo(teamId), hub);
        applyHubSharingToVaults(vaultsWithoutSharingInfo(teamId), teamId, hub);
        return json{{"success", true}}.dump();
    } catch (const SharingCommandException& e) {
        debugLine("updateAllSharedVaultsData",
                  std::string("Error while performing sync of sharedVaultsData. ") + e.what());
        return e.toJson().dump();
    } catch (const std::exception& e) {
        debugLine("updateAllSharedVaultsData",
                  std::string("Error while performing sync of sharedVaultsData. ") + e.what());
        return e.what();
    }
}

bool SharingSyncWorker::syncSharedVaultsMeta(const std::string& teamId, const SharedVaultMetaMap& local,
                                             const SharedVaultMetaMap& hub) {
    for (const auto& [vaultUuid, mine] : local) {
        const auto found = hub.find(vaultUuid);
        if (found == hub.end()) {
            // The hub no longer backs this vault for the user.
            if (mine.isShared)
                removeSharedVault(vaultUuid, teamId, kReasonAccessRevoked, "syncSharedVaultsMeta",
                                  "Removing vault mounted from hub due to insufficient sharing data on hub.");
            else
                markSharingInfoDeleted(vaultUuid, teamId);
            continue;
        }
        const SharedVaultMeta& theirs = found->second;
        if (theirs.vaultGroupId != mine.vaultGroupId)
            continue;
        const bool localNewer = mine.keyData.secretLastChangedTime > theirs.keyData.secretLastChangedTime;
        const bool permissionChanged = !mine.samePermissions(theirs);
        SharedVaultMeta merged;
        merged.readOnly = theirs.readOnly;
        merged.autofillOnly = theirs.autofillOnly;
        merged.manager = theirs.manager;
        merged.isShared = mine.isShared;
        merged.vaultGroupId = mine.vaultGroupId;
        merged.keyData = localNewer ? mine.keyData : theirs.keyData;
        if (localNewer || permissionChanged)
            storeSharedVaultInfo(vaultUuid, teamId, merged);
        if (permissionChanged) {
            const auto metaHook = HubSharingServices::hooks().vaultMetaWithTeamInfo;
            const json meta = metaHook ? metaHook(vaultUuid, teamId) : json();
            if (!isEmpty(meta))
                Core::instance().notificationManager().notify("vault_meta_changed", "vault", meta.dump(),
                                                              vaultUuid, teamId);
        }
        if (localNewer)
            UploadVaultKeyData(vaultUuid, teamId);
    }
    return true;
}

void SharingSyncWorker::UploadVaultKeyData(const std::string& vaultUuid, const std::string& teamId) {
    if (!AccountStatus::isHubVaultSharingEnabled())
        return;
    auto primary = Core::instance().teamManager().getPrimaryVault(teamId);
    if (!primary || !primary->vaultShareInfoDB() ||
        !primary->vaultShareInfoDB()->isSharedInfoExistsForVault(vaultUuid))
        return;
    if (!getSharedInfoForVault(vaultUuid, teamId).isManager())
        return;
    const std::string groupId = primary->vaultShareInfoDB()->getVaultGroupId(hubServer(), vaultUuid);
    VaultSecretKeyData key;
    json reply;
    try {
        std::tie(key, reply) =
            HubSharingServices::hooks().sharingApiWorker()->updateVaultKey(vaultUuid, groupId, teamId);
    } catch (const std::exception& e) {
        debugLine("UploadVaultKeyData",
                  std::string("Error while uploading shared vault key data. ") + e.what());
        reply = json();
    }
    const auto success = reply.is_object() ? reply.find("success") : reply.end();
    if (reply.is_object() && success != reply.end() && success->is_boolean() && success->get<bool>())
        storeUploadedKeyData(vaultUuid, teamId, key);
}

void SharingSyncWorker::handleSyncSharedVaultMetaDone(const std::string& result) {
    debugLine("handleSyncSharedVaultMetaDone",
              "Updating shared vault meta FINISHED :: " + result + " " + nowText());
    scheduleSharedVaultMetaSync(-1);
    runNextHubService();
}

// ---- local records ------------------------------------------------------------

SharedVaultMeta SharingSyncWorker::getSharedInfoForVault(const std::string& vaultUuid,
                                                         const std::string& teamId) {
    auto primary = openPrimary(teamId);
    return primary ? primary->vaultShareInfoDB()->getSharedInfoForVault(vaultUuid) : SharedVaultMeta();
}

SharedVaultMetaMap SharingSyncWorker::getLocalSharingInfo(const std::string& teamId) {
    auto primary = openPrimary(teamId);
    return primary ? primary->vaultShareInfoDB()->getAllVaultsSharedInfoWithServerId(hubServer())
                   : SharedVaultMetaMap();
}

SharedVaultMetaMap SharingSyncWorker::getInactiveHubSharingInfo(const std::string& teamId) {
    auto primary = openPrimary(teamId);
    return primary ? primary->vaultShareInfoDB()->getAllVaultsSharedInfoWithInactiveServerId(hubServer())
                   : SharedVaultMetaMap();
}

bool SharingSyncWorker::storeSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId,
                                             const SharedVaultMeta& meta) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return false;
    const bool ok =
        primary->vaultShareInfoDB()->addOrUpdateVaultShareInfo(hubServer(), vaultUuid, teamId, meta);
    primary->setDirty(kSharingDirtyBit, false);
    if (const auto schedule = HubSharingServices::hooks().scheduleSync)
        schedule(primary->getUuid(), teamId, 5);
    return ok;
}

bool SharingSyncWorker::storeUploadedKeyData(const std::string& vaultUuid, const std::string& teamId,
                                             const VaultSecretKeyData& key) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return false;
    const bool ok = primary->vaultShareInfoDB()->updateVaultKeyData(hubServer(), vaultUuid, teamId, key);
    primary->setDirty(kSharingDirtyBit, false);
    if (const auto schedule = HubSharingServices::hooks().scheduleSync)
        schedule(primary->getUuid(), teamId, 5);
    return ok;
}

std::vector<std::string> SharingSyncWorker::vaultsWithoutSharingInfo(const std::string& teamId) {
    std::vector<std::string> uuids;
    auto primary = openPrimary(teamId);
    if (!primary || !primary->sharedVaults())
        return uuids;
    const SharedVaultMetaMap local = getLocalSharingInfo(teamId);
    for (const auto& record : primary->sharedVaults()->getAllVaultRecords()) {
        if (record.deleted != 0)
            continue;
        if (!record.isShared || local.find(record.vault_uuid) == local.end())
            uuids.push_back(record.vault_uuid);
    }
    return uuids;
}

void SharingSyncWorker::applyHubSharingToVaults(const std::vector<std::string>& vaultUuids,
                                                const std::string& teamId, const SharedVaultMetaMap& hub) {
    if (!openPrimary(teamId))
        return;
    const auto mark = HubSharingServices::hooks().markVaultSharedThroughHub;
    for (const std::string& vaultUuid : vaultUuids) {
        const auto found = hub.find(vaultUuid);
        if (found != hub.end() && mark)
            mark(vaultUuid, teamId, found->second);
    }
}

// ---- auto-mounting --------------------------------------------------------------

void SharingSyncWorker::autoMountBusinessTeamVaults() {
    if (!SecureSettings::instance().isOpen())
        throw CommandException("Secure settings is not open.", -1);
    const std::string teamId = HubSharingServices::firstBusinessTeamId();
    auto primary = teamId.empty() ? nullptr : Core::instance().teamManager().getPrimaryVault(teamId);
    if (!primary)
        throw CommandException("Team primary vault not found", -1);
    startAutoMountingSharedVaults(primary->getTeamId());
}

void SharingSyncWorker::startAutoMountingSharedVaults(const std::string& teamId) {
    debugLine("startAutoMountingSharedVaults", "Updating shared vault meta STARTED " + nowText());
    runAsync(
        &SharingSyncWorker::doSharedVaultsAutoMounting,
        [this](const std::string& result) { handleAutoMountingResult(result); }, teamId);
}

std::string SharingSyncWorker::doSharedVaultsAutoMounting(std::string teamId) {
    try {
        return m_vaultMounter.mountAllSharedVaults(teamId);
    } catch (const CommandException& e) {
        const std::string text = e.toJson().dump();
        debugLine("doSharedVaultsAutoMounting", "Error while auto mounting shared vaults. " + text);
        return text;
    } catch (const std::exception& e) {
        debugLine("doSharedVaultsAutoMounting",
                  std::string("Error while auto mounting shared vaults. ") + e.what());
        return json{{"success", false}}.dump();
    }
}

void SharingSyncWorker::handleAutoMountingResult(const std::string& result) {
    debugLine("handleAutoMountingResult", "Sharing group creation status :: " + result + " " + nowText());
    runNextHubService();
}

bool SharingSyncWorker::clearAutoMountingQueue() {
    return m_vaultMounter.clearAutomountingData();
}

std::pair<SharedVaultData, json> SharingSyncWorker::fetchSharedVaultData(const std::string& vaultUuid,
                                                                         const std::string& teamId,
                                                                         const json& cloudData) {
    const auto api = HubSharingServices::hooks().sharingApiWorker();
    VaultSharingRequest request;
    request.vault = CloudVaultData::createVaultDataObject(vaultUuid, teamId, cloudData);
    const json reply = api->fetchVaultGroupId(std::move(request));
    if (!reply.is_object())
        throw json::type_error::create(306, std::string("cannot use value() with ") + reply.type_name(),
                                       &reply);
    const auto success = reply.find("success");
    if (success != reply.end() && success->is_boolean() && success->get<bool>())
        return api->fetchDataFromServer(reply.value("vault_group_id", std::string()));
    return {SharedVaultData(), reply};
}

SharedVaultMetaMap SharingSyncWorker::hubSharedVaultsData() const {
    std::lock_guard lock(m_dataMutex);
    return m_hubSharingData;
}

// ---- removal of hub-mounted vaults ------------------------------------------------

bool SharingSyncWorker::markSharingInfoDeleted(const std::string& vaultUuid, const std::string& teamId) {
    auto primary = openPrimary(teamId);
    if (!primary)
        return false;
    const bool ok = primary->vaultShareInfoDB()->removeSharedInfoForVault(vaultUuid);
    primary->setDirty(kSharingDirtyBit, false);
    if (const auto schedule = HubSharingServices::hooks().scheduleSync)
        schedule(primary->getUuid(), teamId, 5);
    return ok;
}

void SharingSyncWorker::removeSharedVault(const std::string& vaultUuid, const std::string& teamId, int reason,
                                          const char* context, const char* logText) {
    std::lock_guard lock(m_removalMutex);
    bool removed = true;
    if (Core::instance().teamManager().getVault(vaultUuid, teamId)) {
        if (Logger::isLevelEnabled(LogLevel::Info))
            LogMessage(LogLevel::Info, std::string("Ovelin::SharingSyncWorker::") + context).append(logText);
        const auto remove = HubSharingServices::hooks().removeVault;
        const json reply = remove ? remove(vaultUuid, teamId, reason) : json::object();
        removed = reply.is_object() && reply.value("success", false);
    }
    if (removed)
        markSharingInfoDeleted(vaultUuid, teamId);
}

void SharingSyncWorker::removeMountedVaults(bool sharingOn, int reason, const char* context,
                                            const char* logText) {
    if (AccountStatus::isHubVaultSharingEnabled() != sharingOn || !SecureSettings::instance().isOpen())
        return;
    std::lock_guard lock(m_removalMutex);
    const std::string teamId = HubSharingServices::firstBusinessTeamId();
    auto primary = openPrimary(teamId);
    if (!primary || !primary->sharedVaults()) {
        debugLine(context, " Primary vault is nullPtr or is not open. ");
        return;
    }
    const auto records = primary->sharedVaults()->getAllVaultRecords();
    const SharedVaultMetaMap sharing =
        sharingOn ? getInactiveHubSharingInfo(teamId) : primary->vaultShareInfoDB()->getAllVaultsSharedInfo();
    for (const auto& record : records) {
        if (!record.isShared && record.deleted == 0)
            continue;
        const auto found = sharing.find(record.vault_uuid);
        // Vaults the user manages stay: the user shared them.
        if (found != sharing.end() && found->second.isShared && !found->second.isManager())
            removeSharedVault(record.vault_uuid, teamId, reason, context, logText);
    }
}

void SharingSyncWorker::removeVaultsMountedByInactiveHub() {
    removeMountedVaults(true, kReasonHubChanged, "removeVaultsMountedByInactiveHub",
                        "Removing vault mounted from hub due hub inactivation.");
}

void SharingSyncWorker::removeVaultsMountedThroughHub() {
    removeMountedVaults(false, kReasonHubRemoved, "removeVaultsMountedThroughHub",
                        "Removing vault mounted from hub due to sharing getting disabled.");
}

} // namespace Ovelin
