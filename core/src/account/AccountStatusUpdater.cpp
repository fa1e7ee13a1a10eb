#include "account/AccountStatusUpdater.h"

#include "account/AccountServerApiHandler.h"
#include "account/AccountStateHandler.h"
#include "commands/Core.h"
#include "commands/MasterProcessor.h"
#include "commands/TeamManager.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/PinPolicy.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "utils/PlatformUtils.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace Ovelin {

using json = nlohmann::json;

namespace {

constexpr const char* kRecordKey = "ACCOUNT_STATUS_SERIALIZED";
constexpr const char* kViolatedTeamPolicyKey = "VIOLATED_TEAM_POLICY";
constexpr const char* kRestrictedStampKey = "restricted_passwords_updated_at";
constexpr const char* kAnalyticsDisabledKey = "SP_ANALYTICS_EVENT_LOGGING_DISABLED";
constexpr const char* kAnalyticsStampKey = "SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP";
constexpr const char* kAuthForChangeEmailKey = "ACCOUNT_AUTH_FOR_CHANGE_EMAIL";
constexpr const char* kPasswordRuleStampKey = "password_rule_updated_at";
constexpr const char* kUseComplianceKey = "USE_PWD_COMPLIANCE_RULES";
constexpr const char* kPendingPreferencesKey = "user_preferences_ls_update_required";
constexpr const char* kConnectToCloudEventKey = "add_connect_to_cloud_event";
constexpr const char* kDataMigratedKey = "update_data_migrated";
constexpr const char* kEmailHistoryKey = "USER_EMAIL_HISTORY";
constexpr const char* kChangedEmailKey = "changed_user_email";
constexpr const char* kMetaUpdateKey = "vault_meta_update_required";
constexpr const char* kBiometricKeys[] = {"SP_TOUCH_ID_ENABLED", "SP_APPLE_WATCH_UNLOCK",
                                          "SP_FINGERPRINT_SCANNER", "SP_BIOMETRIC_ENABLE"};

std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

AccountStatusUpdater::Services& currentServices() {
    static AccountStatusUpdater::Services services;
    return services;
}

SecureSettings& settings() {
    return SecureSettings::instance();
}

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool present(const json& value) {
    return AccountStatus::isPresent(value);
}

// The member when the value is an object holding it; an empty object otherwise.
json section(const json& value, const char* key) {
    if (!value.is_object())
        return json::object();
    const auto it = value.find(key);
    return it == value.end() ? json::object() : *it;
}

std::string textOf(const json& value, const char* key) {
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    return it == value.end() || it->is_null() ? std::string() : it->get<std::string>();
}

json parsedSetting(const char* key) {
    auto [value, ok] = JsonUtils::parseJson(settings().getValueForKey(key, "{}"));
    return ok ? value : json::object();
}

void notifyLocal(const std::string& name, const std::string& type, const std::string& data) {
    Core::instance().notificationManager().notify(name, type, data, SecureSettings::kPrimaryVault,
                                                  SecureSettings::kLocalTeam);
}

void notifyViolation(const json& violation) {
    notifyLocal("appstate_violates_policy", "account_state", violation.dump());
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Two hub addresses name the same server when they are equal, ignoring case,
// once each ends with a slash.
bool sameUrl(std::string a, std::string b) {
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    if (a.back() != '/')
        a.push_back('/');
    if (b.back() != '/')
        b.push_back('/');
    return lowerAscii(a) == lowerAscii(b);
}

// The key of a device-dependent policy: "desktop_..." read as "mobile_..." on a mobile device.
std::string deviceKey(const std::string& desktopKey) {
    if (!Config::instance().isMobile())
        return desktopKey;
    return "mobile_" + desktopKey.substr(std::string("desktop_").size());
}

bool hasHubSection(const json& record) {
    const json cp = section(record, "client_policies");
    const json tp = section(cp, "team_policy");
    const json team = section(tp, "team");
    return team.is_object() && team.contains("aux_service");
}

bool storeRecordText(const json& record) {
    try {
        return settings().setSecureValueForKey(kRecordKey, secure_string(record.dump().c_str()));
    } catch (const std::exception& e) {
        debug("Ovelin::AccountStatusUpdater::storeAccountStatus", e.what());
        return false;
    }
}

} // namespace

void AccountStatusUpdater::install(Services services) {
    std::lock_guard lock(servicesMutex());
    currentServices() = std::move(services);
}

AccountStatusUpdater::Services AccountStatusUpdater::services() {
    std::lock_guard lock(servicesMutex());
    return currentServices();
}

// ---- applying a fetched record ------------------------------------------------------

bool AccountStatusUpdater::applyAccountStatus(const json& answer, bool userRequested, bool forEmailChange) {
    const bool success = answer.is_object() && answer.value("success", false);
    const std::int32_t code = answer.is_object() ? answer.value("error_code", -1) : -1;
    const Services s = services();
    if (code == 6) {
        // The account server cannot be reached by name: keep working from the stored record.
        applyAnalyticsPolicy(AccountStatus::load());
        if (s.refreshHubServices)
            s.refreshHubServices();
        return false;
    }
    if (!success)
        return false;
    if (!checkAppStatePolicies(answer, userRequested))
        return false;
    const bool teamUnchanged = checkBusinessTeamChange(answer);
    json record = answer;
    for (const char* member : {"code", "success", "error", "description"})
        record.erase(member);
    const bool stored = storeAccountStatus(record);
    if (stored && forEmailChange) {
        settings().removeValueForKey(kAnalyticsDisabledKey);
        settings().removeValueForKey(kAnalyticsStampKey);
        settings().removeValueForKey(kAuthForChangeEmailKey);
    }
    if (stored) {
        applyAnalyticsPolicy(record);
        if (s.scheduleCloudIntegratorRun)
            s.scheduleCloudIntegratorRun(1);
    }
    if (teamUnchanged) {
        sendPendingConnectToCloudEvent();
        if (s.refreshHubServices)
            s.refreshHubServices();
    }
    return true;
}

bool AccountStatusUpdater::storeAccountStatus(const json& record) {
    SecureSettings& store = settings();
    const Services s = services();
    if (store.isOpen()) {
        if (AccountStatus::usePasswordRulesCompliance()) {
            const std::uint64_t storedStamp = store.getUInt64ValueForKey(kPasswordRuleStampKey, 0);
            const int useRules = store.getIntValueForKey(kUseComplianceKey, 1);
            const json rule = section(section(record, "client_policies"), "password_rule");
            if (present(rule)) {
                const std::int64_t ruleStamp =
                    rule.is_object() ? rule.value(kPasswordRuleStampKey, std::int64_t{0}) : std::int64_t{0};
                if ((storedStamp < static_cast<std::uint64_t>(ruleStamp) || useRules == 0) &&
                    s.refreshPasswordRule)
                    s.refreshPasswordRule(0);
            }
        } else {
            store.setIntValueForKey(kUseComplianceKey, 0);
        }
    }

    const json old = AccountStatus::load();
    if (old == record) {
        AccountStatus::clearStateFlags();
        return true;
    }
    bool stored = storeRecordText(record);
    const auto [changed, stamp] = restrictedPasswordsChanged(record);
    if (stored)
        AccountStatus::clearStateFlags();
    if (stored && changed) {
        // The organisation's restricted passwords count in every password's
        // strength; the new list's stamp is kept only once all were recomputed,
        // so that a failure is retried with the next record.
        const bool recomputed = !s.recomputePasswordStrengths || s.recomputePasswordStrengths();
        stored =
            recomputed && store.setUInt64ValueForKey(kRestrictedStampKey, static_cast<std::uint64_t>(stamp));
    }
    notifyOvelinHubRemoval(old, record);
    return stored;
}

std::pair<bool, std::int64_t> AccountStatusUpdater::restrictedPasswordsChanged(const json& record) {
    const std::uint64_t current = settings().getUInt64ValueForKey(kRestrictedStampKey, 0);
    const json controls = section(section(record, "client_policies"), "audit_controls");
    if (controls.is_object() && controls.contains(kRestrictedStampKey)) {
        const std::int64_t stamp = controls.at(kRestrictedStampKey).get<std::int32_t>();
        return {current != static_cast<std::uint64_t>(stamp), stamp};
    }
    // A list that disappeared counts as a change to stamp 0.
    return {current != 0, 0};
}

void AccountStatusUpdater::notifyOvelinHubRemoval(const json& oldRecord, const json& newRecord) {
    try {
        if (!hasHubSection(oldRecord) || hasHubSection(newRecord))
            return;
        const Services s = services();
        if (s.setHubAuthRequired)
            s.setHubAuthRequired(false);
        notifyLocal("hub_removed", "alert", "");
    } catch (const std::exception& e) {
        debug("Ovelin::AccountStatusUpdater::notifyOvelinHubRemoval", e.what());
    }
}

bool AccountStatusUpdater::updateAuxServicesFromJSON(const json& hubSettings) {
    if (!present(hubSettings))
        return false;
    json record = AccountStatus::load();
    debug("Ovelin::AccountStatusUpdater::updateAuxServicesFromJSON", record.dump());
    json* level = &record;
    for (const char* key : {"client_policies", "team_policy", "team"}) {
        json& next = (*level)[key];
        if (!next.is_object())
            next = json::object();
        level = &next;
    }
    (*level)["aux_service"] = hubSettings;
    debug("Ovelin::AccountStatusUpdater::updateAuxServicesFromJSON", record.dump());
    return storeRecordText(record);
}

json AccountStatusUpdater::sessionExpiredSummary(const json& record, const std::string& email) {
    const json provider = section(record, "provider");
    json summary = json::object();
    summary["email"] = email;
    summary["is_active"] = textOf(provider, "team_state") == "active";
    summary["business_user"] = textOf(provider, "type") == "organization";
    summary["team_name"] = AccountStatus::teamName();
    summary["team_slug"] = AccountStatus::teamId();
    return summary;
}

// ---- application-state policies ---------------------------------------------------------

json AccountStatusUpdater::clientPoliciesOf(const json& record) {
    return section(record, "client_policies");
}

json AccountStatusUpdater::teamPolicyOf(const json& clientPolicies) {
    return section(clientPolicies, "team_policy");
}

json AccountStatusUpdater::mpPolicyOf(const json& clientPolicies) {
    return section(clientPolicies, "mp");
}

json AccountStatusUpdater::securityPolicyOf(const json& clientPolicies) {
    return section(clientPolicies, "security");
}

bool AccountStatusUpdater::checkAppStatePolicies(const json& record, bool userRequested) {
    const json cp = clientPoliciesOf(record);
    if (!present(cp))
        return true;
    const json tp = teamPolicyOf(cp);
    if (!checkPersonalVaultPolicy(tp, userRequested))
        return false;
    checkHubUrlPolicy(tp);
    checkMasterPasswordPolicy(mpPolicyOf(cp), false);
    const json sec = securityPolicyOf(cp);
    checkPinPolicy(sec);
    checkBiometricsPolicy(sec);
    checkCompromisedPasswordPolicy(sec);
    checkDataMigratedPolicy(tp);
    checkEmailHistory(record);
    return true;
}

json AccountStatusUpdater::teamPolicyError(std::int32_t code, const json& team) {
    return {{"success", false},
            {"error_code", code},
            {"error", true},
            {"team_name", textOf(team, "name")},
            {"team_cloud_name", textOf(team, "cloud")}};
}

bool AccountStatusUpdater::checkPersonalVaultPolicy(const json& teamPolicy, bool userRequested) {
    const json team = section(teamPolicy, "team");
    if (!present(team))
        return true;
    TeamManager& teams = Core::instance().teamManager();
    // Only a fetch the user started refuses a record, and only on a device
    // that keeps personal data.
    if (!userRequested || !teams.hasTeam("local"))
        return true;
    const bool allow = team.value("allow_personal_vaults", true);
    const bool forced = team.value("primary_vault_forced", false);
    const bool masterIsLocal = teams.getMasterTeamId() == "local";
    std::int32_t code = 0;
    if (!allow)
        code = kPersonalVaultsNotAllowed;
    else if (forced && masterIsLocal)
        code = kPrimaryVaultForced;
    else
        return true;
    notifyViolation(teamPolicyError(code, team));
    return false;
}

bool AccountStatusUpdater::checkHubUrlPolicy(const json& teamPolicy) {
    const std::string mdm = Config::instance().getHubUrlFromMdm();
    const json team = section(teamPolicy, "team");
    const std::string url = textOf(section(team, "aux_service"), "server_url");
    if (!mdm.empty() && !url.empty() && !sameUrl(url, mdm)) {
        const Services s = services();
        if (s.resetHubServices)
            s.resetHubServices();
        if (s.setHubConnectionFailed)
            s.setHubConnectionFailed("AuxService policy-MDM Hub mismatched.", kHubUrlMismatch);
        json violation = teamPolicyError(kHubUrlMismatch, team);
        violation["ovelin_hub_url_in_policy"] = url;
        notifyViolation(violation);
    }
    return true;
}

bool AccountStatusUpdater::checkMasterPasswordPolicy(const json& mp, bool recheck) {
    if (!present(mp))
        return true;
    AccountStateHandler& handler = AccountStateHandler::instance();
    const json info = MasterProcessor::getMasterPasswordInfo();
    const auto satisfied = [&handler] {
        handler.clearPendingVerdict();
        handler.stopObservingPrimaryVaultSync();
        return true;
    };
    if (!info.value("success", false))
        return satisfied();
    const std::int32_t length = info.value("length", 0);
    const json strength = section(info, "strength");
    const std::int32_t score = strength.is_object() ? strength.value("score", 0) : 0;
    const bool keyfileAdded = info.value("keyfile_added", false);
    const std::int32_t minLength = mp.value("min_length", 0);
    const std::int32_t minStrength = mp.value("min_strength", 0);
    const bool keyfileRequired = mp.value("keyfile_required", false);
    if (length >= minLength && score >= minStrength && !(keyfileRequired && !keyfileAdded))
        return satisfied();

    // The password may already have been changed on another device: when the
    // primary vault syncs, the verdict waits for its next completed sync.
    const Services s = services();
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    if (!recheck && vault && vault->isOpen() && s.hasSyncWorker &&
        s.hasSyncWorker(vault->getUuid(), vault->getTeamId())) {
        handler.setPendingVerdict(kMasterPasswordShort);
        handler.observePrimaryVaultSync();
        if (s.scheduleSync)
            s.scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
        return false;
    }
    notifyViolation({{"error_code", kMasterPasswordShort}, {"success", false}});
    return false;
}

bool AccountStatusUpdater::checkPinPolicy(const json& security) {
    SecureSettings& store = settings();
    if (!present(security) || store.getIntValueForKey("SP_QUICK_PIN_ENABLED", 0) == 0)
        return true;
    const std::int32_t minLength = security.value(deviceKey("desktop_pin_min_length"), 0);
    const bool allowed = security.value(deviceKey("desktop_pin_allowed"), true);
    const std::int32_t pinLength = store.getIntValueForKey("pin_length", 0);
    if (pinLength == 0)
        return true;
    if (pinLength < minLength) {
        notifyViolation({{"error_code", kPinViolation}, {"pin_unlock_allowed", allowed}, {"success", false}});
        return false;
    }
    const json requirements = AccountStatus::pinRequirementsFrom(security);
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    if (!vault || !vault->isOpen())
        return false;
    std::unique_ptr<secure_string> pin;
    if (VaultSettings* vaultSettings = vault->vaultSettings())
        pin = vaultSettings->getStringForKey("pincode_string", SecureSettings::kPrimaryVault);
    if (!pin || pin->empty())
        return true;
    json verdict = checkPinRequirements(*pin, requirements);
    if (verdict.value("success", false))
        return true;
    verdict["pin_unlock_allowed"] = allowed;
    notifyViolation(verdict);
    return false;
}

json AccountStatusUpdater::checkPinRequirements(const secure_string& pin, const json& requirements) {
    return PinPolicy::check(pin, requirements);
}

bool AccountStatusUpdater::checkBiometricsPolicy(const json& security) {
    if (!present(security))
        return true;
    SecureSettings& store = settings();
    std::vector<std::string> enabled;
    for (const char* key : kBiometricKeys) {
        if (store.getIntValueForKey(key, 0) != 0)
            enabled.emplace_back(key);
    }
    if (enabled.empty() || security.value(deviceKey("desktop_biometrics_unlock_allowed"), true))
        return true;
    json data = json::object();
    for (const std::string& key : enabled) {
        PlatformUtils::setUserPreference("MP_REMINDER_STAGE", "-1");
        // A setting that cannot be switched off stops here: the ones already
        // off stay off, and the user is not told of a change that is not whole.
        if (!store.setIntValueForKey(key, 0))
            return true;
        data[key] = false;
    }
    notifyLocal("secure_settings_updated", "master", data.dump());
    notifyLocal("alert_biometrics_unlock_disabled", "alert", data.dump());
    return false;
}

bool AccountStatusUpdater::checkCompromisedPasswordPolicy(const json& security) {
    if (!security.is_object() || !security.value("check_master_password_compromised", false))
        return false;
    // Only a policy newly switched on starts a check.
    if (AccountStatus::checkMasterPasswordCompromised())
        return false;
    const Services s = services();
    if (s.startCompromisedPasswordCheck)
        s.startCompromisedPasswordCheck();
    return true;
}

bool AccountStatusUpdater::checkDataMigratedPolicy(const json& teamPolicy) {
    const json team = section(teamPolicy, "team");
    const bool migrated = team.is_object() && team.value("data_migrated", false);
    if (!migrated && settings().getIntValueForKey(kDataMigratedKey, 0) != 0)
        reportDataMigrated({{"data_migrated", true}});
    return migrated;
}

void AccountStatusUpdater::reportDataMigrated(const json& data) {
    const json answer = accountServerApi().updateBusinessUserProfile(data);
    if (answer.is_object() && answer.value("success", false))
        settings().removeValueForKey(kDataMigratedKey);
    else
        settings().setIntValueForKey(kDataMigratedKey, 1);
}

void AccountStatusUpdater::setDataMigrationPending(bool pending) {
    if (!settings().isOpen())
        return;
    if (pending)
        settings().setIntValueForKey(kDataMigratedKey, 1);
    else
        settings().removeValueForKey(kDataMigratedKey);
}

void AccountStatusUpdater::reportPendingDataMigration() {
    if (AccountStatus::isDataMigrated() || settings().getIntValueForKey(kDataMigratedKey, 0) == 0)
        return;
    const Services s = services();
    if (s.reportBusinessUserProfile)
        s.reportBusinessUserProfile({{"data_migrated", true}});
}

bool AccountStatusUpdater::checkEmailHistory(const json& record) {
    const json history = section(section(record, "profile"), "email_history");
    if (!present(history))
        return false;
    if (history == parsedSetting(kEmailHistoryKey))
        return false;
    const json first = history.is_array() ? history.front() : json();
    SecureSettings& store = settings();
    store.setValueForKey(kChangedEmailKey, textOf(first, "email"));
    store.setIntValueForKey(kMetaUpdateKey, 1);
    // The history acted on, so that the same history does not ask for
    // another vault meta update with every record.
    store.setValueForKey(kEmailHistoryKey, history.dump());
    return true;
}

// ---- business team and usage data ---------------------------------------------------

bool AccountStatusUpdater::checkBusinessTeamChange(const json& record) {
    SecureSettings& store = settings();
    const json newPolicy = teamPolicyOf(clientPoliciesOf(record));
    const json violated = parsedSetting(kViolatedTeamPolicyKey);
    const json previous = AccountStatus::load();
    const json oldPolicy = teamPolicyOf(clientPoliciesOf(previous));
    // Once a change was recorded, later records are compared with the team
    // that was left, not with the record stored since.
    const json base = present(violated) ? violated : oldPolicy;
    if (!present(base)) {
        store.removeValueForKey(kViolatedTeamPolicyKey);
        return true;
    }
    const json oldTeam = section(base, "team");
    const json newTeam = section(newPolicy, "team");
    const std::string oldSlug = textOf(oldTeam, "team_slug");
    const std::string oldName = textOf(oldTeam, "name");
    const std::string newSlug = textOf(newTeam, "team_slug");
    const std::string newName = textOf(newTeam, "name");
    int state = 0;
    if (!present(newPolicy)) {
        state = 2;
    } else if (oldSlug == newSlug) {
        store.removeValueForKey(kViolatedTeamPolicyKey);
        return true;
    } else {
        state = 1;
    }
    const json provider = section(previous, "provider");
    const bool isActive = textOf(provider, "team_state") == "active";
    const bool businessUser = textOf(provider, "team_type") == "organization";
    store.setValueForKey(kViolatedTeamPolicyKey, base.dump());
    const Services s = services();
    if (s.emptyAllTeams)
        s.emptyAllTeams(oldSlug);
    json data = json::object();
    data["team_policy_state"] = state;
    data["latest_team_name"] = newName;
    data["latest_team_slug"] = newSlug;
    data["email"] = AccountStatus::email();
    data["is_active"] = isActive;
    data["business_user"] = businessUser;
    data["team_name"] = oldName;
    data["team_slug"] = oldSlug;
    notifyLocal("business_team_updated", "account_state", data.dump());
    return false;
}

void AccountStatusUpdater::applyAnalyticsPolicy(const json& record) {
    SecureSettings& store = settings();
    const int stored = store.getIntValueForKey(kAnalyticsDisabledKey, -1);
    const bool disabled = stored != 0;
    const std::int64_t storedTime = store.getIntValueForKey(kAnalyticsStampKey, 0);

    // The organisation decides first; the user's own choice is then not consulted.
    const json advanced = section(clientPoliciesOf(record), "advanced");
    if (present(advanced) && advanced.is_object() && advanced.contains("disable_analytics")) {
        const bool orgDisabled = advanced.at("disable_analytics").get<bool>();
        if (stored == -1 || disabled != orgDisabled)
            storeAnalyticsLoggingDisabled(orgDisabled, 0);
        return;
    }
    const json preferences = section(record, "user_preferences");
    if (!present(preferences) || !preferences.is_object() || !preferences.contains("technical_data_opt_out"))
        return;
    const bool optOut = preferences.at("technical_data_opt_out").get<bool>();
    const std::int64_t serverTime = preferences.contains("technical_data_updated_at")
                                        ? preferences.at("technical_data_updated_at").get<std::int64_t>()
                                        : 0;
    if (stored == -1) {
        storeAnalyticsLoggingDisabled(optOut, static_cast<std::uint64_t>(storedTime));
    } else if (disabled != optOut &&
               static_cast<std::uint64_t>(serverTime) < static_cast<std::uint64_t>(storedTime)) {
        // The device's choice is newer: the server learns it.
        queueTechnicalDataPreference(stored == 0);
    } else if (disabled != optOut) {
        // The server's choice is newer; the next record, which then agrees,
        // brings the server's time.
        storeAnalyticsLoggingDisabled(optOut, static_cast<std::uint64_t>(storedTime));
    } else if (serverTime != storedTime) {
        storeAnalyticsLoggingDisabled(optOut, static_cast<std::uint64_t>(serverTime));
    }
}

void AccountStatusUpdater::storeAnalyticsLoggingDisabled(bool disabled, std::uint64_t timestamp) {
    SecureSettings& store = settings();
    store.setIntValueForKey(kAnalyticsDisabledKey, disabled ? 1 : 0);
    store.setUInt64ValueForKey(kAnalyticsStampKey, timestamp);
    json data = json::object();
    data[kAnalyticsDisabledKey] = disabled;
    data[kAnalyticsStampKey] = timestamp;
    notifyLocal("secure_settings_updated", "master", data.dump());
}

void AccountStatusUpdater::queueTechnicalDataPreference(bool share) {
    settings().setValueForKey(kPendingPreferencesKey, json{{"share_technical_data", share}}.dump());
    const Services s = services();
    if (s.sendPendingUserPreferences)
        s.sendPendingUserPreferences();
}

void AccountStatusUpdater::sendPendingConnectToCloudEvent() {
    const std::string event = settings().getValueForKey(kConnectToCloudEventKey, "");
    if (event.empty())
        return;
    const Services s = services();
    if (s.sendConnectToCloudEvent)
        s.sendConnectToCloudEvent(event);
}

} // namespace Ovelin
