#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace Ovelin {

// Tokens and user information of the installation's remote accounts, held in
// memory for the running process. Filled from the secure settings at unlock.
class AuthManager {
public:
    struct OAuthTokens {
        secure_string accessToken;
        secure_string refreshToken;
        std::int64_t expiresIn = 0;
    };
    struct AuxTokens {
        secure_string access;
        std::int64_t expiresAt = 0;
        secure_string refresh;
        std::int64_t refreshExpiresAt = 0;
        secure_string securedToken;
    };

    // Registers the credentials the user information carries ("remote_id",
    // "cloud_id" or "email", optional "account_id") and returns their id.
    AuthID getAuthIDFromUserInfo(const nlohmann::json& userInfo);
    bool setOAuthTokensFromJson(const AuthID& id, const secure_json& json);
    bool setAuxAuthFromJson(const AuthID& id, const secure_json& json);
    bool setAuxSecuredToken(const AuthID& id, const secure_string& token);

    bool contains(const AuthID& id) const;
    bool hasAuth(const AuthID& id) const { return contains(id); }
    // A copy of the account tokens; throws std::out_of_range when none are stored.
    OAuthTokens getOAuthTokens(const AuthID& id) const;
    // True when the stored access token expires within 120 seconds; false
    // when none is stored. expiresIn holds the expiry as Unix seconds.
    bool isTokenExpired(const AuthID& id) const;
    // Stores "access_token", "refresh_token" and "expires_in"; false for null or empty JSON.
    bool setServerAuth(const AuthID& id, const secure_json& json);
    // Stores the tokens, persists them as the account's auth information and,
    // with notify, announces "cloud_auth_updated"; true when both succeeded.
    bool updateServerAuthTokens(const AuthID& id, const secure_json& token, bool notify);

    // The secure setting that keeps the account server tokens.
    static constexpr const char* kAccountAuthInfoKey = "ACCOUNT_SERVER_AUTH_INFO";
    std::optional<OAuthTokens> oauthTokens(const AuthID& id) const;
    std::optional<AuxTokens> auxTokens(const AuthID& id) const;
    std::vector<AuthID> registeredUsers() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<AuthID, nlohmann::json> m_userInfo;
    std::map<AuthID, OAuthTokens> m_oauth;
    std::map<AuthID, AuxTokens> m_aux;
};

AuthManager& authManager();

} // namespace Ovelin
