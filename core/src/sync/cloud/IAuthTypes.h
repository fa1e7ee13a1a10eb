#pragma once

#include "security/SecureJson.h"

namespace Ovelin {

// The four credential records (OAuthTokens, WebDAVAuth, ICloudAuth, AuxAuth).
// They are plain values, copied by value and never deleted through this
// interface, so it has no virtual destructor on purpose.
class IAuthTypes {
public:
    // Sets this kind's members on target and leaves its other members; a null
    // target becomes an object.
    virtual void writeToJson(secure_json& target) const = 0;
    // A new object with this kind's members.
    virtual secure_json toJson() const = 0;

protected:
    IAuthTypes() = default;
    IAuthTypes(const IAuthTypes&) = default;
    IAuthTypes& operator=(const IAuthTypes&) = default;
    ~IAuthTypes() = default;
};

// Whether a JSON object holds a complete credential of a kind: every named
// member present and not null, whatever its type. Never throw; a value that is
// not an object fails every check.
bool isValidOAuthJSON(const secure_json& json);           // access_token, refresh_token, epoch_expires_in
bool isValidWebDAVAuthJSON(const secure_json& json);      // username, password
bool isValidICloudAuthJSON(const secure_json& json);      // cloud_api_token, cloud_container, webAuthToken
bool isValidAuxAuthJSON(const secure_json& json);         // access, expires_at, refresh, refresh_expires_at
bool isValidAuxSecuredTokenJSON(const secure_json& json); // secured_token, unsecured_token

} // namespace Ovelin
