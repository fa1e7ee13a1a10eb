#include "commands/PinProcessor.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"
#include "hub/PinPolicy.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <string>

namespace Ovelin {

namespace {

constexpr const char* kPinCodeKey = "pincode";
constexpr const char* kPinLengthKey = "pin_length";
constexpr const char* kPinStringKey = "pincode_string";

std::string pinOf(const nlohmann::json& data) {
    return data.value("pin", std::string());
}

std::int64_t pinLengthOf(const nlohmann::json& data) {
    return data.value("pin_length", std::int64_t{0});
}

// The checks that come before anything is read or stored.
bool checkPinInput(const nlohmann::json& data, const std::unique_ptr<secure_string>& pin,
                   nlohmann::json& error) {
    if (pinOf(data).empty()) {
        error = makeErrorResponse("PIN Code not found in data.", 0);
        return false;
    }
    if (pinLengthOf(data) == 0) {
        error = makeErrorResponse("Pin length is 0.", 0);
        return false;
    }
    if (!pin) {
        error = makeErrorResponse("Pin value is null.", 0);
        return false;
    }
    return true;
}

std::shared_ptr<Vault> openMasterPrimaryVault() {
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    return vault && vault->isOpen() ? vault : nullptr;
}

bool storePinInVault(Vault& vault, const secure_string& pin) {
    VaultSettings* settings = vault.vaultSettings();
    if (!settings)
        return false;
    return settings->setStringForKey(kPinStringKey, std::make_unique<secure_string>(pin), "primary");
}

} // namespace

nlohmann::json PinProcessor::enablePin(const nlohmann::json& data,
                                       const std::unique_ptr<secure_string>& pin) {
    nlohmann::json error;
    if (!checkPinInput(data, pin, error))
        return error;
    // The organisation's PIN requirements; without a policy every PIN passes.
    nlohmann::json verdict = PinPolicy::check(*pin, AccountStatus::pinPolicy());
    if (!verdict.value("success", false))
        return verdict;
    if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED)
        return makeErrorResponse("Error in enabling pin code because vault is not unlocked.", 0);

    auto vault = openMasterPrimaryVault();
    if (!vault)
        return makeErrorResponse("Master primary vault is not found or is not open.", 0);

    SecureSettings& settings = SecureSettings::instance();
    bool stored = settings.setValueForKey(kPinCodeKey, pinOf(data));
    if (stored)
        stored = settings.setValueForKey(kPinLengthKey, std::to_string(pinLengthOf(data)));
    const bool result = stored && storePinInVault(*vault, *pin);
    return {{"success", result}};
}

nlohmann::json PinProcessor::unlockPin(const nlohmann::json& data,
                                       const std::unique_ptr<secure_string>& pin) {
    nlohmann::json error;
    if (!checkPinInput(data, pin, error))
        return error;

    // Every attempt that got this far is an audit event, failed or not.
    const auto logAttempt = [](bool unlocked) {
        EventManager::instance().logUserEvent(unlocked ? "app_unlocked" : "app_unlock_failed", "",
                                              {{"lock_type", "soft"}, {"method", "pin"}},
                                              nlohmann::json::object(), false);
    };
    // A PIN only ends a soft lock: the vaults must still be open. A hard-locked
    // core (vaults closed) needs the master password, whatever the PIN.
    auto vault = openMasterPrimaryVault();
    if (!vault) {
        logAttempt(false);
        return makeErrorResponse("Master primary vault is not found or is not open.", 0);
    }

    SecureSettings& settings = SecureSettings::instance();
    const std::string stored = settings.getValueForKey(kPinCodeKey, "");
    const std::string sent = pinOf(data);
    if (stored.empty() || stored.size() != sent.size() || stored != sent) {
        logAttempt(false);
        return makeErrorResponse("Incorrect PIN Code.", 0);
    }

    Core::instance().setAppState(AppState::OPEN_UNLOCKED);
    settings.setValueForKey(kPinLengthKey, std::to_string(pinLengthOf(data)));
    storePinInVault(*vault, *pin);
    NotificationManager::instance().notify("opened", "master", nlohmann::json{{"context", 1}}.dump(),
                                           "primary", "local");
    logAttempt(true);
    return {{"success", true}};
}

} // namespace Ovelin
