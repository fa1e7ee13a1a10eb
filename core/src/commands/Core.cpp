#include "commands/Core.h"

#include "audit/AuditServices.h"
#include "audit/IdenticalPasswordServices.h"
#include "cache/CacheServices.h"
#include "commands/SSODomainHandler.h"
#include "events/AnalyticsManager.h"
#include "events/EventCacheManager.h"
#include "events/EventManager.h"
#include "events/EventServices.h"
#include "events/EventUploader.h"
#include "favicon/FaviconController.h"
#include "account/AccountServices.h"
#include "account/AccountStatusServices.h"
#include "alerts/AlertManager.h"
#include "alerts/AlertServices.h"
#include "alerts/UpdateChecker.h"
#include "commands/entities/PasswordStrength.h"
#include "hub/PinPolicy.h"
#include "favicon/FaviconServices.h"
#include "websecurity/AuditTower.h"
#include "websecurity/WebsiteSecurityServices.h"
#include "pwn/PwnCheckerController.h"
#include "pwn/PwnServices.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "hub/AuxServices.h"
#include "hub/HubServices.h"
#include "hub/HubSharingServices.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "hub/RecoveryServices.h"
#include "passkeys/PasskeyItemServices.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "sync/CloudCommandProcessor.h"
#include "sync/RestoreController.h"
#include "sync/SyncController.h"
#include "sync/adaptor/BoxServices.h"
#include "commands/VaultProcessor.h"
#include "sync/adaptor/ICloudServices.h"
#include "sync/adaptor/OneDriveServices.h"
#include "sync/adaptor/DropboxServices.h"
#include "sync/adaptor/GoogleDriveServices.h"
#include "sync/adaptor/WebDAVServices.h"
#include "teams/TeamShareProcessor.h"
#include "share/ShareServices.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultTeamDirectory.h"

