#include "hub/AuxServices.h"

#include "account/AccountServerApiHandler.h"
#include "commands/Core.h"
#include "events/EventManager.h"
#include "events/EventWorker.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/AuditAPIWorker.h"
#include "hub/AuxAuthHandler.h"
#include "hub/CryptoOperations.h"
#include "hub/HubReplies.h"
#include "hub/HubSharingServices.h"
#include "hub/MetaUpdateTracker.h"
#include "security/AccountStatus.h"
#include "security/AuthID.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Ovelin {

namespace {

constexpr const char* kMdmMismatchText = "AuxService policy-MDM Hub mismatched.";
constexpr std::int32_t kMdmMismatch = -1885;
using HubReplies::kInvalidData;
using HubReplies::kInvalidDataText;
constexpr const char* kDefaultServerId = "aux_server_uuid";

void debugLine(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

void notify(const std::string& name, const std::string& data, const std::string& vault = "primary",
            const std::string& team = "local") {
    Core::instance().notificationManager().notify(name, "alert", data, vault, team);
}

std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_string())
        return {};
    return object.at(key).get<std::string>();
}

// A missing trailing "/" is added to both, then letter case is ignored; an
// empty address never matches.
bool sameHubUrl(std::string a, std::string b) {
    if (a.empty() || b.empty())
        return false;
    for (std::string* url : {&a, &b}) {
        if (url->back() != '/')
            url->push_back('/');
        std::transform(url->begin(), url->end(), url->begin(),
                       [](unsigned char c) { return std::tolower(c); });
    }
    return a == b;
}

// "vault_recovery" is a number or a boolean; other types are the JSON
// library's type error.
bool recoverySwitch(const nlohmann::json& section) {
    const nlohmann::json value = section.value("vault_recovery", nlohmann::json(0));
    if (value.is_boolean())
        return value.get<bool>();
    return value.get<double>() != 0;
}

void logTaskFailure(const char* context) {
    try {
        throw;
    } catch (const CommandException& e) {
        debugLine(context, e.toJson().dump());
    } catch (const std::exception& e) {
        debugLine(context, e.what());
    } catch (...) {
        debugLine(context, "ERROR!!! Exception Occurred!");
    }
}

} // namespace

AuxServices::AuxServices() = default;

AuxServices::~AuxServices() {
    waitForTasks();
}

AuxServices& AuxServices::instance() {
    // Lives until the process ends: tasks and timers may still reach it while
    // the other statics are torn down.
    static AuxServices* services = new AuxServices;
    return *services;
}

void AuxServices::setHooks(Hooks hooks) {
    std::lock_guard lock(m_hooksMutex);
    m_hooks = std::move(hooks);
}

AuxServices::Hooks AuxServices::hooks() const {
    std::lock_guard lock(m_hooksMutex);
    return m_hooks;
}

// ---- hub state --------------------------------------------------------------

void AuxServices::setHubConnectionState(const std::string& message, std::int32_t code) {
    nlohmann::json data;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_connectionState.failed && m_connectionState.code == code) {
            m_connectionState.message = message;
            return;
        }
        m_connectionState = {true, code, message};
        data = m_connectionState.toJson();
    }
    data["p"] = 80;
    notify("hub_connection_failed", data.dump());
}

void AuxServices::markHubConnected(bool notifyRecovery) {
    bool wasFailed = false;
    {
        std::lock_guard lock(m_stateMutex);
        wasFailed = m_connectionState.failed;
        m_connectionState = {};
    }
    if (wasFailed && notifyRecovery)
        notify("hub_connection_successful", "");
}

HubConnectionState AuxServices::hubConnectionState() const {
    std::lock_guard lock(m_stateMutex);
    return m_connectionState;
}

nlohmann::json AuxServices::checkHubResponse() {
    setHubConnectionState(kInvalidDataText, kInvalidData);
    return {{"error_code", kInvalidData}, {"error", kInvalidDataText}, {"success", false}};
}

