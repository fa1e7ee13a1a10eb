#pragma once

#include "foundation/CommandException.h"

namespace Ovelin {

// A command failure of the core's own making; handlers that must tell it apart
// from other command errors catch it by type.
class RuntimeError : public CommandException {
public:
    RuntimeError(const std::string& message, std::int32_t errorCode);
    RuntimeError(const RuntimeError& other) = default;
};

} // namespace Ovelin
