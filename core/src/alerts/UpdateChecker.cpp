#include "alerts/UpdateChecker.h"

#include "account/AccountServerApiHandler.h"
#include "alerts/AlertManager.h"
#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "pwn/PwnCheckerController.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "websecurity/AuditTower.h"

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

void notifyAlert(const std::string& name, const nlohmann::json& data) {
    NotificationManager::instance().notify(name, "alert", data.dump(), "primary", "local");
}

bool emptyList(const nlohmann::json& response, const char* key) {
    if (!response.contains(key))
        return true;
    const nlohmann::json& value = response.at(key);
    return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

} // namespace

UpdateChecker::~UpdateChecker() {
    waitForCheck();
}

UpdateChecker& UpdateChecker::instance() {
    return Core::instance().updateChecker();
}

void UpdateChecker::setClock(Clock value) {
    std::lock_guard lock(clockMutex);
    clock = std::move(value);
}

std::uint64_t UpdateChecker::now() const {
    std::lock_guard lock(clockMutex);
    return clock ? clock() : currentTimeSeconds();
}

bool UpdateChecker::isAutoCheckDisabled() const {
    return autoCheckDisabled.load();
}

void UpdateChecker::setAutoCheckDisabled(bool disabled) {
    autoCheckDisabled.store(disabled);
}

void UpdateChecker::waitForCheck() {
    std::future<void> task;
    {
        std::lock_guard lock(taskMutex);
        task = std::move(pendingTask);
    }
    if (task.valid())
        task.wait();
}

void UpdateChecker::onOvelinAppUnlocked() {
    const std::uint64_t current = now();
    const std::uint64_t last = lastCheckTime.load();
    debug("Ovelin::UpdateChecker::onOvelinAppUnlocked",
          "now " + std::to_string(current) + " last check " + std::to_string(last));
    // Unsigned on purpose: a clock set back counts as a long time.
    if (last != 0 && current - last <= 43200)
        return;
    startUpdate(false);
}

void UpdateChecker::startUpdate(bool manual) {
    if (!manual && isAutoCheckDisabled())
        return;
    if (checkRunning.exchange(true)) {
        if (manual)
            manualCheck.store(true);
        return;
    }
    manualCheck.store(manual);
    std::future<void> task = std::async(std::launch::async, [this] {
        try {
            fetchUpdateInfo();
        } catch (const std::exception& e) {
            // A failure before the answer arrived (token refresh, request building).
            debug("Ovelin::UpdateChecker::fetchUpdateInfo", e.what());
            if (manualCheck.load())
                notifyAlert("alert_update_manual", makeErrorResponse(e.what(), -1));
            checkRunning.store(false);
            manualCheck.store(false);
        }
    });
    std::future<void> previous;
    {
        std::lock_guard lock(taskMutex);
        previous = std::exchange(pendingTask, std::move(task));
    }
    if (previous.valid())
        previous.wait();
}

nlohmann::json UpdateChecker::failureObject(std::int32_t statusCode) {
    std::string description;
    if (statusCode == 60 || statusCode == 90)
        description = "SSL certificate validation failed. Please try restarting Ovelin.";
    else if (statusCode >= 1 && statusCode <= 99)
        description = "Please check your internet connection.";
    else
        description = "Something went wrong\u2026 please try again.";
    return {{"error", true}, {"error_code", statusCode}, {"error_description", description}};
}

void UpdateChecker::fetchUpdateInfo() {
    const std::string after = AuditTower::instance().getLastUpdatedAt();
    const HttpResponse response = accountServerApi().checkForUpdated(after);
    if (response.hasError())
        onNetworkResponseRecevied(failureObject(response.getStatusCode()).dump());
    else
        onNetworkResponseRecevied(response.getBody());
}

void UpdateChecker::reduceToUpdateInfo(nlohmann::json& response) {
    nlohmann::json info = nlohmann::json::object();
    auto copy = [&](const char* from, const char* to) {
        info[to] = response.contains(from) ? response.at(from) : nlohmann::json();
    };
    if (response.contains("advisory"))
        info["advisory"] = response.at("advisory");
    copy("error", "error");
    copy("tag", "tag");
    copy("update", "update");
    copy("version", "version");
    copy("release_note", "release_note");
    copy("download_url", "download_url");
    copy("checksum", "checksum");
    copy("sha_checksum", "checksumSHA256");
    copy("version_code", "version_code");
    copy("success", "success");
    response = std::move(info);
}

