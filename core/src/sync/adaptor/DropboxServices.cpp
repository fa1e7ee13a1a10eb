#include "sync/adaptor/DropboxServices.h"

#include "security/JsonUtils.h"
#include "sync/adaptor/DropboxAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <stdexcept>

namespace Ovelin {

void installDropboxServices(Core&) {
    SyncUtils::installAdaptorMaker(
        RemoteID::Dropbox,
        [](int remoteID, const nlohmann::json&, const std::optional<AuthID>& authID,
           bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return std::make_unique<DropboxAdaptor>(*authID, getApiBaseUrlForRemoteID(remoteID));
        });
    SyncUtils::installAuthUrlBuilder(RemoteID::Dropbox,
                                     [](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions&) {
                                         return JsonUtils::toPlainJson(DropboxSDK::authLink(client));
                                     });
    SyncUtils::installUserInfoPreparer(RemoteID::Dropbox, [](const nlohmann::json& request, int) {
        return DropboxAdaptor::prepareUserInformation(request);
    });
}

} // namespace Ovelin
