#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace Ovelin {

// The PIN actions that carry the PIN itself beside the command. The PIN
// verifier ("pin", a digest the desktop layer computes) is kept in the secure
// settings; the PIN itself is kept inside the master team's primary vault.
class PinProcessor {
public:
    PinProcessor() = delete;
    static nlohmann::json enablePin(const nlohmann::json& data, const std::unique_ptr<secure_string>& pin);
    static nlohmann::json unlockPin(const nlohmann::json& data, const std::unique_ptr<secure_string>& pin);
};

} // namespace Ovelin
