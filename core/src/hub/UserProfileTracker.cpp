#include "hub/UserProfileTracker.h"

#include "commands/Core.h"
#include "commands/entities/CloudCredentials.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/HubSharingServices.h"
#include "security/JsonUtils.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"

#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

using json = nlohmann::json;

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

int teamCloudId(const std::string& teamId) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        return 0;
    try {
        const auto rows = settings.database().executor_bind_ret<int>(
            "SELECT cloud_id FROM team_accounts WHERE team_id = ?;", std::make_tuple(teamId));
        return rows.empty() ? 0 : rows.front();
    } catch (const std::exception&) {
        return 0;
    }
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

UserProfileTracker::~UserProfileTracker() {
    TaskRegistry::instance().removeTasksOfWorker(this);
    {
        std::lock_guard lock(m_timersMutex);
        for (const auto& [pair, key] : m_timers)
            TimerRegistry::instance().cancel(key);
        m_timers.clear();
    }
    stopTasks();
}

UserProfileTracker& UserProfileTracker::instance() {
    return Core::instance().hubSharing().userProfileTracker();
}

void UserProfileTracker::startTracking(std::uint64_t delay) {
    TeamManager& teams = Core::instance().teamManager();
    const HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    const auto hasSync = [&hooks](const std::string& vault, const std::string& team) {
        return hooks.hasSyncWorker && hooks.hasSyncWorker(vault, team);
    };
    for (const std::string& teamId : teams.getAllTeamIds()) {
        const int cloudId = teamCloudId(teamId);
        if (cloudId == 15 || cloudId == 16) {
            // A team-drive team has one cloud account: the primary vault's.
            if (hasSync("team-primary", teamId))
                scheduleTracking("team-primary", teamId, delay);
            continue;
        }
        for (const auto& vault : teams.getVaults("all", teamId)) {
            if (!vault || !vault->isOpen())
                continue;
            const std::string& uuid = vault->getUuid();
            if (hasSync(uuid, vault->getTeamId()) && hooks.syncUsesOAuth &&
                hooks.syncUsesOAuth(uuid, vault->getTeamId()))
                scheduleTracking(uuid, teamId, delay);
        }
    }
}

void UserProfileTracker::scheduleTracking(const std::string& vaultUuid, const std::string& teamId,
                                          std::uint64_t delay) {
    std::lock_guard lock(m_timersMutex);
    const auto key = std::make_pair(vaultUuid, teamId);
    if (const auto found = m_timers.find(key); found != m_timers.end())
        TimerRegistry::instance().cancel(found->second);
    const std::string request = json{{"team_id", teamId}, {"vault_uuid", vaultUuid}}.dump();
    const std::uint64_t seconds = delay == static_cast<std::uint64_t>(-1) ? kDefaultDelay : delay;
    m_timers[key] = TimerRegistry::instance().schedule(&UserProfileTracker::onTrackingTimer, this,
                                                       static_cast<std::int32_t>(seconds), request);
}

void UserProfileTracker::onTrackingTimer(const std::string& request) {
    runAsync(
        &UserProfileTracker::trackUserProfile,
        [this](const std::string& result) { handleUserProfileResult(result); }, request);
}

std::string UserProfileTracker::trackUserProfile(std::string request) {
    debugLine("Ovelin::UserProfileTracker::trackUserProfile",
              "User Profile Tracking :: STARTED :: " + request);
    const json parsed = json::parse(request, nullptr, false);
    const json data = parsed.is_discarded() ? json::object() : parsed;
    const std::string vault = textOf(data, "vault_uuid");
    const std::string team = textOf(data, "team_id");
    bool failed = true;
    json answer;
    try {
        const auto fetch = HubSharingServices::hooks().fetchCloudUserInfo;
        if (!fetch)
            throw std::runtime_error("Syncworker not found.");
        answer = fetch(vault, team);
        const bool refused = answer.is_object() && answer.contains("success") &&
                             answer.at("success").is_boolean() && !answer.at("success").get<bool>();
        failed = refused;
    } catch (const std::exception& e) {
        debugLine("Ovelin::UserProfileTracker::trackUserProfile",
                  std::string("Exception occcured. ") + e.what());
        answer = json::object();
    } catch (...) {
        debugLine("Ovelin::UserProfileTracker::trackUserProfile", "Exception occcured.");
        answer = json::object();
    }
    json result = answer.is_object() ? answer : json::object();
    result["data"] = data;
    result[kFailedKey] = failed;
    return result.dump();
}

void UserProfileTracker::handleUserProfileResult(const std::string& resultText) {
    const char* context = "Ovelin::UserProfileTracker::handleUserProfileResult";
    const json parsed = json::parse(resultText, nullptr, false);
    const json result = parsed.is_object() ? parsed : json::object();
    const json data = result.value("data", json::object());
    const std::string vault = textOf(data, "vault_uuid");
    const std::string team = textOf(data, "team_id");
    if (result.value(kFailedKey, false)) {
        if (team != "local")
            scheduleTracking(vault, team, static_cast<std::uint64_t>(-1));
        return;
    }
    secure_json saved = CloudCredentials::getVaultUserInfo(vault, team);
    const auto userInfoOf = [](const secure_json& info) -> const secure_json* {
        if (!info.is_object())
            return nullptr;
        const auto found = info.find("user_info");
        if (found == info.end() || found->is_null() ||
            ((found->is_object() || found->is_array()) && found->empty()))
            return nullptr;
        return &*found;
    };
    const secure_json* userInfo = userInfoOf(saved);
    if (!userInfo || !userInfo->is_object()) {
        debugLine(context, "Saved user_info not found. vaultUUID : " + vault + " teamID : " + team);
        return;
    }
    const json plainUser = JsonUtils::toPlainJson(*userInfo);
    const std::string oldName = textOf(plainUser, "username");
    const std::string oldEmail = textOf(plainUser, "email");
    const std::string newName = textOf(result, "username");
    const std::string newEmail = textOf(result, "email");
    const bool nameChanged = !newName.empty() && newName != oldName;
    const bool emailChanged = !newEmail.empty() && newEmail != oldEmail;
    if (!nameChanged && !emailChanged) {
        debugLine(context, "User Profile tracking :: COMPLETED :: Info not changed.");
        return;
    }
    if (nameChanged)
        saved["user_info"]["username"] = secure_string(newName.c_str());
    if (emailChanged) {
        saved["user_info"]["email"] = secure_string(newEmail.c_str());
        if (team != "local" && Core::instance().teamManager().hasTeam(team)) {
            try {
                HubSharingServices::updateTeamAccountEmail(team, newEmail);
                if (HubSharingServices::firstBusinessTeamId() == team) {
                    if (const auto upload = HubSharingServices::hooks().uploadRecoveryDataNow)
                        upload(true);
                }
            } catch (const std::exception& e) {
                debugLine(context, e.what());
            }
        }
    }
    SecureSettings::instance().setSecureValueForKey("userinfo", saved.dump(), vault, team);
    saved.erase("auth_info");
    const json shown = JsonUtils::toPlainJson(saved);
    NotificationManager& notices = Core::instance().notificationManager();
    notices.notify("vault_sync_info_changed", "sync", shown.dump(), vault, team);
    const std::string updated = shown.value("user_info", json::object()).dump();
    notices.notify("user_info_updated", "master", updated, vault, team);
    debugLine(context, "User Profile tracking :: COMPLETED :: " + updated);
}

} // namespace Ovelin
