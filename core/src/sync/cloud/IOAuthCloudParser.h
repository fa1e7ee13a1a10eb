#pragma once

#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

// Reads the OAuth token answers of a service: the code exchange (request
// state 0) and the token refresh (state 1).
class IOAuthCloudParser {
public:
    virtual ~IOAuthCloudParser() = default;
    virtual nlohmann::json parseAuthTokenFromCode(const HttpResponse& response) = 0;
    virtual nlohmann::json parseRefreshAuth(const HttpResponse& response) = 0;
};

} // namespace Ovelin
