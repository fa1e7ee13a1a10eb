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
