#include "sync/cloud/ICloudAuth.h"

#include "sync/cloud/AuthJsonRead.h"
#include "sync/cloud/CloudSettings.h"

namespace Ovelin {

ICloudAuth::ICloudAuth()
    : cloudApiToken(CloudSettings::value(CloudSettings::kCloudKitWebApiToken)),
      cloudContainer(CloudSettings::value(CloudSettings::kCloudKitContainer)) {}

ICloudAuth::ICloudAuth(std::string cloudApiToken, std::string cloudContainer, secure_string webAuthToken)
    : cloudApiToken(std::move(cloudApiToken)), cloudContainer(std::move(cloudContainer)),
      webAuthToken(std::move(webAuthToken)) {}

ICloudAuth::ICloudAuth(const secure_json& json)
    : cloudApiToken(AuthJson::text(json, "cloud_api_token")),
      cloudContainer(AuthJson::text(json, "cloud_container")),
      webAuthToken(AuthJson::secureText(json, "webAuthToken")) {}

void ICloudAuth::writeToJson(secure_json& target) const {
    target["cloud_api_token"] = cloudApiToken;
    target["cloud_container"] = cloudContainer;
    target["webAuthToken"] = webAuthToken;
}

secure_json ICloudAuth::toJson() const {
    secure_json json = secure_json::object();
    writeToJson(json);
    return json;
}

bool operator==(const ICloudAuth& a, const ICloudAuth& b) {
    return a.cloudApiToken == b.cloudApiToken && a.cloudContainer == b.cloudContainer &&
           a.webAuthToken == b.webAuthToken;
}

} // namespace Ovelin
