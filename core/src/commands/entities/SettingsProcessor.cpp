#include "commands/entities/SettingsProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/entities/CloudCredentials.h"
#include "commands/entities/EntityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "foundation/MasterPasswordReminder.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "utils/StringUtils.h"

#include <array>
#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

constexpr const char* kLocalTeam = "local";
constexpr const char* kPrimaryVault = "primary";
constexpr std::array<const char*, 5> kBrowserActions = {"get_rejected_browsers", "get_authorized_browsers",
                                                        "delete_failed_browser", "delete_paired_browser",
                                                        "delete_all_paired_browser"};

void requireObject(const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
}

std::string textOr(const nlohmann::json& data, const char* key, const std::string& fallback) {
    return data.contains(key) ? data.at(key).get<std::string>() : fallback;
}

bool boolOr(const nlohmann::json& data, const char* key, bool fallback) {
    return data.contains(key) ? data.at(key).get<bool>() : fallback;
}

int asInt(const std::string& value) {
    return StringUtils::stringToNumType<int>(value, 0);
}

void logUsage(const std::string& name, const std::string& value) {
    EntityServices::logUsageEvent(name, asInt(value));
}

std::string nowText() {
    return std::to_string(currentTimeSeconds());
}

SafeQL& settingsDatabase() {
    return SecureSettings::instance().database();
}

// Rows removed by the last statement on the store's connection.
int changedRows() {
    return sqlite3_changes(settingsDatabase().handle());
}

std::int64_t readExpiry(const secure_json& credential, const char* member) {
    if (!credential.is_object() || !credential.contains(member) || !credential[member].is_number())
        return 0;
    // Read as a 32-bit value and widened with its sign, as the stored records are.
    return static_cast<std::int32_t>(credential[member].get<std::int64_t>());
}

} // namespace

bool SettingsProcessor::isBrowserAction(const std::string& action) {
    for (const char* name : kBrowserActions) {
        if (action == name)
            return true;
    }
    return false;
}

void SettingsProcessor::processCommand(std::string& reply, const std::string& action, const nlohmann::json& data) {
    SecureSettings& store = SecureSettings::instance();
    nlohmann::json result;
    if (!store.isOpen() && isBrowserAction(action)) {
        result = makeErrorResponse("Security settings is not opened. Open or Create vault first.", 0);
    } else if (action == "get_security_settings") {
        result = processGetSecuritySettings(data);
    } else if (isBrowserAction(action)) {
        result = processBrowserCommand(action, data);
    } else if (action == "set_string_for_key") {
        result = setValue(data);
    } else if (action == "close_secure_settings") {
        if (store.isOpen())
            store.close();
        result = nlohmann::json{{"success", !store.isOpen()}};
    } else {
        result = makeErrorResponse("Unknown action for type settings.", 0);
    }
    reply = result.dump();
}

nlohmann::json SettingsProcessor::processGetSecuritySettings(const nlohmann::json& data) {
    requireObject(data);
    const std::string vault = textOr(data, "vault_uuid", kPrimaryVault);
    if (!data.contains("key") || !data["key"].is_array())
        return makeErrorResponse("Value of 'key' is not a list.", 0);
    nlohmann::json values = nlohmann::json::object();
    for (const auto& element : data["key"]) {
        const std::string key = element.get<std::string>();
        values[key] = SecureSettings::instance().getValueForKey(key, "", vault, kLocalTeam);
    }
    return nlohmann::json{{"value", values}, {"success", true}};
}

