#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// Commands of type "settings": the secure preferences with the side effects
// some keys carry, the browsers paired with or refused by the extension
// server, and the exchange of stored cloud credentials. Answers with compact
// JSON text. Keeps no state.
class SettingsProcessor {
public:
    SettingsProcessor() = delete;

    static void processCommand(std::string& reply, const std::string& action, const nlohmann::json& data);

    static nlohmann::json processGetSecuritySettings(const nlohmann::json& data);
    static nlohmann::json processBrowserCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json setValue(const nlohmann::json& data);
    static bool isBrowserAction(const std::string& action);

    // The credential named by data as the secret {"vault,team,type": credential};
    // null when there is none.
    static std::unique_ptr<secure_string> processsGetCloudAuth(const nlohmann::json& data);
    // Applies every newer credential of the set; the reply lists the failures.
    static std::string processUpdateAllCloudAuths(const secure_string* secret);

private:
    static void logSettingChangeEvents(const std::string& key, const std::string& value, bool ignore,
                                       const nlohmann::json& data);
    static void applyReminderSwitch(const std::string& value);
    static void applyQuickUnlockRule(const std::string& value, const std::string& old, const std::string& otherKey,
                                     const std::string& vault);
};

} // namespace Ovelin
