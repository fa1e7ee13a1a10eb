#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/BoxServices.h"

#include "security/JsonUtils.h"
#include "sync/adaptor/BoxAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <stdexcept>

namespace Ovelin {

void installBoxServices(Core&) {
    SyncUtils::installAdaptorMaker(
        RemoteID::Box,
        [](int remoteID, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
           bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            // The application folder found or created by an earlier adaptor of the account.
            return std::make_unique<BoxAdaptor>(*authID, getApiBaseUrlForRemoteID(remoteID),
                                                AdaptorSupport::authInfoText(syncInfo, "app_folder_id"));
        });
    SyncUtils::installAuthUrlBuilder(RemoteID::Box,
                                     [](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions&) {
                                         return JsonUtils::toPlainJson(BoxSDK::authLink(client));
                                     });
    SyncUtils::installUserInfoPreparer(RemoteID::Box, [](const nlohmann::json& request, int) {
        return BoxAdaptor::prepareUserInformation(request);
    });
}

} // namespace Ovelin
