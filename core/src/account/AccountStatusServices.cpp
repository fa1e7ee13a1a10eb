#include "account/AccountStatusServices.h"

#include "account/AccountStateHandler.h"
#include "account/AccountStatusUpdater.h"
#include "account/RecoveryCommandProcessor.h"
#include "commands/Core.h"
#include "events/EventManager.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxServices.h"
#include "hub/CloudIntegrator.h"
#include "hub/CryptoOperations.h"
#include "pwn/PwnCheckerController.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "sync/SyncController.h"
#include "sync/SyncObservable.h"
#include "vault/VaultManager.h"

namespace Ovelin {

namespace {

// Re-applies the hub settings of the stored record: nothing for a hub that
// device management does not prescribe; without hub settings the vaults the
// hub mounted go; otherwise the hub services are set up again.
void refreshHubServices() {
    if (!AccountStatus::isHubUrlMatchingMdm())
        return;
    AuxServices& hub = AuxServices::instance();
    if (!AccountStatus::hasAuxService()) {
        const AuxServices::Hooks hooks = hub.hooks();
        if (hooks.removeVaultsMountedThroughHub)
            hooks.removeVaultsMountedThroughHub();
        return;
    }
    hub.initializeServices();
}

// Hands each completed sync of an observed vault to the account state
// handler, where a master-password verdict may be waiting for it.
class PrimaryVaultSyncObserver : public SyncObserver {
public:
    void onSyncDone(const nlohmann::json&, const std::string& vaultUuid, const std::string& teamId) override {
        AccountStateHandler::instance().onSyncDone(vaultUuid, teamId);
    }
};

SyncObserver* primaryVaultSyncObserver() {
    static PrimaryVaultSyncObserver* observer = new PrimaryVaultSyncObserver;
    return observer;
}

// The teams of a former organisation leave the registry: their vaults are
// closed and the teams dropped; the master team only has its vaults closed.
// Their files stay on disk.
bool emptyAllTeams(const std::string& teamSlug) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        return false;
    const auto teamIds = settings.database().executor_bind_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_slug = ?;", std::make_tuple(teamSlug));
    TeamManager& teams = Core::instance().teamManager();
    bool all = true;
    for (const std::string& teamId : teamIds) {
        if (!SyncController::instance().removeTeamSyncWorkers(teamId))
            all = false;
        auto manager = teams.getVaultManager(teamId);
        if (manager && !manager->closeAllVaults())
            all = false;
        if (teamId != teams.getMasterTeamId())
            teams.forgetTeam(teamId);
        all = AccountStatus::clearStateFlags().value("success", false) && all;
    }
    return all;
}

} // namespace

void installAccountStatusServices(Core& core) {
    AccountStatusUpdater::Services updater = AccountStatusUpdater::services();
    updater.refreshHubServices = refreshHubServices;
    updater.setHubAuthRequired = [](bool required) { AuxServices::instance().setAuthRequired(required); };
    updater.resetHubServices = [] { AuxServices::instance().resetServices(); };
    updater.setHubConnectionFailed = [](const std::string& message, std::int32_t code) {
        AuxServices::instance().setHubConnectionState(message, code);
    };
    updater.scheduleCloudIntegratorRun = [](std::uint32_t seconds) {
        CloudIntegrator::instance().scheduleConfigurationFetch(seconds);
    };
    updater.refreshPasswordRule = [](std::int32_t seconds) {
        CloudIntegrator::instance().schedulePasswordRulesFetch(seconds);
    };
    updater.sendConnectToCloudEvent = [](const std::string& event) {
        CloudIntegrator::instance().sendConnectToCloudEvent(event);
    };
    updater.sendPendingUserPreferences = [] {
        CloudIntegrator::instance().updateUserPreferencesIfRequired();
    };
    updater.reportBusinessUserProfile = [](const nlohmann::json& profile) {
        CloudIntegrator::instance().updateBusinessUserProfile(profile);
    };
    updater.emptyAllTeams = emptyAllTeams;
    updater.hasSyncWorker = [](const std::string& vaultUuid, const std::string& teamId) {
        return SyncController::instance().hasSyncWorker({vaultUuid, teamId});
    };
    updater.scheduleSync = [](const std::string& vaultUuid, const std::string& teamId, int seconds) {
        SyncController::instance().scheduleSyncForVault({vaultUuid, teamId}, seconds);
    };
    updater.observeSync = [](const std::string& vaultUuid, const std::string& teamId, bool observe) {
        if (observe)
            SyncController::instance().addObserver({vaultUuid, teamId}, primaryVaultSyncObserver());
        else
            SyncController::instance().removeObserver({vaultUuid, teamId});
    };
    updater.startCompromisedPasswordCheck = [] {
        Pwn::PwnCheckerController::instance().autoCheckVaultPasswords(true, "all", "all-teams");
    };
    AccountStatusUpdater::install(std::move(updater));

    RecoveryCommandProcessor::Services recovery = RecoveryCommandProcessor::services();
    recovery.setupHubFromPolicy = [](const nlohmann::json& hubSettings) {
        return AuxServices::instance().initializeRecoveryServices(hubSettings);
    };
    recovery.isHubAuthRequired = [] { return AuxServices::instance().isAuthRequired(); };
    recovery.setupUserKeys = [](const std::shared_ptr<Vault>& vault) {
        return AuxServices::instance().setupUserKeys(vault, true);
    };
    recovery.decryptWithGroupKey = [](const std::string& encrypted, const std::string& memberSecret,
                                      const std::string& groupKey) {
        auto crypto = AuxServices::instance().cryptoOperations();
        if (!crypto)
            throw RuntimeError("CryptoOperations not initialized.", -1);
        return crypto->decryptWithGroupKey(encrypted, memberSecret, groupKey);
    };
    recovery.logRecoveryEvent = [](const std::string& name) {
        EventManager::instance().logRecoveryEvent(name, "", nlohmann::json::object(),
                                                  nlohmann::json::object(), false);
    };
    RecoveryCommandProcessor::install(std::move(recovery));

    core.commandRouter().setProcessor("recovery", [](const std::string& action, const nlohmann::json& data) {
        return RecoveryCommandProcessor::processCommand(action, data);
    });
}

} // namespace Ovelin