bool AuxServices::isHubAccessDenied() const {
    return isAuthRequired() || hubConnectionState().code == 403 || isCertNoticeSent();
}

bool AuxServices::markCertNoticeSent() {
    bool expected = false;
    return m_certNoticeSent.compare_exchange_strong(expected, true);
}

void AuxServices::fetchLatestPolicy() {
    std::lock_guard lock(m_hubLock);
    if (!AccountStatus::hasAuxService())
        throw CommandException("Ovelin hub is removed", -1886);
    const nlohmann::json answer = accountServerApi().getLatestAuxServicePolicy();
    const bool success = answer.value("success", false);
    const std::int32_t errorCode = answer.value("error_code", 0);
    if (success) {
        std::shared_ptr<AuxAuthHandler> handler;
        {
            std::lock_guard members(m_membersMutex);
            handler = m_handler;
        }
        if (handler)
            handler->notifyAuthRequired();
        return;
    }
    if (errorCode == -1883) {
        setAuthRequired(false);
        markHubConnected(false);
        notify("hub_removed", "");
        throw CommandException("Ovelin hub is removed", -1886);
    }
    throw CommandException("Error occurred while fetching latest policy.", errorCode);
}

// ---- members ----------------------------------------------------------------

void AuxServices::checkMdmHub() const {
    if (!AccountStatus::isHubUrlMatchingMdm())
        throw CommandException(kMdmMismatchText, kMdmMismatch);
}

std::shared_ptr<AuxAuthHandler> AuxServices::authHandler() {
    checkMdmHub();
    std::lock_guard lock(m_membersMutex);
    if (!m_handler)
        throw std::runtime_error("AuxAuthHandler not initialized");
    return m_handler;
}

std::shared_ptr<CryptoOperations> AuxServices::cryptoOperations() {
    checkMdmHub();
    std::lock_guard lock(m_membersMutex);
    if (!m_crypto)
        throw RuntimeError("CryptoOperations not initialized.", -1);
    return m_crypto;
}

std::shared_ptr<AuditAPIWorker> AuxServices::auditApiWorker() {
    checkMdmHub();
    std::lock_guard lock(m_membersMutex);
    if (!m_auditWorker)
        throw RuntimeError("AuditAPIWorker not initialized.", -1);
    return m_auditWorker;
}

EventWorker& AuxServices::eventWorker() {
    checkMdmHub();
    EventManager& events = EventManager::instance();
    if (!events.hasEventWorker())
        throw RuntimeError("Event worker not initialized.", -1);
    return events.eventWorker();
}

bool AuxServices::hasAuthHandler() const {
    std::lock_guard lock(m_membersMutex);
    return m_handler != nullptr;
}

void AuxServices::buildHandler(const std::string& email, const std::string& serverUrl,
                               const std::string& serverId, bool replace) {
    AuthID id(kAuxServerRemoteId, email);
    std::lock_guard lock(m_membersMutex);
    if (m_handler && !replace)
        return;
    m_handler = std::make_shared<AuxAuthHandler>(*this, std::move(id), serverUrl, serverId);
}

void AuxServices::setupCryptoOperations() {
    checkMdmHub();
    std::lock_guard lock(m_membersMutex);
    if (!m_handler)
        throw std::runtime_error("AuxAuthHandler not initialized");
    m_crypto = std::make_shared<CryptoOperations>(m_handler, m_handler->serverUuid());
}

void AuxServices::enableWorker(int kind) {
    if (kind < 0 || kind > 3)
        return;
    std::lock_guard lock(m_membersMutex);
    if ((kind == 0 || kind == 1) && !m_crypto)
        throw std::runtime_error("CryptoOperations not initialized");
    if (!m_handler)
        throw std::runtime_error("AuxAuthHandler not initialized");
    switch (kind) {
    case 2:
        if (!m_auditWorker)
            m_auditWorker = std::make_shared<AuditAPIWorker>(*this, m_handler);
        break;
    case 3:
        EventManager::instance().enableEventWorker();
        break;
    default:
        // The sharing and recovery workers belong to their own services,
        // which reach the hub through cryptoOperations() and authHandler().
        break;
    }
}

