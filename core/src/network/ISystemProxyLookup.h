#pragma once

#include <memory>
#include <string>

namespace Ovelin {

// The system's proxy configuration, as the desktop host reads it. The HTTP client asks it for every
// request unless a manual proxy is configured.
class ISystemProxyLookup {
public:
    virtual ~ISystemProxyLookup() = default;

    // A JSON array with one object per proxy for this URL, in the system's order, each with "hostname"
    // (text), "port" (integer), "username" and "password" (texts); an empty array when there is none.
    // Runs on the calling thread (any thread) and does not fail.
    virtual std::string getProxyInfoForUrl(const std::string& url) = 0;
};

// The lookup that the desktop host installed; null until then, which means no system proxy.
std::shared_ptr<ISystemProxyLookup> systemProxyLookup();
void setSystemProxyLookup(std::shared_ptr<ISystemProxyLookup> lookup);

} // namespace Ovelin
