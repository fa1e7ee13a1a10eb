#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/cloud/AuthInfo.h"

#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// The process-wide store of the credentials of every account the core talks
// to: each synchronised cloud account, the account server (remote ID 17) and
// the hub (18). One AuthInfo per AuthID behind one reader-writer lock; request
// builders read copies for every request. The update operations also save the
// credentials (the vault's "userinfo" or the secure settings) and announce
// "cloud_auth_updated". Lock order: this lock, then the secure settings' locks.
class AuthManager {
public:
    using OAuthTokens = Ovelin::OAuthTokens;
    using AuxTokens = Ovelin::AuxAuth;

    static constexpr const char* kAccountAuthInfoKey = "ACCOUNT_SERVER_AUTH_INFO";
    static constexpr const char* kAuxAuthTokenKey = "AUX_SERVER_AUTH_TOKEN";
    static constexpr const char* kAuxSecuredTokenKey = "AUX_SERVER_SECURED_TOKEN";

    // Look-ups. Without a record the getters return the kind's default record.
    bool hasAuth(const AuthID& id) const;
    OAuthTokens getOAuthTokens(const AuthID& id) const;
    WebDAVAuth getWebDAVAuth(const AuthID& id) const;
    ICloudAuth getICloudAuth(const AuthID& id) const;
    AuxAuth getAuxAuthTokens(const AuthID& id) const;
    // True when the stored access token expires within 120 seconds; false without a record.
    bool isTokenExpired(const AuthID& id) const;

    // Stores; nothing is saved or announced.
    // True when no record was stored before, false when one was replaced.
    bool setAuthInfo(const AuthID& id, const AuthInfo& info);
    // A valid credential of the account's kind (by remote ID) replaces the record.
    bool storeAuth(const AuthID& id, const secure_json& json);
    // The account server's token answer: "access_token", "refresh_token", "expires_in".
    bool storeServerTokens(const AuthID& id, const secure_json& json);
    // The hub's token answer; drops a secured token held before.
    bool storeAuxAuth(const AuthID& id, const secure_json& json);
    // {"secured_token", "unsecured_token"}: keeps the hub tokens, sets the secured token.
    bool storeAuxSecuredToken(const AuthID& id, const secure_json& json);
    bool setAuxSecuredToken(const AuthID& id, const secure_string& token);

    // Store, save, then announce "cloud_auth_updated" when `announce` is set.
    bool updateCloudAuth(const AuthID& id, const secure_json& json, bool announce);
    bool updateServerAuthTokens(const AuthID& id, const secure_json& json, bool announce);
    bool updateAuxServerAuthToken(const AuthID& id, const secure_json& json, bool announce);
    bool updateAuxSecuredToken(const AuthID& id, const secure_json& json, bool announce);
    // Writes the stored OAuth tokens into the "auth_info" of the account's vault user information.
    bool persistAuthInfo(const AuthID& id);

    // The account of a vault user information ({"cloud_id", "user_info", "auth_info"}),
    // registering the credentials it carries; none for empty information, an
    // empty account text or an empty "auth_info". Throws RuntimeError -1 for a
    // missing or zero "cloud_id".
    std::optional<AuthID> getAuthIDFromUserInfo(const secure_json& userInfo);
    void removeAuth(const AuthID& id);
    void clear();

    // Older spellings still used by the account server and hub clients.
    bool contains(const AuthID& id) const { return hasAuth(id); }
    std::optional<OAuthTokens> oauthTokens(const AuthID& id) const;
    std::optional<AuxTokens> auxTokens(const AuthID& id) const;
    bool setOAuthTokensFromJson(const AuthID& id, const secure_json& json) { return storeServerTokens(id, json); }
    bool setServerAuth(const AuthID& id, const secure_json& json) { return storeServerTokens(id, json); }
    bool setAuxAuthFromJson(const AuthID& id, const secure_json& json) { return storeAuxAuth(id, json); }
    std::vector<AuthID> registeredUsers() const;

private:
    bool isValidAuthJSON(const AuthID& id, const secure_json& json) const;
    bool put(const AuthID& id, AuthInfo info);
    std::optional<AuthInfo> find(const AuthID& id) const;

    mutable std::shared_mutex m_lock;
    std::unordered_map<AuthID, AuthInfo, AuthIDHash> m_auth;
};

// The core's credential store.
AuthManager& authManager();

} // namespace Ovelin
