#include "sync/cloud/WebDAVAuth.h"

#include "sync/cloud/AuthJsonRead.h"

namespace Ovelin {

WebDAVAuth::WebDAVAuth(std::string username, secure_string password, std::string pinnedCertHash,
                       std::string authType, bool verifySSLCert)
    : username(std::move(username)), password(std::move(password)), pinnedCertHash(std::move(pinnedCertHash)),
      authType(authType.empty() ? std::string(kAnyAuthType) : std::move(authType)), verifySSLCert(verifySSLCert) {}

WebDAVAuth::WebDAVAuth(const secure_json& json)
    : username(AuthJson::text(json, "username")), password(AuthJson::secureText(json, "password")),
      pinnedCertHash(AuthJson::optionalText(json, "pinned_cert_hash", {})),
      authType(AuthJson::optionalText(json, "type", kAnyAuthType)),
      verifySSLCert(!AuthJson::optionalBool(json, "bypass_SSL_cert", false)) {}

void WebDAVAuth::writeToJson(secure_json& target) const {
    target["type"] = authType;
    target["username"] = username;
    target["password"] = password;
    target["pinned_cert_hash"] = pinnedCertHash;
    target["bypass_SSL_cert"] = !verifySSLCert;
}

secure_json WebDAVAuth::toJson() const {
    secure_json json = secure_json::object();
    writeToJson(json);
    return json;
}

bool operator==(const WebDAVAuth& a, const WebDAVAuth& b) {
    return a.username == b.username && a.password == b.password && a.pinnedCertHash == b.pinnedCertHash &&
           a.authType == b.authType && a.verifySSLCert == b.verifySSLCert;
}

} // namespace Ovelin
