#include "commands/entities/CloudCredentials.h"

#include "foundation/RuntimeError.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/cloud/SyncInfoHandler.h"

namespace Ovelin::CloudCredentials {

namespace {

constexpr const char* kUserInfoKey = "userinfo";

bool isUsable(const secure_json& credential) {
    return credential.is_object() && !credential.empty();
}

bool storeJson(const char* key, const secure_json& value, const std::string& vaultUuid, const std::string& teamId) {
    return SecureSettings::instance().setSecureValueForKey(key, value.dump(), vaultUuid, teamId);
}

} // namespace

secure_json getVaultUserInfo(const std::string& vaultUuid, const std::string& teamId) {
    const secure_string text = SecureSettings::instance().getSecureValueForKey(kUserInfoKey, "{}", vaultUuid, teamId);
    auto [json, ok] = JsonUtils::parseSecureJson(text);
    if (!ok || !json.is_object())
        return secure_json::object();
    return json;
}

AuthID authIdFromVaultUserInfo(const secure_json& userInfo) {
    return SyncInfoHandler::authIDFromUserInfo(userInfo);
}

bool updateCloudAuth(const std::string& vaultUuid, const std::string& teamId, const AuthID& id,
                     const secure_json& credential) {
    if (!isUsable(credential))
        return false;
    secure_json userInfo = getVaultUserInfo(vaultUuid, teamId);
    userInfo["auth_info"] = credential;
    if (!storeJson(kUserInfoKey, userInfo, vaultUuid, teamId))
        return false;
    authManager().setOAuthTokensFromJson(id, credential);
    return true;
}

bool updateServerAuthTokens(const AuthID& id, const secure_json& credential) {
    if (!isUsable(credential))
        return false;
    if (!storeJson("ACCOUNT_SERVER_AUTH_INFO", credential, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam))
        return false;
    authManager().setOAuthTokensFromJson(id, credential);
    return true;
}

bool updateAuxServerAuthToken(const AuthID& id, const secure_json& credential) {
    // The hub's token is only usable with both of its parts.
    if (!isUsable(credential) || !authManager().setAuxAuthFromJson(id, credential))
        return false;
    return storeJson("AUX_SERVER_AUTH_TOKEN", credential, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
}

} // namespace Ovelin::CloudCredentials
