#include "foundation/RuntimeError.h"

namespace Ovelin {

RuntimeError::RuntimeError(const std::string& message, std::int32_t errorCode)
    : CommandException(message, errorCode) {}

} // namespace Ovelin
