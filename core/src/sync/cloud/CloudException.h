#pragma once

#include "foundation/CommandException.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// A request made for a team account on a cloud drive failed at the cloud. Its
// own type so the team-sharing commands can tell it from their other errors;
// it still answers with the usual error object (error_code: the HTTP status).
class CloudException : public CommandException {
public:
    CloudException(const std::string& message, std::int32_t errorCode, const std::int32_t& serverType);
    CloudException(const CloudException& other) = default;
};

} // namespace Ovelin
