#include "sync/cloud/CloudException.h"

namespace Ovelin {

CloudException::CloudException(const std::string& message, std::int32_t errorCode, const std::int32_t& serverType)
    : CommandException(message, errorCode, serverType, nlohmann::json::object()) {}

} // namespace Ovelin
