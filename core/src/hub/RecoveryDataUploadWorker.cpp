#include "hub/RecoveryDataUploadWorker.h"

#include "account/RecoveryCommandProcessor.h"
#include "commands/Core.h"
#include "events/EventHubLink.h"
#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "hub/CloudVaultData.h"
#include "hub/HubServiceScheduler.h"
#include "hub/HubSharingServices.h"
#include "hub/IHubConnection.h"
#include "hub/RecoveryApiWorker.h"
#include "hub/RecoveryHandler.h"
#include "hub/VaultPasswordRecovery.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "sync/SyncController.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr const char* kNoPrimaryText = "Error while getting primary vault";

void debugLine(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string context(const char* operation) {
    return std::string("Ovelin::RecoveryDataUploadWorker::") + operation;
}

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

RecoveryDataUploadWorker::Hooks& storedHooks() {
    static RecoveryDataUploadWorker::Hooks hooks = RecoveryDataUploadWorker::defaultHooks();
    return hooks;
}

bool isEmpty(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

bool succeeded(const json& reply) {
    const auto found = reply.find("success");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// The team's primary vault with its upload table: a primary vault that was
// never opened has no table yet and counts as missing.
std::shared_ptr<Vault> primaryWithTable(const std::string& teamId, bool mustBeOpen) {
    auto primary = Core::instance().teamManager().getPrimaryVault(teamId);
    if (!primary || !primary->vaultPasswordRecovery() || (mustBeOpen && !primary->isOpen()))
        return nullptr;
    return primary;
}

std::shared_ptr<RecoveryApiWorker> hubRecoveryClient() {
    AuxServices& services = AuxServices::instance();
    if (!services.hasAuthHandler())
        throw RuntimeError("RecoveryApiWorker not initialized.", -1797);
    std::shared_ptr<CryptoOperations> crypto;
    std::shared_ptr<AuxAuthHandler> handler;
    try {
        crypto = services.cryptoOperations();
        handler = services.authHandler();
    } catch (const std::exception&) {
        throw RuntimeError("RecoveryApiWorker not initialized.", -1797);
    }
    return std::make_shared<RecoveryApiWorker>(std::shared_ptr<IHubConnection>(std::move(handler)),
                                               std::move(crypto));
}

std::vector<std::string> teamIdsForSlug(const std::string& slug) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    return settings.database().executor_bind_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_slug = ?;", std::make_tuple(slug));
}

} // namespace

// ---- hooks --------------------------------------------------------------------

RecoveryDataUploadWorker::Hooks RecoveryDataUploadWorker::hooks() {
    std::lock_guard lock(hooksMutex());
    return storedHooks();
}

void RecoveryDataUploadWorker::install(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    storedHooks() = std::move(hooks);
}

RecoveryDataUploadWorker::Hooks RecoveryDataUploadWorker::defaultHooks() {
    Hooks h;
    h.hubServerUrl = [] { return AuxServices::instance().hubServerUrl(); };
    h.recoveryApiWorker = hubRecoveryClient;
    h.generateSecret = [](const std::string& vaultUuid, const std::string& teamId,
                          const std::string& groupKey, const std::string& email) {
        return AuxServices::instance().cryptoOperations()->generateSecretForVP(vaultUuid, teamId, groupKey,
                                                                               true, email);
    };
    h.vaultDataObject = [](const std::string& teamId, const std::string& vaultUuid) {
        return CloudVaultData::cloudVaultDataObject(teamId, vaultUuid);
    };
    h.hubVersion = [] { return AuxServices::hubVersion(); };
    h.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId, int seconds) {
        SyncController::instance().scheduleSyncForVault({vaultUuid, teamId}, seconds);
    };
    h.businessTeamId = [] { return HubSharingServices::firstBusinessTeamId(); };
    h.accountTeamIds = [] { return teamIdsForSlug(AccountStatus::teamId()); };
    h.hubRequestFailed = [] { return AuxServices::instance().hubConnectionState().failed; };
    h.hubAccessDenied = [] { return AuxServices::instance().isHubAccessDenied(); };
    h.runNextHubService = [] { HubServiceScheduler::instance().runNext(json::object()); };
    return h;
}

// ---- life ---------------------------------------------------------------------

RecoveryDataUploadWorker::~RecoveryDataUploadWorker() {
    {
        // No timer may fire into a worker that is gone.
        std::lock_guard lock(m_timerMutex);
        if (!m_timerKey.empty())
            TimerRegistry::instance().cancel(m_timerKey);
        m_timerKey.clear();
    }
    stopTasks();
}

