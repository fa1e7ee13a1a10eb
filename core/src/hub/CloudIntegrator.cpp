#include "hub/CloudIntegrator.h"

#include "account/AccountServerApiHandler.h"
#include "commands/Core.h"
#include "events/EventManager.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/TimerRegistry.h"

#include <cstdlib>

namespace Ovelin {

namespace {

constexpr std::uint32_t kSuccessDelay = 3600;
constexpr std::uint32_t kRetryDelay = 600;
constexpr std::uint32_t kFirstDelay = 2;
constexpr std::uint64_t kClockTolerance = 120;

SecureSettings& settings() {
    return SecureSettings::instance();
}

void notify(const std::string& name, const std::string& type, const std::string& data) {
    Core::instance().notificationManager().notify(name, type, data, "primary", "local");
}

nlohmann::json parseReply(const std::string& reply) {
    return nlohmann::json::parse(reply);
}

bool replySuccess(const nlohmann::json& reply) {
    return reply.is_object() && reply.value("success", false);
}

} // namespace

CloudIntegrator::CloudIntegrator() = default;

CloudIntegrator::~CloudIntegrator() {
    stopTasks();
    std::set<std::string> armed;
    {
        std::lock_guard lock(m_mutex);
        armed.swap(m_armedTimers);
    }
    // No timer may reach a destroyed integrator.
    for (const std::string& key : armed)
        TimerRegistry::instance().cancel(key);
}

CloudIntegrator& CloudIntegrator::instance() {
    // Lives until the process ends: tasks and timers may still reach it while
    // the other statics are torn down.
    static CloudIntegrator* integrator = new CloudIntegrator;
    return *integrator;
}

void CloudIntegrator::setHooks(Hooks hooks) {
    std::lock_guard lock(m_mutex);
    m_hooks = std::move(hooks);
}

void CloudIntegrator::setClock(Clock clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::int64_t CloudIntegrator::now() const {
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_clock;
    }
    return clock ? clock() : static_cast<std::int64_t>(currentTimeSeconds());
}

void CloudIntegrator::logLine(const char* handler, const std::string& text) const {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, std::string("Ovelin::CloudIntegrator::") + handler).append(text);
}

void CloudIntegrator::logException(const char* handler) const {
    try {
        throw;
    } catch (const std::exception& e) {
        logLine(handler, std::string("Exception occured.") + e.what());
    } catch (...) {
        logLine(handler, "Exception occured.");
    }
}

// ---- timers -------------------------------------------------------------------

std::string CloudIntegrator::arm(std::int32_t delaySeconds,
                                 void (CloudIntegrator::*callback)(const std::string&)) {
    auto key = std::make_shared<std::string>();
    const std::string scheduled = TimerRegistry::instance().schedule(
        [this, callback, key](const std::string& data) {
            forget(*key);
            (this->*callback)(data);
        },
        delaySeconds, "{}");
    std::lock_guard lock(m_mutex);
    *key = scheduled;
    m_armedTimers.insert(scheduled);
    return scheduled;
}

void CloudIntegrator::forget(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_armedTimers.erase(key);
    if (m_configuration.timerKey == key)
        m_configuration.timerKey.clear();
    if (m_systemTime.timerKey == key)
        m_systemTime.timerKey.clear();
}

void CloudIntegrator::armChain(Chain& chain, std::uint32_t delaySeconds,
                               void (CloudIntegrator::*callback)(const std::string&)) {
    std::string previous;
    std::uint32_t delay = delaySeconds;
    {
        std::lock_guard lock(m_mutex);
        previous = chain.timerKey;
        chain.timerKey.clear();
        m_armedTimers.erase(previous);
        if (delay == 0)
            delay = chain.lastRequestTime != 0 ? kSuccessDelay : kFirstDelay;
    }
    TimerRegistry::instance().cancel(previous);
    const std::string key = arm(static_cast<std::int32_t>(delay), callback);
    std::lock_guard lock(m_mutex);
    chain.timerKey = key;
}