namespace Ovelin {

namespace {

std::atomic<Core*> g_current{nullptr};

std::int64_t systemSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

Core::Core() : Core(systemSeconds) {}

Core::Core(Clock clock) : m_clock(clock ? std::move(clock) : Clock(systemSeconds)) {
    Core* expected = nullptr;
    g_current.compare_exchange_strong(expected, this);
    // Vaults ask the registry for their team's primary vault.
    VaultTeamDirectory::setPrimaryLookup(
        [](const std::string& teamId) { return Core::instance().teamManager().getPrimaryVault(teamId); });
    m_faviconController = std::make_unique<FaviconController>();
    m_pwnCheckerController = std::make_unique<Pwn::PwnCheckerController>();
    m_alertManager = std::make_unique<AlertManager>();
    m_updateChecker = std::make_unique<UpdateChecker>();
    m_auditTower = std::make_unique<AuditTower>();
    m_eventCacheDB = std::make_unique<EventCacheManager>();
    m_eventManager = std::make_unique<EventManager>();
    m_analyticsManager = std::make_unique<AnalyticsManager>();
    m_eventUploader = std::make_unique<EventUploader>();
    m_syncController = std::make_unique<SyncController>();
    m_restoreController = std::make_unique<RestoreController>();
    if (g_current.load() == this)
        installEventServices(*this);
    if (g_current.load() == this)
        installFaviconServices(*this);
    if (g_current.load() == this)
        installPwnServices(*this);
    if (g_current.load() == this)
        installAlertServices(*this);
    if (g_current.load() == this)
        installWebsiteSecurityServices(*this);
    if (g_current.load() == this)
        installAccountServices(*this);
    if (g_current.load() == this)
        installAccountStatusServices(*this);
    // The organisation's "no patterns" PIN rule asks the strength estimate.
    PinPolicy::setWeakPinCheck([](const secure_string& pin) { return PasswordStrength::isWeakPin(pin.c_str()); });
    if (g_current.load() == this)
        installIdenticalPasswordServices(*this);
    if (g_current.load() == this)
        installAuditServices(*this);
    if (g_current.load() == this)
        HubServices::install(*this);
    if (g_current.load() == this)
        installPasskeyServices(*this);
    if (g_current.load() == this)
        installCacheServices(*this);
    m_hubSharing = std::make_unique<HubSharingServices>();
    if (g_current.load() == this)
        installHubSharingServices(*this);
    m_recoveryUploader = std::make_unique<RecoveryDataUploadWorker>();
    if (g_current.load() == this)
        installRecoveryServices(*this);
    if (g_current.load() == this)
        installSyncServices(*this);
    if (g_current.load() == this)
        installCloudCommandServices(*this);
    if (g_current.load() == this)
        installGoogleDriveServices(*this);
    if (g_current.load() == this) {
        installDropboxServices(*this);
        installBoxServices(*this);
    }
    if (g_current.load() == this)
        installWebDAVServices(*this);
    if (g_current.load() == this) {
        installICloudServices(*this);
        installOneDriveServices(*this);
        installHubPermissionServices(*this);
    }
    m_teamShareProcessor = std::make_unique<TeamShareProcessor>();
    if (g_current.load() == this)
        installTeamShareServices(*this);
    if (g_current.load() == this)
        installShareServices(*this);
}

Core::~Core() {
    // Runs still in flight and the vaults' workers reach the services through
    // this root: they end while it is still the current one. The hub's
    // process-wide background runs hold vaults of this root, so they go first.
    AuxServices::instance().waitForTasks();
    // Restore downloads report into the sync controller and the teams; they
    // end while the controller they report to still stands.
    m_restoreController->clearRestores();
    m_restoreController.reset();
    m_syncController.reset();
    m_hubSharing.reset();
    m_recoveryUploader.reset();
    m_updateChecker.reset();
    m_pwnCheckerController.reset();
    m_faviconController.reset();
    m_teamManager.clear();
    // The uploaders keep timers and tasks in this root's registries, and so
    // do the event stores' schedulers: they end while it is the current one.
    m_eventUploader.reset();
    m_analyticsManager.reset();
    m_eventManager.reset();
    m_eventCacheDB.reset();
    // Jobs of workers that outlive this root still report to its task
    // registry and reach its services: they end before either goes.
    m_taskRegistry.waitForRunningJobs();
    Core* expected = this;
    g_current.compare_exchange_strong(expected, nullptr);
}

Core& Core::instance() {
    if (Core* current = g_current.load())
        return *current;
    static Core fallback;
    return *g_current.load();
}

AppState Core::getAppState() const {
    return static_cast<AppState>(m_appState.load());
}

void Core::setAppState(AppState state) {
    m_appState.exchange(static_cast<std::int32_t>(state));
    if (state == AppState::OPEN_UNLOCKED) {
        const std::int64_t now = m_clock();
        m_credentialVerifiedAt.store(now);
        m_unlockedAt.store(now);
    }
}

Config& Config::instance() {
    return Core::instance().config();
}

bool Core::isLocked() const {
    return isLockedState(getAppState());
}

void Core::touchCredentialVerifiedTime() {
    m_credentialVerifiedAt.store(m_clock());
}

void Core::setActiveVault(const std::string& vaultUuid, const std::string& teamId) {
    std::lock_guard lock(m_activeVaultMutex);
    m_activeVault = {vaultUuid, teamId};
}

std::pair<std::string, std::string> Core::getActiveVault() const {
    std::lock_guard lock(m_activeVaultMutex);
    return m_activeVault;
}

std::unique_ptr<secure_string> Core::decryptToSecureString(const std::string& cipherText) {
    return MemoryCipher::instance().decryptToSecureString(cipherText);
}

std::string Core::encryptSecure(const std::unique_ptr<secure_string>& text) {
    return MemoryCipher::instance().encryptSecure(text);
}

bool Core::isVaultOpenAndReadOnly(const std::string& vaultUuid, const std::string& teamId) {
    auto vault = m_teamManager.getVault(vaultUuid, teamId);
    return vault && vault->isOpen() && vault->isReadOnly();
}

nlohmann::json Core::startUnlockedServices(bool firstUnlock) {
    try {
        runUnlockedServices(firstUnlock);
        return {{"success", true}};
    } catch (const CommandException& e) {
        return e.toJson();
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::Core::startUnlockedServices").append(e.what());
        return makeErrorResponse(std::string("Exception occur.") + e.what(), -990);
    } catch (...) {
        return makeErrorResponse("Exception occur.unknown error", -990);
    }
}

void Core::runUnlockedServices(bool firstUnlock) {
    const UnlockHooks& hooks = m_unlockHooks;
    if (hooks.scheduleCloudIntegrator)
        hooks.scheduleCloudIntegrator();
    if (firstUnlock) {
        if (hooks.startSyncController)
            hooks.startSyncController();
        if (hooks.onFirstUnlock)
            hooks.onFirstUnlock();
        m_alertManager->loadCounters();
        m_faviconController->forceFavDomainRefreshOnce();
        m_alertManager->raiseBreachAlert();
    } else {
        const bool recoveryPending =
            hooks.isRecoveryPasswordChangePending && hooks.isRecoveryPasswordChangePending();
        if (hooks.scheduleAllSyncs)
            hooks.scheduleAllSyncs(recoveryPending ? 1 : 5);
        if (hooks.checkPasswordsOfAllVaults)
            hooks.checkPasswordsOfAllVaults();
    }
    if (hooks.rebuildSsoPasswordCache)
        hooks.rebuildSsoPasswordCache();
    else if (SecureSettings::instance().isOpen())
        SSODomainHandler().refreshAll();
    if (hooks.checkMasterPasswordCompromised)
        hooks.checkMasterPasswordCompromised();
    auto master = m_teamManager.getMasterPrimaryVault();
    if (master && master->isOpen() && hooks.onUnlockedWithItems)
        hooks.onUnlockedWithItems(hooks.masterVaultItemCount ? hooks.masterVaultItemCount() : 0);
    if (master && master->isOpen())
        m_updateChecker->onOvelinAppUnlocked();
    if (hooks.startAnalytics)
        hooks.startAnalytics();
    if (hooks.scheduleProfileTracking)
        hooks.scheduleProfileTracking();
    if (hooks.openEventCaches)
        hooks.openEventCaches();
}

} // namespace Ovelin
