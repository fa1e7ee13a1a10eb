#pragma once

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"

#include <string>

namespace Ovelin {

// One Debug line from a table manager: the message, a blank, then the detail
// (usually SQLite's error text). Never used with secrets.
inline void vaultDebug(const char* context, const std::string& message, const std::string& detail = {}) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage(LogLevel::Debug, context).append(message).append(" ").append(detail);
}

} // namespace Ovelin