RecoveryDataUploadWorker& RecoveryDataUploadWorker::instance() {
    return Core::instance().recoveryDataUploadWorker();
}

// ---- rows -------------------------------------------------------------------------

void RecoveryDataUploadWorker::updateVaultRecoveryData(const std::string& vaultUuid,
                                                       const std::string& teamId, const bool& secretChanged) {
    RecoveryDataUploadWorker& worker = instance();
    if (RecoveryHandler::isRecoveryConfigured()) {
        const auto status = worker.getVpUploadStatusForAllVaults(teamId);
        const bool present = status.count(vaultUuid) != 0;
        worker.addOrUpdateVpUploadStatus(vaultUuid, teamId, secretChanged, !present);
        worker.scheduleRecoveryDataUpload(secretChanged ? 2 : 5);
        return;
    }
    // Without recovery the hub must not keep a secret that no longer opens the vault.
    if (secretChanged)
        worker.removeVpUploadStatus(vaultUuid, teamId);
}

bool RecoveryDataUploadWorker::isAccountTeam(const std::string& teamId) {
    const auto lookup = hooks().accountTeamIds;
    if (!lookup)
        return false;
    const std::vector<std::string> ids = lookup();
    return std::find(ids.begin(), ids.end(), teamId) != ids.end();
}

void RecoveryDataUploadWorker::markPrimaryChanged(const std::shared_ptr<Vault>& primary) {
    primary->setDirty(kRecoveryDirtyMask, false);
    if (const auto schedule = hooks().scheduleSync)
        schedule(primary->getUuid(), primary->getTeamId(), 5);
}

void RecoveryDataUploadWorker::addOrUpdateVpUploadStatus(const std::string& vaultUuid,
                                                         const std::string& teamId, bool reset, bool add) {
    if (teamId == "local" || !isAccountTeam(teamId))
        return;
    const auto primary = primaryWithTable(teamId, false);
    if (!primary) {
        debugLine(context("addOrUpdateVpUploadStatus"), kNoPrimaryText);
        return;
    }
    const std::string server = hooks().hubServerUrl();
    VaultPasswordRecovery& table = *primary->vaultPasswordRecovery();
    if (add)
        table.addVpUploadStatus(server, vaultUuid);
    if (reset)
        table.updateVpUploadStatus(server, vaultUuid, "", false);
    if (add || reset)
        markPrimaryChanged(primary);
}

void RecoveryDataUploadWorker::removeVpUploadStatus(const std::string& vaultUuid, const std::string& teamId) {
    if (teamId == "local")
        return;
    const auto primary = primaryWithTable(teamId, false);
    if (!primary) {
        debugLine(context("removeVpUploadStatus"), kNoPrimaryText);
        return;
    }
    primary->vaultPasswordRecovery()->removeVpUploadStatus(hooks().hubServerUrl(), vaultUuid);
    markPrimaryChanged(primary);
}

std::unordered_map<std::string, bool>
RecoveryDataUploadWorker::getVpUploadStatusForAllVaults(const std::string& teamId) {
    std::unordered_map<std::string, bool> result;
    if (teamId == "local")
        return result;
    const auto primary = primaryWithTable(teamId, false);
    if (!primary) {
        debugLine(context("getVpUploadStatusForAllVaults"), kNoPrimaryText);
        return result;
    }
    for (const auto& [uuid, status] :
         primary->vaultPasswordRecovery()->getVaultsRecoveryStatus(hooks().hubServerUrl()))
        result.emplace(uuid, status.uploaded);
    return result;
}

std::vector<std::string>
RecoveryDataUploadWorker::fetchVaultsToUploadRecoveryData(const std::string& publicKeyHash,
                                                          const std::string& teamId) {
    std::vector<std::string> pending;
    if (teamId == "local")
        return pending;
    const auto primary = primaryWithTable(teamId, true);
    if (!primary) {
        debugLine(context("fetchVaultsToUploadRecoveryData"), kNoPrimaryText);
        return pending;
    }
    TeamManager& teams = Core::instance().teamManager();
    for (const auto& [uuid, row] :
         primary->vaultPasswordRecovery()->getVaultsRecoveryStatus(hooks().hubServerUrl())) {
        const auto vault = teams.getVault(uuid, teamId);
        if (!vault)
            continue;
        const std::int32_t fixed =
            vault->vaultSettings() ? vault->vaultSettings()->getIntForKey(kFixFlagKey, uuid) : 0;
        // A new group key, a password changed after the upload, or a vault
        // whose secret was never checked since the fix: send it again.
        const bool upToDate =
            row.uploaded && row.publicKeyHash == publicKeyHash &&
            vault->getLastPasswordChangedTime() <= static_cast<std::uint64_t>(row.updatedAt) && fixed != 0;
        if (!upToDate)
            pending.push_back(uuid);
    }
    return pending;
}

