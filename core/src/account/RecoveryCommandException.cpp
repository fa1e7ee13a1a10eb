#include "account/RecoveryCommandException.h"

namespace Ovelin {

RecoveryCommandException::RecoveryCommandException(const std::string& message, std::int32_t errorCode,
                                                   std::int32_t serverType)
    : CommandException(message, errorCode, serverType, nlohmann::json::object()) {}

} // namespace Ovelin
