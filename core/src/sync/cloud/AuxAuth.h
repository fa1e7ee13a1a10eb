#pragma once

#include "sync/cloud/IAuthTypes.h"

#include <cstdint>

namespace Ovelin {

// The hub server's tokens. JSON: "access", "expires_at", "refresh",
// "refresh_expires_at" (Unix seconds). The secured token is filled by the
// AuthManager and never written to JSON.
class AuxAuth : public IAuthTypes {
public:
    AuxAuth() = default;
    AuxAuth(const AuxAuth&) = default;
    AuxAuth& operator=(const AuxAuth&) = default;

    void writeToJson(secure_json& target) const override;
    secure_json toJson() const override;

    secure_string access;
    secure_string refresh;
    secure_string securedToken;
    std::uint64_t expiresAt = 0;
    std::uint64_t refreshExpiresAt = 0;
};

} // namespace Ovelin