void AuxServices::resetServices() {
    {
        std::lock_guard lock(m_membersMutex);
        m_auditWorker.reset();
        m_crypto.reset();
        m_handler.reset();
    }
    EventManager::instance().disableEventWorker();
}

std::string AuxServices::hubServerUrl() const {
    std::lock_guard lock(m_membersMutex);
    return m_handler ? m_handler->serverUuid() : std::string();
}

std::string AuxServices::hubVersion() {
    const secure_string stored =
        SecureSettings::instance().getSecureValueForKey(AuxAuthHandler::kAuthTokenKey, "");
    auto [value, ok] = JsonUtils::parseSecureJson(stored);
    if (!ok || !value.is_object() || value.empty())
        return {};
    if (!value.contains("hub_version") || !value.at("hub_version").is_string())
        return "1.02";
    const secure_string version = value.at("hub_version").get<secure_string>();
    return std::string(version.data(), version.size());
}

HubRequestContext AuxServices::setupCertificatePin() {
    HubRequestContext context;
    const nlohmann::json section = AccountStatus::auxService();
    if (!AccountStatus::isPresent(section))
        return context;
    context.serverUrl = text(section, "server_url");
    context.teamId = AccountStatus::teamId();
    context.serverId = text(section, "server_id");
    const std::string hash = text(section, "server_certificate_sha256_hash");
    if (!hash.empty()) {
        const std::string pin = "sha256//" + hash;
        context.pinnedKey.assign(pin.data(), pin.size());
    }
    AuxAuthHandler::applyUserAgentRule(context);
    return context;
}

void AuxServices::initializeServices() {
    if (!AccountStatus::isHubUrlMatchingMdm())
        return;
    const std::string email = AccountStatus::email();
    nlohmann::json section = AccountStatus::auxService();
    if (!AccountStatus::isPresent(section)) {
        std::lock_guard lock(m_stateMutex);
        m_connectionState = {};
        return;
    }
    section["team_id"] = AccountStatus::teamId();
    const nlohmann::json summary = section.value("vault_summary", nlohmann::json::object());
    try {
        const std::string serverUrl = section.value("server_url", nlohmann::json()).get<std::string>();
        const std::string serverId =
            section.contains("server_id") ? section.at("server_id").get<std::string>() : kDefaultServerId;
        if (!hasAuthHandler()) {
            checkMdmHub();
            buildHandler(email, serverUrl, serverId, false);
        }
        setupCryptoOperations();
        const bool sharing = section.value("vault_sharing", false);
        const bool auditLogs = section.value("audit_logs", false);
        const bool recovery = recoverySwitch(section);
        const bool summaryOn = summary.is_object() && !summary.empty() && summary.value("enabled", false);
        if (sharing)
            enableWorker(0);
        if (recovery)
            enableWorker(1);
        if (summaryOn)
            enableWorker(2);
        if (auditLogs) {
            enableWorker(3);
            doFetchSecureToken(false);
        }
        EventManager::instance().handleAppUnlock(section);
    } catch (const std::exception& e) {
        debugLine("Ovelin::AuxServices::initializeServices",
                  std::string("Exception while initializing aux services.") + e.what());
    }
}

bool AuxServices::initializeRecoveryServices(const nlohmann::json& hubSection) {
    if (!AccountStatus::isHubUrlMatchingMdm() || hubSection.is_null() || hubSection.empty())
        return false;
    if (!recoverySwitch(hubSection))
        return false;
    const std::string serverUrl = hubSection.at("server_url").get<std::string>();
    const std::string serverId =
        hubSection.contains("server_id") ? hubSection.at("server_id").get<std::string>() : kDefaultServerId;
    if (!hasAuthHandler()) {
        checkMdmHub();
        buildHandler(AccountStatus::email(), serverUrl, serverId, false);
    }
    setupCryptoOperations();
    enableWorker(1);
    std::lock_guard lock(m_hubLock);
    if (!authHandler()->checkAuthRequired())
        setAuthRequired(false);
    return true;
}