void CloudIntegrator::scheduleConfigurationFetch(std::uint32_t delaySeconds) {
    armChain(m_configuration, delaySeconds, &CloudIntegrator::fetchApplicationConfigurations);
}

void CloudIntegrator::schedulePasswordRulesFetch(std::int32_t delaySeconds) {
    arm(delaySeconds, &CloudIntegrator::fetchPasswordRules);
}

void CloudIntegrator::scheduleSystemTimeValidation(std::uint32_t delaySeconds) {
    if (!settings().isOpen() || !AccountStatus::isAuditLogsEnabled())
        return;
    armChain(m_systemTime, delaySeconds, &CloudIntegrator::validateSystemTimeAgainstServer);
}

std::string CloudIntegrator::configurationTimerKey() const {
    std::lock_guard lock(m_mutex);
    return m_configuration.timerKey;
}

std::string CloudIntegrator::systemTimeTimerKey() const {
    std::lock_guard lock(m_mutex);
    return m_systemTime.timerKey;
}

std::int64_t CloudIntegrator::lastConfigurationTime() const {
    std::lock_guard lock(m_mutex);
    return m_configuration.lastRequestTime;
}

std::int64_t CloudIntegrator::lastSystemTimeTime() const {
    std::lock_guard lock(m_mutex);
    return m_systemTime.lastRequestTime;
}

void CloudIntegrator::fetchApplicationConfigurations(const std::string&) {
    runAsync(&CloudIntegrator::applicationConfigurationsRequest,
             [this](const std::string& reply) { handleFetchedApplicationConfigurations(reply); });
}

void CloudIntegrator::fetchPasswordRules(const std::string&) {
    runAsync(&CloudIntegrator::passwordRulesRequest,
             [this](const std::string& reply) { handlePasswordRulesResult(reply); });
}

void CloudIntegrator::retryUserPreferences(const std::string&) {
    updateUserPreferencesIfRequired();
}

void CloudIntegrator::validateSystemTimeAgainstServer(const std::string&) {
    runAsync(&CloudIntegrator::serverTimeRequest,
             [this](const std::string& reply) { handleValidateSystemTimeAgainstServer(reply); });
}

// ---- one-off requests -----------------------------------------------------------

void CloudIntegrator::sendConnectToCloudEvent(const std::string& eventName) {
    runAsync(
        &CloudIntegrator::connectToCloudEventRequest,
        [this](const std::string& reply) { handleConnectToCloudEventResult(reply); },
        nlohmann::json{{"event", eventName}});
}

void CloudIntegrator::updateAddonScopes(const std::vector<std::string>& scopes) {
    runAsync(
        &CloudIntegrator::addonScopesRequest,
        [this](const std::string& reply) { handleUpdateAddonScopesResult(reply); },
        nlohmann::json{{"addon_scopes", scopes}});
}

void CloudIntegrator::updateBusinessUserProfile(const nlohmann::json& profile) {
    runAsync(
        &CloudIntegrator::businessUserProfileRequest,
        [this](const std::string& reply) { handleUpdateBusinessUserProfileResult(reply); }, profile);
}

void CloudIntegrator::updateUserPreferencesIfRequired() {
    const std::string text = settings().getValueForKey(kPreferencesKey, "");
    if (text.empty())
        return;
    runAsync(
        &CloudIntegrator::userPreferencesRequest,
        [this](const std::string& reply) { handleUpdateUserPreferencesResult(reply); }, text);
}

// ---- tasks ------------------------------------------------------------------------

std::string CloudIntegrator::connectToCloudEventRequest(nlohmann::json data) {
    return accountServerApi().addConnectToCloudEvent(data).dump();
}

std::string CloudIntegrator::applicationConfigurationsRequest() {
    return accountServerApi().fetchSettings().dump();
}