nlohmann::json SettingsProcessor::processBrowserCommand(const std::string& action, const nlohmann::json& data) {
    SafeQL& db = settingsDatabase();
    if (action == "get_rejected_browsers") {
        nlohmann::json rejected = nlohmann::json::array();
        for (auto& [status, info] :
             db.read<std::tuple<std::int32_t, std::string>>("SELECT status, info FROM browser WHERE status < 0;"))
            rejected.push_back(nlohmann::json{{"info", nlohmann::json::parse(info)}, {"status", status}});
        return nlohmann::json{{"rejected", rejected}, {"success", true}};
    }
    if (action == "get_authorized_browsers") {
        nlohmann::json paired = nlohmann::json::array();
        for (auto& [username, info] : db.read<std::tuple<std::string, std::string>>("SELECT username, info FROM srp_auth;"))
            paired.push_back(nlohmann::json{{"username", username}, {"info", nlohmann::json::parse(info)}});
        return nlohmann::json{{"paired", paired}, {"success", true}};
    }
    if (action == "delete_failed_browser") {
        requireObject(data);
        const std::string path = textOr(data, "path", "");
        bool deleted = false;
        try {
            db.executor_bind_single("DELETE FROM browser WHERE path = ?;", std::make_tuple(path));
            deleted = true;
        } catch (const std::exception& e) {
            LogMessage(LogLevel::Error, "Ovelin::SettingsProcessor::processBrowserCommand").append(e.what());
        }
        if (deleted)
            EntityServices::disconnectClientByPath(path);
        return nlohmann::json{{"success", deleted}};
    }
    if (action == "delete_paired_browser") {
        requireObject(data);
        const std::string username = textOr(data, "username", "");
        bool removed = false;
        try {
            db.executor_bind_single("DELETE FROM srp_auth WHERE username = ?;", std::make_tuple(username));
            removed = changedRows() > 0;
        } catch (const std::exception& e) {
            LogMessage(LogLevel::Error, "Ovelin::SettingsProcessor::processBrowserCommand").append(e.what());
        }
        // A removed pairing must not keep a live session: its sessions end by
        // pairing name, whatever process they run in.
        if (removed)
            EntityServices::endPairedBrowserSessions(username);
        return nlohmann::json{{"success", removed}};
    }
    // delete_all_paired_browser
    bool removed = false;
    try {
        db.executor_simple("DELETE FROM srp_auth;");
        removed = true;
    } catch (const std::exception& e) {
        LogMessage(LogLevel::Error, "Ovelin::SettingsProcessor::processBrowserCommand").append(e.what());
    }
    if (removed)
        EntityServices::endAllPairedBrowserSessions();
    return nlohmann::json{{"success", removed}};
}

nlohmann::json SettingsProcessor::setValue(const nlohmann::json& data) {
    requireObject(data);
    if (!data.contains("key") || !data["key"].is_string())
        return makeErrorResponse("Key not found in data.", 0);
    if (!data.contains("value") || !data["value"].is_string())
        return makeErrorResponse("Value key not exists or is not a string.", 0);
    const std::string key = data["key"].get<std::string>();
    const std::string value = data["value"].get<std::string>();
    const std::string vault = textOr(data, "vault_uuid", kPrimaryVault);
    const bool ignore = boolOr(data, "ignoreEventToServer", false);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "SettingsProcessor::setValue").append("ignoreEventToServer").append(ignore).append(key);

    SecureSettings& store = SecureSettings::instance();
    const std::string old = store.getValueForKey(key, "", vault, kLocalTeam);
    const bool stored = store.setValueForKey(key, value, vault, kLocalTeam);

    if (key == "SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL") {
        if (value != old) {
            EntityServices::refreshLoginCaches(true);
            logUsage("match_hostname", value);
        }
    } else if (key == "SP_USE_FAV_URL_ICONS_NEW") {
        EntityServices::faviconEnabledChanged(asInt(value) != 0);
        logUsage("website_icons", value);
    } else if (key == "SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED") {
        if (stored) {
            EntityServices::autoPwnedCheckChanged();
            logUsage("compromised_checker_enabled", value);
        }
    } else if (key == "SP_MP_REMINDER_DISABLED") {
        if (stored)
            applyReminderSwitch(value);
    } else if (key == "SP_TOUCH_ID_ENABLED" || key == "SP_FINGERPRINT_SCANNER" || key == "SP_BIOMETRIC_ENABLE") {
        if (stored)
            applyQuickUnlockRule(value, old, "SP_APPLE_WATCH_UNLOCK", vault);
    } else if (key == "SP_APPLE_WATCH_UNLOCK") {
        if (stored)
            applyQuickUnlockRule(value, old, "SP_TOUCH_ID_ENABLED", vault);
    }

    if (stored)
        logSettingChangeEvents(key, value, ignore, data);
    return nlohmann::json{{"success", stored}};
}

