#include "foundation/MasterPasswordReminder.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "constants/SharedConstants.h"
#include "foundation/AccountServer.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "utils/StringUtils.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

namespace {

constexpr const char* kStageKey = "MP_REMINDER_STAGE";
constexpr const char* kEnabledAtKey = "mp_reminder_enabled_at";
constexpr const char* kLastEnteredKey = "LAST_MP_ENTERED_TIME";
constexpr const char* kReminderDisabledKey = "SP_MP_REMINDER_DISABLED";
constexpr const char* kVault = "primary";
constexpr const char* kTeam = "local";

// The base address of the maker's production account server.
constexpr const char* kProductionAccountServerBaseUrl = "https://accounts.ovelin.app/";

// Unix seconds are stored as decimal text; they are read as 64-bit so that times past
// 2038 survive.
std::int64_t readTime(const char* key) {
    const auto value =
        StringUtils::stringToNumType<unsigned long long>(PlatformUtils::getUserPreference(key), 0);
    return value > static_cast<unsigned long long>(INT64_MAX) ? 0 : static_cast<std::int64_t>(value);
}

void storeTime(const char* key, std::int64_t seconds) {
    PlatformUtils::setUserPreference(key, std::to_string(seconds));
}

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

bool MPReminder::reminderShown = false;
std::mutex MPReminder::reminderMutex;

std::set<std::string> quickUnlockPreferenceKeys() {
    return {"SP_TOUCH_ID_ENABLED", "SP_APPLE_WATCH_UNLOCK", "SP_FINGERPRINT_SCANNER", "SP_BIOMETRIC_ENABLE"};
}

bool MPReminder::usesProductionServer() {
    return accountServerBaseUrl() == kProductionAccountServerBaseUrl;
}

std::int64_t MPReminder::dayUnitSeconds() {
    return usesProductionServer() ? 86400 : 60;
}

std::int32_t MPReminder::getStage() {
    const std::int32_t stage =
        StringUtils::stringToNumType<int>(PlatformUtils::getUserPreference(kStageKey), -1);
    // Only stages 0 to 3 have an interval; anything else stored there means off.
    return reminderStageDays.contains(stage) ? stage : -1;
}

bool MPReminder::isStageDue() {
    const std::int32_t stage = getStage();
    if (stage == -1) {
        return false;
    }
    const std::int64_t current = now();
    const std::int64_t lastEntered = readTime(kLastEnteredKey);
    if (lastEntered >= current) {
        return false;
    }
    return current - lastEntered >= static_cast<std::int64_t>(reminderStageDays.at(stage)) * dayUnitSeconds();
}

bool MPReminder::checkDue(bool notify) {
    const std::int32_t stage = getStage();
    if (stage == -1) {
        reset();
        return false;
    }
    if (stage == 1) {
        const std::int64_t enabledAt = readTime(kEnabledAtKey);
        const std::int64_t current = now();
        if (enabledAt == 0) {
            storeTime(kEnabledAtKey, current);
            sendNotification(false, 1);
            return false;
        }
        if (current - enabledAt < dayUnitSeconds()) {
            sendNotification(false, 1);
            return false;
        }
    }
    if (!isStageDue()) {
        sendNotification(false, stage);
        return false;
    }
    if (notify) {
        sendNotification(true, stage);
    }
    return true;
}

void MPReminder::onMasterPasswordEntered() {
    const std::int32_t stage = getStage();
    sendNotification(false, stage);
    if (stage == -1) {
        reset();
        return;
    }
    if (isStageDue()) {
        const std::int32_t next = stage >= 3 ? stage : stage + 1;
        PlatformUtils::setUserPreference(kStageKey, std::to_string(next));
        storeTime(kLastEnteredKey, now());
    }
}

void MPReminder::reset() {
    sendNotification(false, getStage());
    const std::int32_t stage = getStage();
    SecureSettings& settings = SecureSettings::instance();
    bool quickUnlockOn = false;
    for (const auto& key : quickUnlockPreferenceKeys()) {
        if (settings.getIntValueForKey(key, 0, kVault, kTeam) != 0) {
            quickUnlockOn = true;
        }
    }
    const bool switchedOff = settings.getIntValueForKey(kReminderDisabledKey, 0, kVault, kTeam) != 0;
    if (stage != -1 || (quickUnlockOn && !switchedOff)) {
        const std::int64_t current = now();
        storeTime(kEnabledAtKey, current);
        PlatformUtils::setUserPreference(kStageKey, "1");
        storeTime(kLastEnteredKey, current);
    }
}

void MPReminder::sendNotification(bool show, std::int32_t stage) {
    if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED) {
        return;
    }
    std::lock_guard<std::mutex> lock(reminderMutex);
    if (show) {
        NotificationManager::instance().notify(
            "show_mp_reminder", "master", nlohmann::json{{"MP_REMINDER_STAGE", stage}}.dump(), kVault, kTeam);
        reminderShown = true;
    } else if (reminderShown) {
        NotificationManager::instance().notify("hide_mp_reminder", "master", "", kVault, kTeam);
        reminderShown = false;
    }
}

} // namespace Ovelin