void UpdateChecker::onNetworkResponseRecevied(const std::string& text) {
    checkRunning.store(false);
    AlertManager& alerts = AlertManager::instance();
    try {
        nlohmann::json response = nlohmann::json::parse(text);
        if (response.is_null())
            response = nlohmann::json::object();
        if (!response.is_object())
            throw std::runtime_error("the alert service answered something other than an object");
        if (response.contains("error") && !response.at("error").is_null() && response.at("error").get<bool>()) {
            if (manualCheck.load()) {
                response["success"] = false;
                notifyAlert("alert_update_manual", response);
            }
            checkRunning.store(false);
            manualCheck.store(false);
            return;
        }
        response["success"] = true;

        const std::string breachText =
            response.contains("breach_timestamp") ? response.at("breach_timestamp").get<std::string>() : "0";
        const unsigned long long breachTime = StringUtils::stringToNumType<unsigned long long>(breachText, 0);
        SecureSettings& settings = SecureSettings::instance();
        if (breachTime > settings.getUInt64ValueForKey("last_breach_time", 0, "primary", "local")) {
            settings.setUInt64ValueForKey("last_breach_time", breachTime, "primary", "local");
            Pwn::PwnCheckerController::instance().autoCheckPasswords(static_cast<std::int64_t>(breachTime),
                                                                     {"all", "all-teams"});
        }
        const bool data = !(emptyList(response, "breached_domains") && emptyList(response, "2fa_domains") &&
                            emptyList(response, "passkey_domains"));
        AuditCounts before;
        if (data)
            before = alerts.getAuditCounts();
        lastCheckTime.store(now());
        const bool stored = AuditTower::instance().updateFromJson(response);
        AuditCounts after;
        if (data)
            after = alerts.getAuditCounts();
        reduceToUpdateInfo(response);

        const std::int32_t breached = alerts.getBreachedItemCount();
        if (stored && breached > 0) {
            const auto domains = alerts.getBreachedDomains();
            notifyAlert("alert_breach_item", {{"breachCount", breached},
                                              {"breachDomains", std::vector<std::string>(domains.begin(), domains.end())},
                                              {"p", 52},
                                              {"items", alerts.getBreachedItems()},
                                              {"success", true}});
        }
        nlohmann::json changed = nlohmann::json::object();
        if (before.breached != after.breached)
            changed["breached"] = after.breached;
        if (before.twoFA != after.twoFA)
            changed["twoFA"] = after.twoFA;
        if (before.passkeySupported != after.passkeySupported)
            changed["passkey_supported"] = after.passkeySupported;
        if (!changed.empty())
            notifyAlert("alert_items_count_updated", changed);

        if (manualCheck.load()) {
            notifyAlert("alert_update_manual", response);
            checkRunning.store(false);
            manualCheck.store(false);
            return;
        }
        nlohmann::json advisory =
            response.contains("advisory") && !response.at("advisory").is_null() ? response.at("advisory")
                                                                                : nlohmann::json::object();
        if (!((advisory.is_object() || advisory.is_array()) && advisory.empty())) {
            advisory["tag"] = response.at("tag").is_null() ? std::string() : response.at("tag").get<std::string>();
            if (!alerts.isAdvisoryShown(advisory["tag"].get<std::string>()))
                notifyAlert("alert_advisory", advisory);
        }
        if (!response.at("update").is_null() && response.at("update").get<bool>()) {
            const std::string version = response.at("version").get<std::string>();
            if (!alerts.isVersionSkipped(version))
                notifyAlert("alert_update", response);
        }
        checkRunning.store(false);
        manualCheck.store(false);
    } catch (const std::exception& e) {
        if (manualCheck.load())
            notifyAlert("alert_update_manual", makeErrorResponse(e.what(), -1));
        debug("Ovelin::UpdateChecker::onNetworkResponseRecevied", e.what());
        checkRunning.store(false);
        manualCheck.store(false);
    }
}

} // namespace Ovelin