void SettingsProcessor::applyReminderSwitch(const std::string& value) {
    std::string stage;
    if (asInt(value) == 1) {
        PlatformUtils::setUserPreference("mp_reminder_enabled_at", "0");
        MPReminder::sendNotification(false, -1);
        stage = "-1";
    } else {
        PlatformUtils::setUserPreference("mp_reminder_enabled_at", nowText());
        stage = "1";
    }
    PlatformUtils::setUserPreference("MP_REMINDER_STAGE", stage);
}

void SettingsProcessor::applyQuickUnlockRule(const std::string& value, const std::string& old,
                                             const std::string& otherKey, const std::string& vault) {
    SecureSettings& store = SecureSettings::instance();
    // While the other quick unlock is on, the reminder already runs for it.
    if (asInt(store.getValueForKey(otherKey, "", vault, kLocalTeam)) != 0)
        return;
    const int v = asInt(value);
    const bool turnedOn = value != old && v == 1;
    const bool policy = EntityServices::isMasterPasswordReminderDisabled();
    if (turnedOn) {
        store.setIntValueForKey("SP_MP_REMINDER_DISABLED", policy ? 1 : 0, kPrimaryVault, kLocalTeam);
        PlatformUtils::setUserPreference("mp_reminder_enabled_at", nowText());
        NotificationManager::instance().notify("secure_settings_updated", "master",
                                               nlohmann::json{{"SP_MP_REMINDER_DISABLED", policy}}.dump(),
                                               kPrimaryVault, kLocalTeam);
    } else {
        PlatformUtils::setUserPreference("mp_reminder_enabled_at", "0");
        MPReminder::sendNotification(false, -1);
    }
    PlatformUtils::setUserPreference("MP_REMINDER_STAGE", v != 0 ? "1" : "-1");
}

void SettingsProcessor::logSettingChangeEvents(const std::string& key, const std::string& value, bool ignore,
                                               const nlohmann::json& data) {
    const int v = asInt(value);
    if (key == "SP_TOUCH_ID_ENABLED" || key == "SP_FINGERPRINT_SCANNER") {
        EntityServices::logAuditEvent("user", v != 0 ? "biometric_unlock_added" : "biometric_unlock_disabled",
                                      nlohmann::json{{"fulltime", boolOr(data, "fulltime", false)}});
        EntityServices::logUsageEvent("biometric_unlock", v);
    } else if (key == "SP_QUICK_PIN_ENABLED") {
        EntityServices::logAuditEvent("user", v != 0 ? "pin_unlock_added" : "pin_unlock_disabled", nlohmann::json());
    } else if (key == "SP_APPLE_WATCH_UNLOCK") {
        EntityServices::logAuditEvent("user", v != 0 ? "watch_unlock_added" : "watch_unlock_disabled",
                                      nlohmann::json());
        EntityServices::logUsageEvent("watch_unlock_enabled", v);
    } else if (!ignore) {
        EntityServices::logAuditEvent("app", "settings_changed",
                                      nlohmann::json{{"settings_key", key}, {"settings_value", value}});
    }
}

