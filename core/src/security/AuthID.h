#pragma once

#include <string>
#include <tuple>

namespace Ovelin {

// Identifies one set of stored credentials: which remote service, and the
// account on it.
struct AuthID {
    AuthID() = default;
    AuthID(int remoteId, std::string cloudId) : remoteId(remoteId), cloudId(std::move(cloudId)) {}

    int remoteId = 0;
    std::string cloudId;
    std::string secondId;

    bool operator<(const AuthID& other) const {
        return std::tie(remoteId, cloudId, secondId) <
               std::tie(other.remoteId, other.cloudId, other.secondId);
    }
    bool operator==(const AuthID& other) const {
        return std::tie(remoteId, cloudId, secondId) ==
               std::tie(other.remoteId, other.cloudId, other.secondId);
    }
};

// Remote types of the account server and of an organisation's hub.
constexpr int kAccountServerRemoteId = 17;
constexpr int kAuxServerRemoteId = 18;

} // namespace Ovelin
