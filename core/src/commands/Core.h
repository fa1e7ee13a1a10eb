#pragma once

#include "commands/CommandRouter.h"
#include "commands/CoreConfigurator.h"
#include "commands/NotificationManager.h"
#include "commands/TaskRegistry.h"
#include "commands/TeamManager.h"
#include "foundation/AppState.h"
#include "foundation/Config.h"
#include "network/NetCommandProcessor.h"
#include "security/SecureMemory.h"
#include "utils/TimerRegistry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ovelin {

class AnalyticsManager;
class SyncController;
class RestoreController;
class EventCacheManager;
class EventManager;
class EventUploader;
class AlertManager;
class UpdateChecker;
class AuditTower;
class FaviconController;
class HubSharingServices;
class RecoveryDataUploadWorker;
class TeamShareProcessor;
namespace Pwn {
class PwnCheckerController;
}

// The core root: the one object that owns the core's long-lived services, so
// that each has exactly one instance, created in one place and destroyed in
// the reverse order. The desktop application creates it at start-up and
// deletes it at quit; Core::instance() reaches it (and makes a process-wide one
// on first use when nothing created it, as in tools and tests).
//
// Constructing the root only initialises memory: no file is read, no database
// opened, no thread or timer started. The "config" command and the first
// unlock start the services.
class Core {
public:
    // Whole Unix seconds; a seam so that the times kept here can be tested.
    using Clock = std::function<std::int64_t()>;

    Core();
    explicit Core(Clock clock);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static Core& instance();

    AppState getAppState() const;
    // Entering OPEN_UNLOCKED (also again while unlocked) stamps unlockedAt and
    // credentialVerifiedAt with the current time.
    void setAppState(AppState state);
    bool isLocked() const;
    // The master password was proven without a change of state.
    void touchCredentialVerifiedTime();
    std::int64_t getUnlockedAt() const { return m_unlockedAt.load(); }
    std::int64_t getCredentialVerifiedAt() const { return m_credentialVerifiedAt.load(); }
    std::int64_t now() const { return m_clock(); }

    Config& config() { return m_config; }
    TaskRegistry& taskRegistry() { return m_taskRegistry; }
    TimerRegistry& timerRegistry() { return m_timerRegistry; }
    TeamManager& teamManager() { return m_teamManager; }
    CoreConfigurator& coreConfigurator() { return m_coreConfigurator; }
    NotificationManager& notificationManager() { return m_notificationManager; }
    NetCommandProcessor& netCommandProcessor() { return m_netCommandProcessor; }
    CommandRouter& commandRouter() { return m_commandRouter; }
    FaviconController& faviconController() { return *m_faviconController; }
    AlertManager& alertManager() { return *m_alertManager; }
    UpdateChecker& updateChecker() { return *m_updateChecker; }
    AuditTower& auditTower() { return *m_auditTower; }
    Pwn::PwnCheckerController& pwnCheckerController() { return *m_pwnCheckerController; }
    EventCacheManager& eventCacheDB() { return *m_eventCacheDB; }
    EventManager& eventManager() { return *m_eventManager; }
    AnalyticsManager& analyticsManager() { return *m_analyticsManager; }
    HubSharingServices& hubSharing() { return *m_hubSharing; }
    RecoveryDataUploadWorker& recoveryDataUploadWorker() { return *m_recoveryUploader; }
    EventUploader& eventUploader() { return *m_eventUploader; }
    SyncController& syncController() { return *m_syncController; }
    RestoreController& restoreController() { return *m_restoreController; }
    TeamShareProcessor& teamShareProcessor() { return *m_teamShareProcessor; }

    // Records which vault the user interface shows.
    void setActiveVault(const std::string& vaultUuid, const std::string& teamId);
    std::pair<std::string, std::string> getActiveVault() const;
    // The process memory cipher, with which the desktop layer keeps sensitive
    // command texts enciphered while they wait in ordinary memory.
    static std::unique_ptr<secure_string> decryptToSecureString(const std::string& cipherText);
    static std::string encryptSecure(const std::unique_ptr<secure_string>& text);

    // The named vault is registered, open and marked read-only.
    bool isVaultOpenAndReadOnly(const std::string& vaultUuid, const std::string& teamId);

    // Starts the services that wait for an unlock; firstUnlock is true for the
    // first unlock since the program started. Runs on a pool task, so nothing
    // may escape it: a failing step ends the start and the answer is the error
    // reply of that failure, else {"success": true}.
    nlohmann::json startUnlockedServices(bool firstUnlock);
    // The hooks of the unlock start, bound by the services built above the
    // core; an unbound hook is skipped.
    struct UnlockHooks {
        std::function<void()> scheduleCloudIntegrator;
        std::function<void()> startSyncController;
        std::function<void(int delaySeconds)> scheduleAllSyncs;
        std::function<void()> onFirstUnlock;
        std::function<void()> checkPasswordsOfAllVaults;
        std::function<void()> rebuildSsoPasswordCache;
        std::function<void()> checkMasterPasswordCompromised;
        std::function<void(std::uint64_t itemCount)> onUnlockedWithItems;
        std::function<void()> startAnalytics;
        std::function<void()> scheduleProfileTracking;
        std::function<void()> openEventCaches;
        std::function<bool()> isRecoveryPasswordChangePending;
        std::function<std::uint64_t()> masterVaultItemCount;
    };
    UnlockHooks& unlockHooks() { return m_unlockHooks; }

private:
    void runUnlockedServices(bool firstUnlock);

    // Declaration order is construction order; destruction runs in reverse.
    std::atomic<std::int32_t> m_appState{0};
    std::atomic<std::int64_t> m_unlockedAt{0};
    std::atomic<std::int64_t> m_credentialVerifiedAt{0};
    Config m_config;
    TaskRegistry m_taskRegistry;
    TimerRegistry m_timerRegistry;
    TeamManager m_teamManager;
    CoreConfigurator m_coreConfigurator;
    NotificationManager m_notificationManager;
    NetCommandProcessor m_netCommandProcessor;
    CommandRouter m_commandRouter;
    std::unique_ptr<FaviconController> m_faviconController;
    std::unique_ptr<AlertManager> m_alertManager;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<AuditTower> m_auditTower;
    std::unique_ptr<Pwn::PwnCheckerController> m_pwnCheckerController;
    std::unique_ptr<EventCacheManager> m_eventCacheDB;
    std::unique_ptr<EventManager> m_eventManager;
    std::unique_ptr<AnalyticsManager> m_analyticsManager;
    std::unique_ptr<HubSharingServices> m_hubSharing;
    std::unique_ptr<RecoveryDataUploadWorker> m_recoveryUploader;
    std::unique_ptr<EventUploader> m_eventUploader;
    std::unique_ptr<SyncController> m_syncController;
    std::unique_ptr<RestoreController> m_restoreController;
    std::unique_ptr<TeamShareProcessor> m_teamShareProcessor;
    UnlockHooks m_unlockHooks;
    mutable std::mutex m_activeVaultMutex;
    std::pair<std::string, std::string> m_activeVault;
    Clock m_clock;
};

} // namespace Ovelin
