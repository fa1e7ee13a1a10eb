#pragma once

#include "network/HttpRequest.h"

#include <string>

namespace Ovelin {

// Builds the HTTP requests of one cloud account's storage operations; its
// owner performs them. OAuth SDKs renew an expiring token in refreshTokens()
// and call it at the start of every request builder.
class IRemoteAdaptorSDK {
public:
    virtual ~IRemoteAdaptorSDK() = default;

    virtual HttpRequest createFolderReq(const std::string& folder) = 0;
    virtual HttpRequest folderMetaReq(const std::string& folder) = 0;
    virtual HttpRequest fileMetaReq(const std::string& file) = 0;
    // The HTTP client writes the answer body into localPath.
    virtual HttpRequest downloadReq(const std::string& file, const std::string& localPath) = 0;
    virtual HttpRequest uploadReq(const std::string& localPath, const std::string& remote) = 0;
    virtual HttpRequest deleteReq(const std::string& remote) = 0;
    virtual void setBaseUrl(const std::string& url) = 0;
    // OAuth SDKs: the form-encoded refresh-token grant. WebDAV and iCloud: an empty request.
    virtual HttpRequest refreshAuthReq() = 0;
    virtual void refreshTokens() = 0;
};

} // namespace Ovelin
