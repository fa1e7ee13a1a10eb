#include "sync/adaptor/AdaptorSupport.h"
#include "sync/adaptor/GoogleDriveServices.h"

#include "sync/adaptor/GoogleDriveAdaptor.h"
#include "sync/adaptor/GoogleDriveTeamAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "teams/GoogleDriveTeamAccount.h"

#include <stdexcept>

namespace Ovelin {

void installGoogleDriveServices(Core&) {
    SyncUtils::installAdaptorMaker(
        RemoteID::GoogleDrive,
        [](int remoteID, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
           bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return std::make_unique<GoogleDriveAdaptor>(*authID, getApiBaseUrlForRemoteID(remoteID),
                                                        AdaptorSupport::authInfoText(syncInfo, "app_folder_id"),
                                                        AdaptorSupport::authInfoText(syncInfo, "url"));
        });
    SyncUtils::installAdaptorMaker(
        RemoteID::GoogleDriveTeam,
        [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
           bool) -> std::unique_ptr<IRemoteAdaptor> {
            if (!authID)
                throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
            return GoogleDriveTeamAdaptor::fromSyncInfo(*authID, syncInfo);
        });
    // A personal account is asked for the application-data folder only; a
    // Google Workspace account also for the whole Drive, optionally within its domain.
    SyncUtils::installAuthUrlBuilder(
        RemoteID::GoogleDrive, [](const OAuthClientInfo& client, const SyncUtils::AuthUrlOptions& options) {
            return GoogleDriveSDK::getAuthUrl(client, options.business, {}, false);
        });
    SyncUtils::installAuthUrlBuilder(RemoteID::GoogleDriveTeam, [](const OAuthClientInfo& client,
                                                                   const SyncUtils::AuthUrlOptions& options) {
        return GoogleDriveSDK::getAuthUrl(client, options.business, options.hostedDomain,
                                          options.showHostedDomain);
    });
    for (int remoteID : {RemoteID::GoogleDrive, RemoteID::GoogleDriveTeam})
        SyncUtils::installUserInfoPreparer(remoteID, &GoogleDriveAdaptor::prepareUserInformation);
    GoogleDriveTeamAccount::registerWithFactory();
}

} // namespace Ovelin
