#pragma once

#include "security/HubServerInfo.h"

namespace Ovelin {

// Where and how one hub request goes: server URL (ending in "/"), team id,
// server id, user agent and the pinned public key.
using HubRequestContext = HubServerInfo;

} // namespace Ovelin
