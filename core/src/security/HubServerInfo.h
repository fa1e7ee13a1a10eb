#pragma once

#include "security/SecureMemory.h"

#include <string>

namespace Ovelin {

// Where and how the hub clients reach the organisation's hub server.
struct HubServerInfo {
    std::string serverUrl; // base of the hub's REST paths
    std::string teamId;    // the business team id (sent as team_slug)
    std::string serverId;
    std::string userAgent;   // empty: the HTTP client's default
    secure_string pinnedKey; // "sha256//<hash>", or empty for no pin
};

} // namespace Ovelin
