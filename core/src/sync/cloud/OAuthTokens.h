#pragma once

#include "sync/cloud/IAuthTypes.h"

#include <cstdint>

namespace Ovelin {

// OAuth tokens of a Dropbox, Box, Google Drive or OneDrive account, and of the
// account server. JSON: "access_token", "refresh_token", "epoch_expires_in"
// (Unix seconds), "is_native_auth".
class OAuthTokens : public IAuthTypes {
public:
    OAuthTokens() = default;
    OAuthTokens(secure_string accessToken, secure_string refreshToken, std::uint64_t epochExpiresIn,
                bool isNativeAuth);
    // Throws the JSON library's type error for a member of the wrong type.
    explicit OAuthTokens(const secure_json& json);
    OAuthTokens(const OAuthTokens&) = default;
    OAuthTokens& operator=(const OAuthTokens&) = default;

    void writeToJson(secure_json& target) const override;
    secure_json toJson() const override;

    secure_string accessToken;
    secure_string refreshToken;
    std::uint64_t epochExpiresIn = 0;
    bool isNativeAuth = false;
};

bool operator==(const OAuthTokens& a, const OAuthTokens& b);

} // namespace Ovelin
