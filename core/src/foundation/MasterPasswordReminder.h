#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace Ovelin {

// Asks a user who unlocks with a quick-unlock method (biometrics, a fingerprint scanner,
// a companion watch) for the master password now and then, at growing intervals: one day
// after the reminder starts, then fifteen days, then every thirty days. The stage and its
// times live in the per-user preferences as decimal text ("MP_REMINDER_STAGE",
// "mp_reminder_enabled_at", "LAST_MP_ENTERED_TIME"); the switches live in the secure
// settings of the local team's primary vault.
class MPReminder {
public:
    MPReminder() = delete;

    // -1 (off) or 0-3. A missing, non-numeric or unknown stored stage reads as off.
    static std::int32_t getStage();
    static bool isStageDue();
    // True when the reminder is due now; with notify, also shows it to the user.
    static bool checkDue(bool notify);
    static void onMasterPasswordEntered();
    // Starts the reminder afresh at stage 1 when it is on, or when a quick-unlock method is
    // on and the reminder is not switched off; otherwise it stays off.
    static void reset();
    // "show_mp_reminder" with the stage, or "hide_mp_reminder" when a show was sent before;
    // nothing while the application is not unlocked.
    static void sendNotification(bool show, std::int32_t stage);
    // Whether day units are real days (86,400 s) rather than minutes (60 s).
    static bool usesProductionServer();

private:
    static std::int64_t dayUnitSeconds();

    static bool reminderShown;
    static std::mutex reminderMutex;
};

// The secure-settings keys of the quick-unlock methods (a nonzero value means on).
std::set<std::string> quickUnlockPreferenceKeys();

} // namespace Ovelin