bool RecoveryDataUploadWorker::hasVaultsToUploadRecoveryData(const std::string& publicKeyHash) {
    const auto lookup = hooks().accountTeamIds;
    if (!lookup)
        return false;
    for (const std::string& teamId : lookup())
        if (!fetchVaultsToUploadRecoveryData(publicKeyHash, teamId).empty())
            return true;
    return false;
}

bool RecoveryDataUploadWorker::updateVpUploadStatus(const std::string& vaultUuid, const std::string& teamId,
                                                    const std::string& publicKeyHash, const bool& uploaded) {
    if (teamId == "local")
        return true;
    const auto primary = primaryWithTable(teamId, true);
    if (!primary) {
        debugLine(context("updateVpUploadStatus"), kNoPrimaryText);
        return false;
    }
    const auto vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen()) {
        debugLine(context("updateVpUploadStatus"),
                  "Error while getting vault. Vault UUID : " + vaultUuid + " TeamID : " + teamId);
        return false;
    }
    const bool ok = primary->vaultPasswordRecovery()->updateVpUploadStatus(hooks().hubServerUrl(), vaultUuid,
                                                                           publicKeyHash, uploaded);
    primary->setDirty(kRecoveryDirtyMask, false);
    if (vault->vaultSettings())
        vault->vaultSettings()->setIntForKey(kFixFlagKey, 1, vaultUuid);
    if (const auto schedule = hooks().scheduleSync)
        schedule(primary->getUuid(), primary->getTeamId(), 5);
    return ok;
}

// ---- upload cycle -----------------------------------------------------------------

void RecoveryDataUploadWorker::scheduleRecoveryDataUpload(std::int32_t seconds) {
    if (seconds == -1) {
        const Hooks h = hooks();
        const bool failed = h.hubRequestFailed && h.hubRequestFailed();
        const bool denied = h.hubAccessDenied && h.hubAccessDenied();
        seconds = failed && !denied ? 15 : 600;
    }
    std::lock_guard lock(m_timerMutex);
    if (!m_timerKey.empty())
        TimerRegistry::instance().cancel(m_timerKey);
    m_timerKey = TimerRegistry::instance().schedule(&RecoveryDataUploadWorker::runRecoveryDataUpload, this,
                                                    seconds, "{}");
}

void RecoveryDataUploadWorker::runRecoveryDataUpload(const std::string& data) {
    runAsync(
        &RecoveryDataUploadWorker::uploadDataForSubscribedTeam,
        [this](const std::string& result) { handleUploadResult(result); }, data);
}

std::string RecoveryDataUploadWorker::uploadDataForSubscribedTeam(std::string /*data*/) {
    // A failure before the upload proper (no recovery client yet, an odd
    // setting, the settings store closed) still ends with a result, so the
    // completion re-arms the timer and the hub service chain goes on.
    try {
        return uploadPendingData();
    } catch (const CommandException& e) {
        debugLine(context("uploadDataForSubscribedTeam"),
                  "Error in uploading vault recovery data" + e.toJson().dump());
        return e.toJson().dump();
    } catch (const std::exception& e) {
        debugLine(context("uploadDataForSubscribedTeam"),
                  std::string("Error in uploading vault recovery data") + e.what());
        return json{{"error", e.what()}, {"success", false}}.dump();
    }
}

std::string RecoveryDataUploadWorker::uploadPendingData() {
    const std::string success = json{{"success", true}}.dump();
    const std::string failure = json{{"success", false}}.dump();
    if (!AccountStatus::isVaultRecoveryEnabled())
        return success;
    const Hooks h = hooks();
    const std::shared_ptr<RecoveryApiWorker> api = h.recoveryApiWorker();
    const GroupPublicKey key = api->getGroupPublicKeyHash(RecoveryApiWorker::kGroupUid);
    if (key.publicKey.empty() || key.publicKeyHash.empty())
        return failure;
    if (!hasVaultsToUploadRecoveryData(key.publicKeyHash))
        return success;
    // Failures of the uploads end as the result of uploadDataForSubscribedTeam.
    const std::string teamId = h.businessTeamId ? h.businessTeamId() : std::string();
    if (teamId.empty())
        return failure;
    const std::string version = h.hubVersion ? h.hubVersion() : std::string();
    const bool batch = !version.empty() && StringUtils::compareVersions(version, "1.06") >= 0;
    const std::vector<std::string> pending = fetchVaultsToUploadRecoveryData(key.publicKeyHash, teamId);
    if (batch) {
        if (!pending.empty())
            uploadRecoveryDataForMultipleVaults(key, key.publicKeyHash, pending, teamId);
    } else {
        for (const std::string& uuid : pending)
            uploadRecoveryDataForVault(key, key.publicKeyHash, uuid, teamId);
    }
    return success;
}

