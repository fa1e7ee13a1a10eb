#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The creation details of one passkey save: the row's uuid and label, where
// it was made, and what the save replaced.
struct KeyInfo {
    std::string uuid;
    nlohmann::json replacedPasskey = nlohmann::json::object();
    std::string createdPlatform;
    std::string createdDevice;
    std::string createdAppVersion;
    std::string label;
    bool backupState = false;
    bool isNewItem = false;
    bool replacedExisting = false;
};

} // namespace Ovelin
