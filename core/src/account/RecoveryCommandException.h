#pragma once

#include "foundation/CommandException.h"

namespace Ovelin {

// A failure of an account-recovery action; its reply carries the message,
// the error code and the server type, with an empty payload.
class RecoveryCommandException : public CommandException {
public:
    RecoveryCommandException(const std::string& message, std::int32_t errorCode, std::int32_t serverType = 0);
};

} // namespace Ovelin
