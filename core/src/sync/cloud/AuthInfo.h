#pragma once

#include "sync/cloud/AuxAuth.h"
#include "sync/cloud/ICloudAuth.h"
#include "sync/cloud/OAuthTokens.h"
#include "sync/cloud/WebDAVAuth.h"

namespace Ovelin {

// The credentials of one account: it uses one kind, the other three keep
// their defaults.
struct AuthInfo {
    OAuthTokens oauth;
    WebDAVAuth webdav;
    ICloudAuth icloud;
    AuxAuth aux;
};

} // namespace Ovelin
