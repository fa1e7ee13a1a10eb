#pragma once

#include "network/HttpRequest.h"
#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <string>

namespace Ovelin {

// The requests of one Dropbox account (API v2). Paths are those of the
// application's folder space: the empty path is its top. Every builder that
// carries the account's token first renews a token that expires within two
// minutes (refreshTokens), so a request may be preceded by one token request.
// JSON bodies and the "Dropbox-API-Arg" header are compact with their keys in
// ascending order.
class DropboxSDK : public CloudSDK {
public:
    // Throws std::runtime_error "ID not present in AuthManager" without stored credentials.
    DropboxSDK(const AuthID& id, std::string baseUrl);

    HttpRequest createFolderReq(const std::string& folder) override;
    HttpRequest folderMetaReq(const std::string& folder) override;
    HttpRequest fileMetaReq(const std::string& file) override;
    HttpRequest downloadReq(const std::string& file, const std::string& localPath) override;
    HttpRequest uploadReq(const std::string& localPath, const std::string& remote) override;
    // The path goes out as given.
    HttpRequest deleteReq(const std::string& remote) override;
    HttpRequest refreshAuthReq() override;
    void refreshTokens() override;

    // The current account, with the stored tokens (renewed first when due).
    HttpRequest userInfoReq();
    // The current account with the access token of `credentials`; nothing is renewed or stored.
    static HttpRequest userInfoReq(const AuthInfo& credentials);

    // {"success": true, "auth_url": the browser sign-in address}: authorisation code flow with a new
    // PKCE challenge, asking for offline access (a refresh token).
    static secure_json authLink(const OAuthClientInfo& client);
    // Exchanges the code of the latest sign-in address for tokens (PKCE: no client secret is sent).
    static HttpRequest authTokenFromCodeReq(const std::string& code);

    // Endpoints outside the API base address, from the cloud settings.
    static std::string tokenUrl();
    static std::string accountUrl();
    static std::string contentUrl(const std::string& operation);
    static std::string authPageUrl();

    // The fixed "state" of the sign-in address.
    static constexpr const char* authState = "ovelin_dropbox";
};

} // namespace Ovelin
