#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Ovelin {

// The time-out of a WebAuthn options object in milliseconds: 300000 when the
// request is not an object or its "timeout" is absent or not a number or
// text; an integer reduced to its low 32 bits read as signed; a fraction
// truncated toward zero (clamped to the signed 32-bit range); a text's
// leading decimal digits (0 when there are none or they overflow).
std::int64_t readRequestTimeout(const nlohmann::json& request);

// A copy of the request whose "timeout" is that value as an unsigned 64-bit
// number (a negative value wraps). A null request becomes an object; any
// other non-object throws the JSON library's type error.
nlohmann::json normalizeRequestTimeout(nlohmann::json request);

} // namespace Ovelin