std::shared_ptr<Vault> AuxServices::firstBusinessPrimaryVault() {
    std::string teamId;
    try {
        teamId = HubSharingServices::firstBusinessTeamId();
    } catch (const std::exception&) {
        return nullptr; // no team registry while the settings store is closed
    }
    return teamId.empty() ? nullptr : Core::instance().teamManager().getPrimaryVault(teamId);
}

// ---- background tasks ---------------------------------------------------------

void AuxServices::startTask(std::function<void()> body) {
    std::lock_guard lock(m_tasksMutex);
    m_pendingTasks.push_back(std::async(std::launch::async, std::move(body)));
}

void AuxServices::waitForTasks() {
    for (;;) {
        std::vector<std::future<void>> tasks;
        {
            std::lock_guard lock(m_tasksMutex);
            tasks.swap(m_pendingTasks);
        }
        if (tasks.empty())
            return;
        for (auto& task : tasks)
            task.wait();
    }
}

void AuxServices::doCreateTokens(const nlohmann::json& data, const std::string& email) {
    if (!AccountStatus::isHubUrlMatchingMdm()) {
        setHubConnectionState(kMdmMismatchText, kMdmMismatch);
        return;
    }
    startTask([this, data, email] {
        try {
            connectHub(data, email);
        } catch (...) {
            logTaskFailure("Ovelin::AuxServices::doCreateTokens");
        }
        doFetchSecureToken(true);
    });
}

nlohmann::json AuxServices::connectHub(const nlohmann::json& data, const std::string& email) {
    const nlohmann::json code =
        data.is_object() ? data.value("aux_code", nlohmann::json()) : nlohmann::json();
    if (!code.is_object() || code.empty()) {
        setAuthRequired(false);
        setHubConnectionState("Ovelin hub is not configured!", -1886);
        throw CommandException("Ovelin hub is not configured!", -1886);
    }
    SecureSettings::instance().setSecureValueForKey(AuxAuthHandler::kJwtTokenKey,
                                                    secure_string(code.dump().c_str()));

    HubRequestContext context;
    context.serverUrl = text(code, "server_url");
    context.teamId = text(data, "team_slug");
    context.serverId = text(code, "server_id");
    const std::string mdmUrl = Config::instance().getHubUrlFromMdm();
    if (!mdmUrl.empty() && !sameHubUrl(mdmUrl, context.serverUrl)) {
        setHubConnectionState(kMdmMismatchText, kMdmMismatch);
        throw CommandException(kMdmMismatchText, kMdmMismatch);
    }
    const std::string hash = text(code, "server_certificate_sha256_hash");
    if (!hash.empty()) {
        const std::string pin = "sha256//" + hash;
        context.pinnedKey.assign(pin.data(), pin.size());
    }
    checkMdmHub();
    buildHandler(email, context.serverUrl, context.serverId.empty() ? kDefaultServerId : context.serverId,
                 true);
    const nlohmann::json answer = authHandler()->createTokens(context);
    if (answer.value("success", false)) {
        setupServices();
        setCertNoticeSent(false);
    }
    return answer;
}

void AuxServices::doFetchSecureToken(bool force) {
    startTask([this, force] {
        try {
            fetchSecureToken(force);
        } catch (...) {
            logTaskFailure("Ovelin::AuxServices::doFetchSecureToken");
        }
    });
}

