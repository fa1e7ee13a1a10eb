#pragma once

#include "security/AuthID.h"

#include <mutex>
#include <string>

namespace Ovelin {

// The account-server client's binding to the credentials it sends.
class OvelinServerSDK {
public:
    // Rebinds to the id and base URL, dropping per-account state.
    void setAuthID(const AuthID& id, const std::string& baseUrl);
    AuthID authID() const;
    std::string baseUrl() const;

private:
    mutable std::mutex m_mutex;
    AuthID m_id;
    std::string m_baseUrl;
};

OvelinServerSDK& accountServerApi();

} // namespace Ovelin