std::string CloudIntegrator::passwordRulesRequest() {
    const nlohmann::json reply = accountServerApi().fetchPasswordRule();
    processPasswordRulesResult(reply);
    return reply.dump();
}

std::string CloudIntegrator::addonScopesRequest(nlohmann::json data) {
    return accountServerApi().updateAddonCloudScopes(data).dump();
}

std::string CloudIntegrator::businessUserProfileRequest(nlohmann::json data) {
    return accountServerApi().updateBusinessUserProfile(data).dump();
}

std::string CloudIntegrator::userPreferencesRequest(std::string text) {
    return accountServerApi().updateUserPreferences(nlohmann::json::parse(text)).dump();
}

std::string CloudIntegrator::serverTimeRequest() {
    return accountServerApi().fetchServerTime().dump();
}

// ---- result handling --------------------------------------------------------------

bool CloudIntegrator::storeConfigurationFlag(const std::string& key, bool value) {
    const int stored = settings().getIntValueForKey(key, -1);
    if (stored != -1 && (stored != 0) == value)
        return false;
    return settings().setIntValueForKey(key, value ? 1 : 0);
}

void CloudIntegrator::handleFetchedApplicationConfigurations(const std::string& reply) {
    bool success = false;
    try {
        const nlohmann::json parsed = parseReply(reply);
        success = replySuccess(parsed);
        if (success) {
            const nlohmann::json data = parsed.value("data", nlohmann::json::object());
            if (data.is_object()) {
                nlohmann::json changes = nlohmann::json::object();
                const std::pair<const char*, const char*> flags[] = {
                    {"display_technical_data_sharing", kAnalyticsVisibleKey},
                    {"enabled_technical_data_sharing", kTechnicalDataSharingKey}};
                for (const auto& [member, key] : flags) {
                    if (!data.contains(member) || !data.at(member).is_boolean())
                        continue;
                    const bool value = data.at(member).get<bool>();
                    if (storeConfigurationFlag(key, value))
                        changes[key] = value;
                }
                if (!changes.empty())
                    notify("secure_settings_updated", "master", changes.dump());
            }
        } else {
            logLine("handleFetchedApplicationConfigurations", "Query failed: " + reply);
        }
    } catch (const std::exception& e) {
        logLine("handleFetchedApplicationConfigurations", std::string("Exception occurred: ") + e.what());
    } catch (...) {
        logLine("handleFetchedApplicationConfigurations", "Unknown exception occurred.");
    }
    const std::int64_t handledAt = now();
    {
        std::lock_guard lock(m_mutex);
        m_configuration.lastRequestTime = handledAt;
    }
    scheduleConfigurationFetch(success ? 0 : kRetryDelay);
}

void CloudIntegrator::processPasswordRulesResult(const nlohmann::json& reply) {
    try {
        if (!reply.is_object() || !reply.contains("error") || reply.at("error").get<bool>())
            return;
        const nlohmann::json rule = reply.value("password_rule", nlohmann::json::object());
        if (rule.is_null() || rule.empty())
            return;
        const nlohmann::json updated = rule.value("password_rule_updated_at", nlohmann::json(0));
        const auto updatedAt =
            static_cast<std::int32_t>(updated.is_number() ? updated.get<std::int64_t>() : 0);
        const bool wasInForce = settings().getIntValueForKey(kUseComplianceKey, 0) != 0;
        settings().setValueForKey(kPasswordRuleKey, rule.dump());
        settings().setIntValueForKey(kPasswordRuleUpdatedKey, updatedAt);
        settings().setIntValueForKey(kUseComplianceKey, 1);
        Hooks hooks;
        {
            std::lock_guard lock(m_mutex);
            hooks = m_hooks;
        }
        if (hooks.recheckCompliance)
            hooks.recheckCompliance(!wasInForce);
        notify("alert_expired_count_updated", "audit", "{}");
    } catch (const std::exception& e) {
        logLine("processPasswordRulesResult", std::string("Exception occurred: ") + e.what());
    } catch (...) {
        logLine("processPasswordRulesResult", "Unknown exception occurred.");
    }
}