void AuxServices::fetchSecureToken(bool force) {
    if (!AccountStatus::isAuditLogsEnabled() || !SecureSettings::instance().isOpen())
        return;
    std::shared_ptr<AuxAuthHandler> handler;
    {
        std::lock_guard lock(m_membersMutex);
        handler = m_handler;
    }
    if (!handler || (!force && handler->hasSecureTokens()))
        return;
    if (!authManager().hasAuth(handler->authID()))
        return;
    checkMdmHub();
    EventWorker& worker = eventWorker();
    const HubRequestContext context = setupCertificatePin();
    const HttpRequest request = AuxAuthHandler::buildRequest(
        context, "api/v1/audit/logs/token/", nlohmann::json{{"team_slug", context.teamId}}.dump(),
        handler->buildAuthHeaders(true, AuxTokenType::Access));
    const HttpResponse response = AuxAuthHandler::perform(request);
    if (response.hasError()) {
        setHubConnectionState(AuxAuthHandler::kConnectionFailedText,
                              handler->handleErrorCode(response.getStatusCode()));
        return;
    }
    if (response.getBody().empty()) {
        checkHubResponse();
        return;
    }
    nlohmann::json answer = nlohmann::json::parse(response.getBody());
    markHubConnected(true);
    if (!answer.contains("success"))
        answer["success"] = !answer.value("error", false);
    if (answer.at("success").get<bool>()) {
        handler->saveSecureTokens(answer);
        worker.scheduleEventUpload(1);
    }
}

void AuxServices::setupServices() {
    if (!AccountStatus::isHubUrlMatchingMdm())
        return;
    if (!AccountStatus::hasAuxService()) {
        // The hub is gone for this user: so are the vaults it mounted.
        if (const Hooks h = hooks(); h.removeVaultsMountedThroughHub)
            h.removeVaultsMountedThroughHub();
        return;
    }
    if (!AccountStatus::isHubUrlMatchingMdm())
        return;
    initializeServices();
    setCertNoticeSent(false);
    {
        std::lock_guard lock(m_hubLock);
        std::shared_ptr<AuxAuthHandler> handler;
        {
            std::lock_guard members(m_membersMutex);
            handler = m_handler;
        }
        if (!handler || handler->checkAuthRequired())
            return;
        setAuthRequired(false);
    }
    startTask([this] { doSetupServices(); });
}

void AuxServices::doSetupServices() {
    if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED)
        return;
    try {
        EventManager::instance().scheduleEventUpload(0);
        const Hooks h = hooks();
        const std::shared_ptr<Vault> vault =
            h.firstBusinessPrimaryVault ? h.firstBusinessPrimaryVault() : firstBusinessPrimaryVault();
        if (!vault)
            throw RuntimeError("First business team primary vault does not exist.", -1594);
        if (!vault->isOpen())
            throw RuntimeError("User keys cannot be fetched. DB closed.", -971);
        const std::shared_ptr<AuxAuthHandler> handler = authHandler();
        if (!handler->ensureAuthTokens())
            throw RuntimeError("Aux Auth Required.", -1884);
        if (!authManager().hasAuth(handler->authID()))
            authManager().setAuxAuthFromJson(handler->authID(),
                                             SecureSettings::instance().getAuxServerAuthToken());
        updateChangedUserEmail();
        const nlohmann::json answer = setupUserKeys(vault, true);
        const bool forceUpload = answer.value("success", false);
        MetaUpdateTracker::instance().scheduleTracking(0);
        if (h.startUploadChain)
            h.startUploadChain({{"force_upload", forceUpload}});
    } catch (const CommandException& e) {
        debugLine("Ovelin::AuxServices::doSetupServices", e.toJson().dump());
    } catch (const std::exception& e) {
        debugLine("Ovelin::AuxServices::doSetupServices", e.what());
    } catch (...) {
        debugLine("Ovelin::AuxServices::doSetupServices", "Exception Occured while user keys setUp!");
    }
}

