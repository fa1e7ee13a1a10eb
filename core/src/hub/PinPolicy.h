#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace Ovelin {

// Checks a proposed quick-unlock PIN against the organisation's PIN
// requirements (require_uppercase, require_lowercase, require_digits,
// require_symbols, patterns_disallowed).
class PinPolicy {
public:
    PinPolicy() = delete;

    // Decides whether a PIN is an easily guessed pattern; installed by the
    // password-strength service.
    using WeakPinCheck = std::function<bool(const secure_string& pin)>;
    static void setWeakPinCheck(WeakPinCheck check);

    // {"success": true} when the PIN meets every requirement the policy sets;
    // else {"success": false, "pin_requirements": {<unmet>: true, ...},
    // "error_code": -1877}.
    static nlohmann::json check(const secure_string& pin, const nlohmann::json& policy);

    static constexpr int kViolationCode = -1877;
};

} // namespace Ovelin
