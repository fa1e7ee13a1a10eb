#include "sync/cloud/AuxAuth.h"

namespace Ovelin {

void AuxAuth::writeToJson(secure_json& target) const {
    // The secured token stays in memory only.
    target["access"] = access;
    target["expires_at"] = expiresAt;
    target["refresh"] = refresh;
    target["refresh_expires_at"] = refreshExpiresAt;
}

secure_json AuxAuth::toJson() const {
    secure_json json = secure_json::object();
    writeToJson(json);
    return json;
}

} // namespace Ovelin
