#pragma once

#include "network/HttpResponse.h"
#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/IRemoteAdaptorSDK.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

// Base of the cloud request builders. Holds the account's AuthID, the API base
// address and the client record; credentials are never kept here but read from
// the AuthManager on every call, so a token refreshed through one SDK object is
// seen by every other one of the same account.
class CloudSDK : public IRemoteAdaptorSDK {
public:
    using Headers = std::unordered_map<std::string, std::string>;

    // Throws std::runtime_error "ID not present in AuthManager" when no
    // credentials are stored for the id.
    CloudSDK(const AuthID& id, std::string baseUrl);
    // Stores `info` for the id first (replacing a stored record); for
    // credentials that are tried out before they are saved.
    CloudSDK(const AuthID& id, std::string baseUrl, const AuthInfo& info);
    ~CloudSDK() override = default;
    CloudSDK(const CloudSDK&) = delete;
    CloudSDK& operator=(const CloudSDK&) = delete;

    void setBaseUrl(const std::string& url) override;
    // Does nothing here; the OAuth SDKs renew an expiring token (refreshExpiringToken).
    void refreshTokens() override {}

    const AuthID& getAuthID() const { return authID; }
    const std::string& getBaseUrl() const { return baseUrl; }

    // Copies of the stored credentials of this account.
    OAuthTokens getOAuthTokens() const;
    WebDAVAuth getWebDAVAuth() const;
    ICloudAuth getICloudAuth() const;
    // Insert or replace; true when no record was stored before.
    bool setAuthInfo(const AuthInfo& info);
    // "Bearer " and the stored access token.
    secure_string getBearerToken() const;
    // Exactly "Authorization" (the bearer text) and "Content-Type": "application/json".
    Headers getDefaultHeaders() const;

    OAuthClientInfo& getClientInfo() { return clientInfo; }
    const OAuthClientInfo& getClientInfo() const { return clientInfo; }
    void setClientInfo(OAuthClientInfo info);

    // A new PKCE verifier (128 characters of letters, digits and "-._~") in
    // codeVerifier, and its S256 challenge: base64url of its SHA-256 digest,
    // 43 characters without padding. Empty, verifier unchanged, when no verifier
    // could be generated.
    static std::string generateCodeChallenge();
    // The verifier of the most recent challenge, sent as "code_verifier" by the
    // code exchange that follows it. Only the latest sign-in can complete.
    static secure_string codeVerifier;

protected:
    // How an OAuth SDK turns its refresh answer into stored tokens: `parse`
    // reads the response in the token-refresh parser state and `adjust` (may
    // be empty) adds what the service's answer lacks, e.g. the stored refresh
    // token. Under the refresh lock: when the stored token expires within two
    // minutes, performs refreshAuthReq() and, on an answer whose "result" is
    // true, hands it to AuthManager::updateCloudAuth (announced). A failed
    // refresh leaves the stored tokens as they were.
    void refreshExpiringToken(const std::function<nlohmann::json(const HttpResponse&)>& parse,
                              const std::function<void(secure_json&)>& adjust = {});

    AuthID authID;
    std::string baseUrl;
    OAuthClientInfo clientInfo;
    std::shared_mutex refreshLock;
};

} // namespace Ovelin
