#pragma once

#include <atomic>
#include <string>

namespace Ovelin {

// The base address of the account server: every account-server request URL
// begins with it. Set from the configuration dictionary; stored as given.
std::string accountServerBaseUrl();
void setAccountServerBaseUrl(const std::string& url);

// Set once the application begins to quit; network requests give up when they see it.
std::atomic<bool>& appExitFlag();

} // namespace Ovelin
