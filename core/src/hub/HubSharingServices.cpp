#include "hub/HubSharingServices.h"

#include "account/AccountServerApiHandler.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "hub/MetaUpdateTracker.h"
#include "hub/SharingApiWorker.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "hub/UserProfileTracker.h"
#include "security/AccountStatus.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "sync/SyncController.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

using json = nlohmann::json;

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

HubSharingServices::Hooks& currentHooks() {
    static HubSharingServices::Hooks hooks = HubSharingServices::defaultHooks();
    return hooks;
}

std::shared_ptr<SharingApiWorker> hubSharingClient() {
    AuxServices& services = AuxServices::instance();
    if (!services.hasAuthHandler())
        throw RuntimeError("SharingApiWorker not initialized.", -1699);
    std::shared_ptr<CryptoOperations> crypto;
    try {
        crypto = services.cryptoOperations();
    } catch (const std::exception&) {
        throw RuntimeError("SharingApiWorker not initialized.", -1699);
    }
    return std::make_shared<SharingApiWorker>(std::shared_ptr<IHubConnection>(services.authHandler()),
                                              std::move(crypto));
}

json markSharedThroughHub(const std::string& vaultUuid, const std::string& teamId,
                          const SharedVaultMeta& meta) {
    auto primary = Core::instance().teamManager().getPrimaryVault(teamId);
    if (!primary || !primary->isOpen())
        return {{"success", false}};
    SharingDataHandler::instance().addSharedVaultInfo(vaultUuid, teamId, meta);
    return {{"success", true}};
}

json vaultMetaWithTeamInfo(const std::string& vaultUuid, const std::string& teamId) {
    auto vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen())
        return nullptr;
    json meta = vault->metaJson();
    meta["team_id"] = teamId;
    meta["vault_uuid"] = vaultUuid;
    meta["vault_read_only"] = vault->isReadOnly();
    meta["shared_permission"] = vault->permissionsJson();
    return meta;
}

} // namespace

HubSharingServices::HubSharingServices()
    : m_syncWorker(std::make_unique<SharingSyncWorker>()),
      m_profileTracker(std::make_unique<UserProfileTracker>()),
      m_metaTracker(std::make_unique<MetaUpdateTracker>()) {}

HubSharingServices::~HubSharingServices() {
    m_metaTracker.reset();
    m_profileTracker.reset();
    m_syncWorker.reset();
}

HubSharingServices::Hooks HubSharingServices::hooks() {
    std::lock_guard lock(hooksMutex());
    return currentHooks();
}

void HubSharingServices::install(Hooks hooks) {
    std::lock_guard lock(hooksMutex());
    currentHooks() = std::move(hooks);
}

HubSharingServices::Hooks HubSharingServices::defaultHooks() {
    Hooks h;
    h.sharingApiWorker = hubSharingClient;
    h.hubServerUrl = [] { return AuxServices::instance().hubServerUrl(); };
    h.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId, int seconds) {
        SyncController::instance().scheduleSyncForVault({vaultUuid, teamId}, seconds);
    };
    h.hasSyncWorker = [](const std::string& vaultUuid, const std::string& teamId) {
        return SyncController::instance().hasSyncWorker({vaultUuid, teamId});
    };
    h.removeVault = [](const std::string& vaultUuid, const std::string& teamId, int reason) {
        return VaultProcessor::removeVault(vaultUuid, teamId, false, reason, false);
    };
    h.markVaultSharedThroughHub = markSharedThroughHub;
    h.cloudVaultInfo = [](const std::string& vaultUuid, const std::string& teamId) {
        return VaultProcessor::processGetCloudVaultInfo({{"vault_uuid", vaultUuid}, {"team_id", teamId}});
    };
    h.vaultMetaWithTeamInfo = vaultMetaWithTeamInfo;
    h.fetchMemberEmails = [](const std::vector<std::string>& ids) {
        return accountServerApi().fetchMemberEmails(std::set<std::string>(ids.begin(), ids.end()));
    };
    return h;
}

std::string HubSharingServices::firstBusinessTeamId() {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    const auto rows = settings.database().executor_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
        "LIMIT 1;");
    return rows.empty() ? std::string() : rows.front();
}

void HubSharingServices::updateTeamAccountEmail(const std::string& teamId, const std::string& email) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    settings.database().executor_bind_single("UPDATE team_accounts SET email_id = ? WHERE team_id = ?;",
                                             std::make_tuple(email, teamId));
}

void installHubSharingServices(Core& core) {
    // The hub services reach sharing through their own hook table; fill in
    // only the members sharing stands for.
    AuxServices::Hooks aux = AuxServices::instance().hooks();
    aux.resolveVaultPassword = [](const std::string& vaultUuid, const std::string& teamId) {
        return SharingDataHandler::instance().resolveVaultPassword(vaultUuid, teamId);
    };
    aux.removeVaultWithChangedPassword = [](const std::string& vaultUuid, const std::string& teamId) {
        VaultProcessor::removeVault(vaultUuid, teamId, false, 3, true);
    };
    aux.removeVaultsMountedThroughHub = [] {
        SharingSyncWorker& worker = SharingSyncWorker::instance();
        worker.removeVaultsMountedThroughHub();
        worker.clearAutoMountingQueue();
    };
    aux.updateSharingGroup = [](const std::string& vaultUuid, const std::string& teamId) {
        SharingSyncWorker::instance().startSharingGroupCreation(vaultUuid, teamId);
    };
    // Setting up the user's keys can wait for the first good round of the master team's primary vault.
    aux.setUserKeysSetupPending = [](bool pending) { TeamManager::instance().setUserKeysRetryPending(pending); };
    AuxServices::instance().setHooks(std::move(aux));

    Core::UnlockHooks& unlock = core.unlockHooks();
    unlock.scheduleProfileTracking = [] { UserProfileTracker::instance().startTracking(0); };
}

} // namespace Ovelin
