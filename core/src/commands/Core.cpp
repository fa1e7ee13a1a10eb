#include "commands/Core.h"

#include "commands/SSODomainHandler.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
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
}

Core::~Core() {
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
    if (hooks.startAnalytics)
        hooks.startAnalytics();
    if (hooks.scheduleProfileTracking)
        hooks.scheduleProfileTracking();
    if (hooks.openEventCaches)
        hooks.openEventCaches();
}

} // namespace Ovelin
