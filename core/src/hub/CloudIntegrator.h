#pragma once

#include "commands/ThreadWorker.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

// The core's client for the account-server exchanges that belong neither to
// sign-in nor to the account status record: the application configuration,
// the organisation's password rule, the device clock check while the
// organisation audits events, and the connect-to-cloud event, add-on scopes,
// business profile and preference updates. Requests run as background tasks;
// replies are handled where the task registry delivers them, timers fire on
// the timer registry.
//
// The configuration chain and the system-time chain each keep their own
// pending timer and time stamp, so that arming one never stops the other.
class CloudIntegrator : public ThreadWorker {
public:
    using Clock = std::function<std::int64_t()>;
    struct Hooks {
        // Recomputes the compliance of every vault's items against the stored
        // rule; reportAll also reports vaults without non-compliant items.
        std::function<void(bool reportAll)> recheckCompliance;
    };

    CloudIntegrator();
    ~CloudIntegrator() override;

    static CloudIntegrator& instance();
    void setHooks(Hooks hooks);
    void setClock(Clock clock);

    void sendConnectToCloudEvent(const std::string& eventName);
    void scheduleConfigurationFetch(std::uint32_t delaySeconds);
    void schedulePasswordRulesFetch(std::int32_t delaySeconds);
    void scheduleSystemTimeValidation(std::uint32_t delaySeconds);
    void updateAddonScopes(const std::vector<std::string>& scopes);
    void updateBusinessUserProfile(const nlohmann::json& profile);
    void updateUserPreferencesIfRequired();

    // Result handlers: each takes the reply's JSON text.
    void handleFetchedApplicationConfigurations(const std::string& reply);
    void handlePasswordRulesResult(const std::string& reply);
    void handleValidateSystemTimeAgainstServer(const std::string& reply);
    void handleConnectToCloudEventResult(const std::string& reply);
    void handleUpdateAddonScopesResult(const std::string& reply);
    void handleUpdateBusinessUserProfileResult(const std::string& reply);
    void handleUpdateUserPreferencesResult(const std::string& reply);

    // Run inside the password-rule task right after the reply arrived.
    void processPasswordRulesResult(const nlohmann::json& reply);
    // Stores a configuration flag when it changed; true when it was stored.
    bool storeConfigurationFlag(const std::string& key, bool value);

    // Pending timers of the two chains (empty when none) and their last reply time.
    std::string configurationTimerKey() const;
    std::string systemTimeTimerKey() const;
    std::int64_t lastConfigurationTime() const;
    std::int64_t lastSystemTimeTime() const;

    static constexpr const char* kAnalyticsVisibleKey = "APP_CONFIG_OPT_OUT_OF_ANALYTICS_VISIBLE";
    static constexpr const char* kTechnicalDataSharingKey = "APP_CONFIG_ENABLE_TECHNICAL_DATA_SHARING";
    static constexpr const char* kPasswordRuleKey = "PASSWORD_RULE";
    static constexpr const char* kPasswordRuleUpdatedKey = "password_rule_updated_at";
    static constexpr const char* kUseComplianceKey = "USE_PWD_COMPLIANCE_RULES";
    static constexpr const char* kConnectToCloudEventKey = "add_connect_to_cloud_event";
    static constexpr const char* kDataMigratedKey = "update_data_migrated";
    static constexpr const char* kPreferencesKey = "user_preferences_ls_update_required";

private:
    struct Chain {
        std::string timerKey;
        std::int64_t lastRequestTime = 0;
    };

    std::string connectToCloudEventRequest(nlohmann::json data);
    std::string applicationConfigurationsRequest();
    std::string passwordRulesRequest();
    std::string addonScopesRequest(nlohmann::json data);
    std::string businessUserProfileRequest(nlohmann::json data);
    std::string userPreferencesRequest(std::string text);
    std::string serverTimeRequest();

    void fetchApplicationConfigurations(const std::string& data);
    void fetchPasswordRules(const std::string& data);
    void validateSystemTimeAgainstServer(const std::string& data);
    void retryUserPreferences(const std::string& data);

    void armChain(Chain& chain, std::uint32_t delaySeconds,
                  void (CloudIntegrator::*callback)(const std::string&));
    std::string arm(std::int32_t delaySeconds, void (CloudIntegrator::*callback)(const std::string&));
    void forget(const std::string& key);
    std::int64_t now() const;
    void logLine(const char* handler, const std::string& text) const;
    void logException(const char* handler) const;

    mutable std::mutex m_mutex;
    Chain m_configuration;
    Chain m_systemTime;
    std::set<std::string> m_armedTimers;
    Hooks m_hooks;
    Clock m_clock;
};

} // namespace Ovelin
