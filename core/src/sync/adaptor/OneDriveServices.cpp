#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/OneDriveServices.h"

#include "sync/adaptor/OneDriveAdaptor.h"
#include "sync/adaptor/OneDriveTeamAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "teams/OneDriveTeamAccount.h"

#include <stdexcept>

namespace Ovelin {

void installOneDriveServices(Core&) {
    SyncUtils::installAdaptorMaker(
        RemoteID::OneDrive,
        [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
           bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return std::make_unique<OneDriveAdaptor>(*authID, OneDriveSDK::appRootUrl(),
                                                     AdaptorSupport::authInfoText(syncInfo, "app_folder_id"),
                                                     AdaptorSupport::authInfoText(syncInfo, "url"));
        });
    SyncUtils::installAdaptorMaker(
        RemoteID::OneDriveTeam,
        [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
           bool enableErrorDetails) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return OneDriveTeamAdaptor::fromSyncInfo(*authID, syncInfo, enableErrorDetails);
        });
    OneDriveTeamAccount::registerWithFactory();
    for (const int remoteID : {RemoteID::OneDrive, RemoteID::OneDriveTeam}) {
        SyncUtils::installAuthUrlBuilder(
            remoteID, [](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions& options) {
                return OneDriveSDK::getAuthUrl(client, options.business, options.policyAndScopes);
            });
        SyncUtils::installUserInfoPreparer(remoteID, [](const nlohmann::json& request, int remoteID) {
            return OneDriveAdaptor::prepareUserInformation(request, remoteID);
        });
    }
}

} // namespace Ovelin
