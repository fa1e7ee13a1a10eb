#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Ovelin {

// Applies each account status record that the account server sends: checks it
// against the state of this device (organisation policies), notices a change
// of the business team, stores it, clears the account state flags, follows the
// organisation's restricted passwords and hub, and keeps the usage-data switch
// in line. Stateless; everything it keeps lives in the secure settings.
class AccountStatusUpdater {
public:
    AccountStatusUpdater() = delete;

    // What the updater drives outside the account area. Bound once when the
    // core root starts (installAccountStatusServices); an unbound hook is
    // skipped and a query hook answers "nothing there".
    struct Services {
        // Hub services.
        std::function<void()> refreshHubServices;
        std::function<void(bool)> setHubAuthRequired;
        std::function<void()> resetHubServices;
        std::function<void(const std::string& message, std::int32_t code)> setHubConnectionFailed;
        // Cloud integrator.
        std::function<void(std::uint32_t seconds)> scheduleCloudIntegratorRun;
        std::function<void(std::int32_t seconds)> refreshPasswordRule;
        std::function<void(const std::string& event)> sendConnectToCloudEvent;
        std::function<void()> sendPendingUserPreferences;
        std::function<void(const nlohmann::json& profile)> reportBusinessUserProfile;
        // Teams and vaults.
        std::function<bool()> recomputePasswordStrengths;
        std::function<bool(const std::string& teamSlug)> emptyAllTeams;
        // Sync of the master primary vault: whether a sync worker exists for
        // it, asking for a sync, and the observation of its completed syncs.
        std::function<bool(const std::string& vaultUuid, const std::string& teamId)> hasSyncWorker;
        std::function<void(const std::string& vaultUuid, const std::string& teamId, int seconds)>
            scheduleSync;
        std::function<void(const std::string& vaultUuid, const std::string& teamId, bool observe)>
            observeSync;
        // Compromised-password check of every vault (force: no policy re-check).
        std::function<void()> startCompromisedPasswordCheck;
    };
    static void install(Services services);
    static Services services();

    // ---- applying a fetched record --------------------------------------------
    // False when the record was refused by a policy or the fetch failed.
    static bool applyAccountStatus(const nlohmann::json& answer, bool userRequested, bool forEmailChange);
    static bool storeAccountStatus(const nlohmann::json& record);
    static std::pair<bool, std::int64_t> restrictedPasswordsChanged(const nlohmann::json& record);
    static void notifyOvelinHubRemoval(const nlohmann::json& oldRecord, const nlohmann::json& newRecord);
    static bool updateAuxServicesFromJSON(const nlohmann::json& hubSettings);
    static nlohmann::json sessionExpiredSummary(const nlohmann::json& record, const std::string& email);

    // ---- application-state policies ---------------------------------------------
    static bool checkAppStatePolicies(const nlohmann::json& record, bool userRequested);
    static nlohmann::json clientPoliciesOf(const nlohmann::json& record);
    static nlohmann::json teamPolicyOf(const nlohmann::json& clientPolicies);
    static nlohmann::json mpPolicyOf(const nlohmann::json& clientPolicies);
    static nlohmann::json securityPolicyOf(const nlohmann::json& clientPolicies);
    static bool checkPersonalVaultPolicy(const nlohmann::json& teamPolicy, bool userRequested);
    static bool checkHubUrlPolicy(const nlohmann::json& teamPolicy);
    static bool checkMasterPasswordPolicy(const nlohmann::json& mp, bool recheck);
    static bool checkPinPolicy(const nlohmann::json& security);
    static bool checkBiometricsPolicy(const nlohmann::json& security);
    static bool checkCompromisedPasswordPolicy(const nlohmann::json& security);
    static bool checkDataMigratedPolicy(const nlohmann::json& teamPolicy);
    static bool checkEmailHistory(const nlohmann::json& record);
    static nlohmann::json checkPinRequirements(const secure_string& pin, const nlohmann::json& requirements);
    static nlohmann::json teamPolicyError(std::int32_t code, const nlohmann::json& team);
    static void reportDataMigrated(const nlohmann::json& data);
    static void reportPendingDataMigration();
    // Remembers (or forgets) that the data migration still has to be reported.
    static void setDataMigrationPending(bool pending);

    // ---- business team and usage data -------------------------------------------
    static bool checkBusinessTeamChange(const nlohmann::json& record);
    static void applyAnalyticsPolicy(const nlohmann::json& record);
    static void storeAnalyticsLoggingDisabled(bool disabled, std::uint64_t timestamp);
    static void queueTechnicalDataPreference(bool share);
    static void sendPendingConnectToCloudEvent();

    static constexpr std::int32_t kPersonalVaultsNotAllowed = -1893;
    static constexpr std::int32_t kPrimaryVaultForced = -1892;
    static constexpr std::int32_t kHubUrlMismatch = -1885;
    static constexpr std::int32_t kMasterPasswordShort = -1876;
    static constexpr std::int32_t kPinViolation = -1877;
};

} // namespace Ovelin
