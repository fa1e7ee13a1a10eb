#pragma once

#include "sync/cloud/IAuthTypes.h"

#include <string>

namespace Ovelin {

// A WebDAV, Nextcloud or Wi-Fi sync login. JSON: "username", "password",
// "pinned_cert_hash", "type" (the HTTP library's auth scheme mask as decimal
// text, "-17" for any scheme), "bypass_SSL_cert" (the negation of verifySSLCert).
class WebDAVAuth : public IAuthTypes {
public:
    static constexpr const char* kAnyAuthType = "-17";

    WebDAVAuth() = default;
    // An empty type stands for "-17".
    WebDAVAuth(std::string username, secure_string password, std::string pinnedCertHash, std::string authType,
               bool verifySSLCert);
    // Throws the JSON library's type error for a member of the wrong type.
    explicit WebDAVAuth(const secure_json& json);
    WebDAVAuth(const WebDAVAuth&) = default;
    WebDAVAuth& operator=(const WebDAVAuth&) = default;

    void writeToJson(secure_json& target) const override;
    secure_json toJson() const override;

    std::string username;
    secure_string password;
    std::string pinnedCertHash;
    std::string authType = kAnyAuthType;
    bool verifySSLCert = true;
};

bool operator==(const WebDAVAuth& a, const WebDAVAuth& b);

} // namespace Ovelin
