#include "sync/cloud/OAuthTokens.h"

#include "sync/cloud/AuthJsonRead.h"

namespace Ovelin {

OAuthTokens::OAuthTokens(secure_string accessToken, secure_string refreshToken, std::uint64_t epochExpiresIn,
                         bool isNativeAuth)
    : accessToken(std::move(accessToken)), refreshToken(std::move(refreshToken)), epochExpiresIn(epochExpiresIn),
      isNativeAuth(isNativeAuth) {}

OAuthTokens::OAuthTokens(const secure_json& json)
    : accessToken(AuthJson::secureText(json, "access_token")),
      refreshToken(AuthJson::secureText(json, "refresh_token")),
      epochExpiresIn(AuthJson::instant(json, "epoch_expires_in")),
      isNativeAuth(AuthJson::optionalBool(json, "is_native_auth", false)) {}

void OAuthTokens::writeToJson(secure_json& target) const {
    target["access_token"] = accessToken;
    target["refresh_token"] = refreshToken;
    target["epoch_expires_in"] = epochExpiresIn;
    target["is_native_auth"] = isNativeAuth;
}

secure_json OAuthTokens::toJson() const {
    secure_json json = secure_json::object();
    writeToJson(json);
    return json;
}

bool operator==(const OAuthTokens& a, const OAuthTokens& b) {
    return a.accessToken == b.accessToken && a.refreshToken == b.refreshToken &&
           a.epochExpiresIn == b.epochExpiresIn && a.isNativeAuth == b.isNativeAuth;
}

} // namespace Ovelin
