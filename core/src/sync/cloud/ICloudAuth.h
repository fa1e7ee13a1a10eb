#pragma once

#include "sync/cloud/IAuthTypes.h"

#include <string>

namespace Ovelin {

// CloudKit credentials of an iCloud account. JSON: "cloud_api_token",
// "cloud_container", "webAuthToken". A default record carries the configured
// web-services API token and container (CloudSettings) and no web token.
class ICloudAuth : public IAuthTypes {
public:
    ICloudAuth();
    ICloudAuth(std::string cloudApiToken, std::string cloudContainer, secure_string webAuthToken);
    // All three members are required and replace the defaults, empty texts included.
    explicit ICloudAuth(const secure_json& json);
    ICloudAuth(const ICloudAuth&) = default;
    ICloudAuth& operator=(const ICloudAuth&) = default;

    void writeToJson(secure_json& target) const override;
    secure_json toJson() const override;

    std::string cloudApiToken;
    std::string cloudContainer;
    secure_string webAuthToken;
};

bool operator==(const ICloudAuth& a, const ICloudAuth& b);

} // namespace Ovelin