std::unique_ptr<secure_string> SettingsProcessor::processsGetCloudAuth(const nlohmann::json& data) {
    requireObject(data);
    const std::string vault = textOr(data, "vault_uuid", kPrimaryVault);
    const std::string team = textOr(data, "team_id", kLocalTeam);
    const int serverType = data.contains("server_type") ? data["server_type"].get<int>() : 0;

    secure_json credential;
    switch (serverType) {
    case 1: {
        const secure_json userInfo = CloudCredentials::getVaultUserInfo(vault, team);
        if (userInfo.contains("auth_info"))
            credential = userInfo["auth_info"];
        break;
    }
    case 2:
        credential = SecureSettings::instance().getAccountServerAuthInfo();
        break;
    case 3:
        credential = SecureSettings::instance().getAuxServerAuthToken();
        break;
    case 0:
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "SettingsProcessor::processsGetCloudAuth").append("Default case!!");
        break;
    default:
        break;
    }
    if (credential.is_null() || ((credential.is_object() || credential.is_array()) && credential.empty())) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "SettingsProcessor::processsGetCloudAuth").append("Auth Info is empty!!");
        return nullptr;
    }
    secure_json set = secure_json::object();
    const std::string name = vault + "," + team + "," + std::to_string(serverType);
    set[secure_string(name.data(), name.size())] = std::move(credential);
    auto secret = std::make_unique<secure_string>();
    secret->reserve(SecureMemory::kSecureStringCapacity);
    *secret = set.dump();
    return secret;
}

std::string SettingsProcessor::processUpdateAllCloudAuths(const secure_string* secret) {
    if (!secret)
        return nlohmann::json{{"success", false}}.dump();
    auto [set, ok] = JsonUtils::parseSecureJson(*secret);
    if (!ok || !set.is_object())
        return nlohmann::json{{"success", false}}.dump();

    nlohmann::json failed = nlohmann::json::array();
    for (auto it = set.begin(); it != set.end(); ++it) {
        const std::string name(it.key().data(), it.key().size());
        const std::vector<std::string> fields = StringUtils::split(name, ',');
        if (fields.size() < 3)
            throw std::invalid_argument("A cloud credential name needs a vault, a team and a server type.");
        const std::string& vault = fields[0];
        const std::string& team = fields[1];
        const int serverType = std::stoi(fields[2]); // throws for a non-number or a value out of range
        const secure_json& credential = it.value();

        secure_json stored;
        AuthID id;
        const char* expiryMember = nullptr;
        if (serverType == 1) {
            const secure_json userInfo = CloudCredentials::getVaultUserInfo(vault, team);
            if (userInfo.empty())
                continue;
            id = CloudCredentials::authIdFromVaultUserInfo(userInfo);
            stored = userInfo.contains("auth_info") ? userInfo["auth_info"] : secure_json();
            expiryMember = "epoch_expires_in";
        } else if (serverType == 2 || serverType == 3) {
            const std::string email = AccountStatus::email();
            if (email.empty())
                continue;
            id = AuthID(serverType == 2 ? kAccountServerRemoteId : kAuxServerRemoteId, email);
            stored = serverType == 2 ? SecureSettings::instance().getAccountServerAuthInfo()
                                     : SecureSettings::instance().getAuxServerAuthToken();
            expiryMember = serverType == 2 ? "expires_in" : "expires_at";
        } else {
            if (Logger::isLevelEnabled(LogLevel::Debug))
                LogMessage(LogLevel::Debug, "SettingsProcessor::processUpdateAllCloudAuths").append("Default case!!");
            continue;
        }

        // A newer credential is never replaced by an older one; none stored counts as expiry 0.
        const auto storedExpiry = static_cast<std::uint64_t>(readExpiry(stored, expiryMember));
        const auto newExpiry = static_cast<std::uint64_t>(readExpiry(credential, expiryMember));
        if (storedExpiry > newExpiry)
            continue;

        bool updated = false;
        if (serverType == 1)
            updated = CloudCredentials::updateCloudAuth(vault, team, id, credential);
        else if (serverType == 2)
            updated = CloudCredentials::updateServerAuthTokens(id, credential);
        else
            updated = CloudCredentials::updateAuxServerAuthToken(id, credential);
        if (!updated)
            failed.push_back(name);
    }
    return nlohmann::json{{"failed_keys", failed}, {"success", true}}.dump();
}

} // namespace Ovelin