nlohmann::json AuxServices::setupUserKeys(const std::shared_ptr<Vault>& vault, bool notifyConflict) {
    if (!vault || !vault->isOpen())
        throw CommandException("Primary vault is not open.", -1);
    std::lock_guard lock(m_userKeysLock);
    const Hooks h = hooks();
    const auto setPending = [&h](bool pending) {
        if (h.setUserKeysSetupPending)
            h.setUserKeysSetupPending(pending);
    };
    const auto scheduleSync = [&h, &vault] {
        if (h.scheduleSync)
            h.scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
    };
    const std::uint64_t lastSync = h.lastSyncDoneTime ? h.lastSyncDoneTime(vault) : 0;
    if (lastSync == 0) {
        setPending(true);
        throw RuntimeError("First Sync not completed.", -1);
    }
    const nlohmann::json answer = cryptoOperations()->registerUserKeys(vault, lastSync);
    m_userKeysConflict.store(false);
    if (answer.value("success", false)) {
        scheduleSync();
        setPending(false);
        setCertNoticeSent(false);
        return answer;
    }
    const nlohmann::json code = answer.value("error_code", nlohmann::json(0));
    const std::int64_t errorCode = code.is_number() ? code.get<std::int64_t>() : 0;
    if (errorCode == -1589) {
        // The hub wants this device's keys synchronised first.
        setPending(true);
        scheduleSync();
    } else if (errorCode == -1590) {
        m_userKeysConflict.store(true);
        setPending(false);
        if (notifyConflict)
            Core::instance().notificationManager().notify("userkeys_conflict", "alert", answer.dump(),
                                                          vault->getUuid(), vault->getTeamId());
    }
    return answer;
}

void AuxServices::doSetupUserKeys(const std::shared_ptr<Vault>& vault) {
    startTask([this, vault] {
        try {
            setupUserKeys(vault, true);
        } catch (...) {
            logTaskFailure("Ovelin::AuxServices::doSetupUserKeys");
        }
    });
}

void AuxServices::doResolveVaultPassword(const std::string& vaultUuid, const std::string& teamId) {
    startTask([this, vaultUuid, teamId] {
        const Hooks h = hooks();
        bool resolved = false;
        if (AccountStatus::isHubVaultSharingEnabled() && h.resolveVaultPassword) {
            try {
                resolved = h.resolveVaultPassword(vaultUuid, teamId);
            } catch (...) {
                logTaskFailure("Ovelin::AuxServices::doResolveVaultPassword");
            }
        }
        if (!resolved && h.removeVaultWithChangedPassword)
            h.removeVaultWithChangedPassword(vaultUuid, teamId);
        if (h.scheduleSync)
            h.scheduleSync("team-primary", teamId, 5);
    });
}

void AuxServices::updateChangedUserEmail() {
    const std::string email = SecureSettings::instance().getValueForKey(kChangedEmailKey, "");
    if (!email.empty())
        doUpdateUserEmail(email);
}

void AuxServices::doUpdateUserEmail(const std::string& email) {
    startTask([this, email] {
        try {
            updateUserEmailNow(email);
        } catch (...) {
            logTaskFailure("Ovelin::AuxServices::doUpdateUserEmail");
        }
    });
}

void AuxServices::updateUserEmailNow(const std::string& email) {
    const nlohmann::json answer = authHandler()->updateUserEmail(email);
    const nlohmann::json code = answer.value("error_code", nlohmann::json(0));
    const std::int64_t errorCode = code.is_number() ? code.get<std::int64_t>() : 0;
    // Accepted, already there, or refused as invalid: sending it again would
    // not change the answer.
    if (answer.value("success", false) || errorCode == -1498 || errorCode == -1499)
        SecureSettings::instance().removeValueForKey(kChangedEmailKey);
}

void AuxServices::handleVaultSynced(const std::string& vaultUuid, const std::string& teamId, bool changed) {
    if (!AccountStatus::isHubUrlMatchingMdm())
        return;
    const Hooks h = hooks();
    if (changed && AccountStatus::isHubVaultSharingEnabled() && h.updateSharingGroup)
        h.updateSharingGroup(vaultUuid, teamId);
    if (AccountStatus::isVaultSummaryEnabled() && h.scheduleVaultSummaryUpload)
        h.scheduleVaultSummaryUpload(1);
}

} // namespace Ovelin
