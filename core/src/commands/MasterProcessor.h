#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Commands of type "master" that need no secret: soft and hard locks, the PIN
// lock, the lock state, master-password information and reminder, erasing.
// A soft lock (LOCKED_OPEN, LOCKED_BY_PIN) keeps every vault open and only
// changes the state; a hard lock (LOCKED_CLOSED) closes the vault databases.
class MasterProcessor {
public:
    MasterProcessor() = delete;
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);

    // {"should_ask_mp", "MP_REMINDER_STAGE"}: attached to "app_locked".
    static nlohmann::json lockData();

    static nlohmann::json lockPin();
    static nlohmann::json lockOpened();
    static nlohmann::json unlockOpened(const nlohmann::json& data);
    static nlohmann::json lockClosed();
    static nlohmann::json lockAll();
    static nlohmann::json verifyPin(const nlohmann::json& data);
    static nlohmann::json disablePin();
    static nlohmann::json getMasterPasswordInfo();
    static nlohmann::json shouldShowMPReminder();
    static nlohmann::json eraseVault(const nlohmann::json& data);
    static nlohmann::json eraseAllData(const nlohmann::json& data);
};

} // namespace Ovelin
