#pragma once

#include "network/HttpRequest.h"
#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/cloud/CloudSDK.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/OAuthTokens.h"

#include <string>

namespace Ovelin {

// The requests of one Box account (API 2.0). Box names files and folders by
// id; ids go into the addresses unchanged. Every builder that carries the
// account's token first renews a token that expires within two minutes
// (refreshTokens), so a request may be preceded by one token request.
class BoxSDK : public CloudSDK {
public:
    // Throws std::runtime_error "ID not present in AuthManager" without stored credentials.
    BoxSDK(const AuthID& id, std::string baseUrl);

    // A folder of that name in the root folder ("0").
    HttpRequest createFolderReq(const std::string& name) override;
    // The first 1000 entries of the folder.
    HttpRequest folderMetaReq(const std::string& folderId) override;
    HttpRequest fileMetaReq(const std::string& fileId) override;
    HttpRequest downloadReq(const std::string& fileId, const std::string& localPath) override;
    // Sends the multipart body the caller wrote into bodyPath: a new file when the id is empty,
    // else a new version of that file.
    HttpRequest uploadReq(const std::string& fileId, const std::string& bodyPath) override;
    // Removes the folder with everything in it.
    HttpRequest deleteReq(const std::string& folderId) override;
    HttpRequest refreshAuthReq() override;
    void refreshTokens() override;

    // The current user, with the stored tokens (renewed first when due).
    HttpRequest userInfoReq();
    // The current user with these tokens; nothing is renewed or stored.
    static HttpRequest userInfoReq(const OAuthTokens& tokens);

    // {"success": true, "auth_url": the browser sign-in address}, asking for offline access.
    static secure_json authLink(const OAuthClientInfo& client);
    static HttpRequest authTokenFromCodeReq(const std::string& code);

    // Endpoints outside the API base address, from the cloud settings.
    static std::string tokenUrl();
    static std::string accountUrl();
    // Ends with "/": "content" or "<id>/content" follows.
    static std::string uploadUrl();
    static std::string authPageUrl();

    // The boundary of the multipart upload bodies.
    static constexpr const char* boundary = "ovelin_boundary";
    // The fixed "state" of the sign-in address.
    static constexpr const char* authState = "ovelin_box";
};

} // namespace Ovelin