json RecoveryDataUploadWorker::recoveryEntry(const VaultSecret& secret) {
    return {{"secret_key", secret.secret},
            {"secret_last_changed_time", secret.lastPasswordChangedTime},
            {"secret_changing_device", secret.lastPasswordChangingDevice},
            {"pbkdf2_iteration_count", secret.kdfIter}};
}

bool RecoveryDataUploadWorker::uploadRecoveryDataForMultipleVaults(const GroupPublicKey& groupKey,
                                                                   const std::string& publicKeyHash,
                                                                   const std::vector<std::string>& vaultUuids,
                                                                   const std::string& teamId) {
    if (groupKey.publicKey.empty()) {
        debugLine(context("uploadRecoveryDataForMultipleVaults"), "Error in fetching group public Key");
        return false;
    }
    if (appExitFlag().load())
        return false;
    const Hooks h = hooks();
    const std::string email = StringUtils::toLower(AccountStatus::email());
    json body = {{"vaults_info", json::array()}};
    for (const std::string& uuid : vaultUuids) {
        const VaultSecret secret = h.generateSecret(uuid, teamId, groupKey.publicKey, email);
        if (secret.secret.empty()) {
            debugLine(context("uploadRecoveryDataForMultipleVaults"), "Error in generating secret Key");
            return false;
        }
        json entry = recoveryEntry(secret);
        const json vault = h.vaultDataObject ? h.vaultDataObject(teamId, uuid) : json();
        if (isEmpty(vault))
            continue;
        entry["vault"] = vault;
        body["vaults_info"].push_back(std::move(entry));
    }
    if (body["vaults_info"].empty())
        return true;
    const json reply = h.recoveryApiWorker()->setMultipleRecoveryData(body);
    if (!succeeded(reply))
        return false;
    for (const std::string& uuid : vaultUuids)
        if (!updateVpUploadStatus(uuid, teamId, publicKeyHash, true))
            return false;
    return true;
}

bool RecoveryDataUploadWorker::uploadRecoveryDataForVault(const GroupPublicKey& groupKey,
                                                          const std::string& publicKeyHash,
                                                          const std::string& vaultUuid,
                                                          const std::string& teamId) {
    if (groupKey.publicKey.empty()) {
        debugLine(context("uploadRecoveryDataForVault"), "Error in fetching group public Key");
        return false;
    }
    if (appExitFlag().load())
        return false;
    const Hooks h = hooks();
    const std::string email = AccountStatus::teamAccountEmail(teamId);
    const VaultSecret secret = h.generateSecret(vaultUuid, teamId, groupKey.publicKey, email);
    if (secret.secret.empty()) {
        debugLine(context("uploadRecoveryDataForVault"), "Error in generating secret Key");
        return false;
    }
    json entry = recoveryEntry(secret);
    const json vault = h.vaultDataObject ? h.vaultDataObject(teamId, vaultUuid) : json();
    if (isEmpty(vault))
        return false;
    entry["vault"] = vault;
    if (!succeeded(h.recoveryApiWorker()->setRecoveryData(entry)))
        return false;
    return updateVpUploadStatus(vaultUuid, teamId, publicKeyHash, true);
}

void RecoveryDataUploadWorker::handleUploadResult(const std::string& /*result*/) {
    notifyTeamPrimaryDataUploaded();
    scheduleRecoveryDataUpload(-1);
    if (const auto next = hooks().runNextHubService)
        next();
}

void RecoveryDataUploadWorker::notifyTeamPrimaryDataUploaded() {
    if (!SecureSettings::instance().isOpen())
        return;
    const Hooks h = hooks();
    std::string teamId;
    try {
        teamId = h.businessTeamId ? h.businessTeamId() : std::string();
    } catch (const std::exception&) {
        return;
    }
    if (teamId.empty())
        return;
    const auto primary = primaryWithTable(teamId, true);
    if (!primary ||
        !primary->vaultPasswordRecovery()->getVpUploadStatusForVault(h.hubServerUrl(), "team-primary"))
        return;
    Core::instance().notificationManager().notify("master_team_primary_data_uploaded", "recovery", "{}",
                                                  "team-primary", teamId);
}

} // namespace Ovelin
