#include "sync/adaptor/ICloudServices.h"

#include "security/JsonUtils.h"
#include "sync/adaptor/ICloudAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <stdexcept>

namespace Ovelin {

void installICloudServices(Core&) {
    SyncUtils::installAdaptorMaker(
        RemoteID::ICloud,
        [](int, const nlohmann::json&, const std::optional<AuthID>& authID, bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return std::make_unique<ICloudAdaptor>(*authID, std::string());
        });
    SyncUtils::installAuthUrlBuilder(RemoteID::ICloud,
                                     [](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions&) {
                                         return JsonUtils::toPlainJson(ICloudDriveSDK::authLink(client));
                                     });
    for (const int remoteID : {RemoteID::ICloud, RemoteID::ICloudDrive}) {
        SyncUtils::installUserInfoPreparer(remoteID, [](const nlohmann::json& request, int) {
            return ICloudAdaptor::prepareUserInformation(JsonUtils::toSecureJson(request));
        });
    }
}

} // namespace Ovelin
