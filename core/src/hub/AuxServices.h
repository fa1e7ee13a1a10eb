#pragma once

#include "hub/HubConnectionState.h"
#include "hub/HubRequestContext.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class AuditAPIWorker;
class AuxAuthHandler;
class CryptoOperations;
class EventWorker;
class Vault;

// The core's single holder of everything that talks to the organisation's
// hub: the sign-in handler, the business-key operations and the audit upload
// worker, the hub connection state with its notifications, and the background
// tasks that sign in, set the user's keys up and send pending changes.
//
// Members are handed out as shared handles under one guard, so a task on
// another thread never meets a half-built or destroyed member.
class AuxServices {
public:
    // Services outside the hub that the background tasks drive; an unbound
    // hook is skipped (a query answers as "nothing there").
    struct Hooks {
        std::function<std::shared_ptr<Vault>()> firstBusinessPrimaryVault;
        std::function<std::uint64_t(const std::shared_ptr<Vault>&)> lastSyncDoneTime;
        std::function<void(const std::string& vaultUuid, const std::string& teamId, int delaySeconds)>
            scheduleSync;
        std::function<void(bool pending)> setUserKeysSetupPending;
        std::function<void(const nlohmann::json& options)> startUploadChain;
        std::function<bool(const std::string& vaultUuid, const std::string& teamId)> resolveVaultPassword;
        std::function<void(const std::string& vaultUuid, const std::string& teamId)>
            removeVaultWithChangedPassword;
        std::function<void()> removeVaultsMountedThroughHub;
        std::function<void(const std::string& vaultUuid, const std::string& teamId)> updateSharingGroup;
        std::function<void(std::uint64_t delaySeconds)> scheduleVaultSummaryUpload;
    };

    AuxServices();
    ~AuxServices();
    AuxServices(const AuxServices&) = delete;
    AuxServices& operator=(const AuxServices&) = delete;

    static AuxServices& instance();

    void setHooks(Hooks hooks);
    Hooks hooks() const;

    // ---- hub state ------------------------------------------------------------
    void setHubConnectionState(const std::string& message, std::int32_t code);
    void markHubConnected(bool notify);
    HubConnectionState hubConnectionState() const;
    nlohmann::json checkHubResponse();
    bool isHubAccessDenied() const;
    bool isAuthRequired() const { return m_authRequired.load(); }
    void setAuthRequired(bool value) { m_authRequired.store(value); }
    bool isCertNoticeSent() const { return m_certNoticeSent.load(); }
    void setCertNoticeSent(bool value) { m_certNoticeSent.store(value); }
    // Sets the flag; true when this call set it.
    bool markCertNoticeSent();
    bool isUserKeysConflict() const { return m_userKeysConflict.load(); }
    // The policy re-check after the hub refused a token.
    void fetchLatestPolicy();

    // ---- members --------------------------------------------------------------
    std::shared_ptr<AuxAuthHandler> authHandler();
    std::shared_ptr<CryptoOperations> cryptoOperations();
    std::shared_ptr<AuditAPIWorker> auditApiWorker();
    EventWorker& eventWorker();
    bool hasAuthHandler() const;

    void initializeServices();
    bool initializeRecoveryServices(const nlohmann::json& hubSection);
    void enableWorker(int kind);
    void setupCryptoOperations();
    void resetServices();
    void checkMdmHub() const;
    std::string hubServerUrl() const;
    static std::string hubVersion();
    // The request context of the stored account status; empty texts without
    // hub settings.
    static HubRequestContext setupCertificatePin();
    // The primary vault of the oldest business team; null when there is none.
    static std::shared_ptr<Vault> firstBusinessPrimaryVault();

    // ---- background tasks -----------------------------------------------------
    void doCreateTokens(const nlohmann::json& data, const std::string& email);
    void doFetchSecureToken(bool force);
    void setupServices();
    void doSetupUserKeys(const std::shared_ptr<Vault>& vault);
    void doResolveVaultPassword(const std::string& vaultUuid, const std::string& teamId);
    void doUpdateUserEmail(const std::string& email);

    nlohmann::json connectHub(const nlohmann::json& data, const std::string& email);
    void doSetupServices();
    nlohmann::json setupUserKeys(const std::shared_ptr<Vault>& vault, bool notifyConflict);
    void updateChangedUserEmail();
    void handleVaultSynced(const std::string& vaultUuid, const std::string& teamId, bool changed);

    // Waits for every task started so far (quit, tests).
    void waitForTasks();

    static constexpr const char* kChangedEmailKey = "changed_user_email";

private:
    void startTask(std::function<void()> body);
    void buildHandler(const std::string& email, const std::string& serverUrl, const std::string& serverId,
                      bool replace);
    void fetchSecureToken(bool force);
    void updateUserEmailNow(const std::string& email);

    mutable std::mutex m_membersMutex;
    std::shared_ptr<AuxAuthHandler> m_handler;
    std::shared_ptr<AuditAPIWorker> m_auditWorker;
    std::shared_ptr<CryptoOperations> m_crypto;

    std::atomic<bool> m_authRequired{false};
    std::atomic<bool> m_certNoticeSent{false};
    std::atomic<bool> m_userKeysConflict{false};
    std::mutex m_hubLock;
    std::mutex m_userKeysLock;

    mutable std::mutex m_stateMutex;
    HubConnectionState m_connectionState;

    mutable std::mutex m_hooksMutex;
    Hooks m_hooks;

    std::mutex m_tasksMutex;
    std::vector<std::future<void>> m_pendingTasks;
};

} // namespace Ovelin
