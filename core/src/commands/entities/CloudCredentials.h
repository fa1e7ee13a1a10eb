#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The stored cloud credentials that the credential exchange reads and
// replaces: a vault's cloud-storage credential (member "auth_info" of the
// vault's user info), the account server's tokens and the hub's token.
namespace CloudCredentials {

// The vault's user info (secure preference "userinfo" of that vault and team);
// an empty object when none is stored or it does not parse.
secure_json getVaultUserInfo(const std::string& vaultUuid, const std::string& teamId);

// The id of the vault's cloud credential. Throws RuntimeError -1 "Remote ID is
// not valid." when the user info names no cloud.
AuthID authIdFromVaultUserInfo(const secure_json& userInfo);

// Each stores the credential and registers it with the process's AuthManager;
// false when the credential is not an object with content or is not stored.
bool updateCloudAuth(const std::string& vaultUuid, const std::string& teamId, const AuthID& id,
                     const secure_json& credential);
bool updateServerAuthTokens(const AuthID& id, const secure_json& credential);
bool updateAuxServerAuthToken(const AuthID& id, const secure_json& credential);

} // namespace CloudCredentials

} // namespace Ovelin