void CloudIntegrator::handlePasswordRulesResult(const std::string& reply) {
    bool done = false;
    try {
        const nlohmann::json parsed = parseReply(reply);
        done = parsed.is_object() && parsed.contains("error") && !parsed.at("error").get<bool>();
    } catch (...) {
        logException("handlePasswordRulesResult");
    }
    // The rule is in place once the server answered without error.
    if (!done)
        schedulePasswordRulesFetch(kSuccessDelay);
}

void CloudIntegrator::handleValidateSystemTimeAgainstServer(const std::string& reply) {
    bool success = false;
    bool failed = false;
    try {
        const nlohmann::json parsed = parseReply(reply);
        success = replySuccess(parsed);
        if (success) {
            const nlohmann::json epoch = parsed.value("epoch_timestamp", nlohmann::json(0));
            const auto serverTime =
                static_cast<std::int32_t>(epoch.is_number() ? epoch.get<std::int64_t>() : 0);
            const std::int64_t delta = now() - static_cast<std::int64_t>(serverTime);
            const auto difference = static_cast<std::uint64_t>(delta < 0 ? -delta : delta);
            if (difference <= kClockTolerance) {
                notify("alert_system_time_compatible", "alert", "");
            } else {
                EventManager::instance().logAppEvent("system_time_incorrect", {{"difference", difference}},
                                                     nlohmann::json::object(), false);
                notify("alert_system_time_mismatch", "alert", "");
            }
        } else {
            logLine("handleValidateSystemTimeAgainstServer", "Query failed : " + reply);
        }
    } catch (...) {
        failed = true;
        logException("handleValidateSystemTimeAgainstServer");
    }
    const std::int64_t handledAt = now();
    {
        std::lock_guard lock(m_mutex);
        m_systemTime.lastRequestTime = handledAt;
    }
    if (settings().isOpen() && AccountStatus::isAuditLogsEnabled())
        armChain(m_systemTime, success && !failed ? kSuccessDelay : kRetryDelay,
                 &CloudIntegrator::validateSystemTimeAgainstServer);
}

void CloudIntegrator::handleConnectToCloudEventResult(const std::string& reply) {
    try {
        if (replySuccess(parseReply(reply)))
            settings().removeValueForKey(kConnectToCloudEventKey);
        else
            logLine("handleConnectToCloudEventResult", "Query failed : " + reply);
    } catch (...) {
        logException("handleConnectToCloudEventResult");
    }
}

void CloudIntegrator::handleUpdateAddonScopesResult(const std::string& reply) {
    try {
        if (!replySuccess(parseReply(reply)))
            logLine("handleUpdateAddonScopesResult", "Query failed : " + reply);
    } catch (...) {
        logException("handleUpdateAddonScopesResult");
    }
}

void CloudIntegrator::handleUpdateBusinessUserProfileResult(const std::string& reply) {
    try {
        if (replySuccess(parseReply(reply))) {
            settings().removeValueForKey(kDataMigratedKey);
        } else {
            settings().setIntValueForKey(kDataMigratedKey, 1);
            logLine("handleUpdateBusinessUserProfileResult", "Query failed : " + reply);
        }
    } catch (...) {
        logException("handleUpdateBusinessUserProfileResult");
    }
}

void CloudIntegrator::handleUpdateUserPreferencesResult(const std::string& reply) {
    try {
        if (replySuccess(parseReply(reply))) {
            settings().removeValueForKey(kPreferencesKey);
            return;
        }
        logLine("handleUpdateUserPreferencesResult", "Query failed : " + reply);
    } catch (...) {
        logException("handleUpdateUserPreferencesResult");
    }
    // Retried with whatever text is stored when the timer fires.
    arm(static_cast<std::int32_t>(kRetryDelay), &CloudIntegrator::retryUserPreferences);
}

} // namespace Ovelin
