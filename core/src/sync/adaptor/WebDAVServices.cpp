#include "sync/adaptor/WebDAVServices.h"

#include "commands/Core.h"
#include "sync/adaptor/NextCloudAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/adaptor/WebDAVAdaptor.h"
#include "sync/adaptor/WifiSyncProcessor.h"
#include "sync/adaptor/WlanClientAdaptor.h"

#include <stdexcept>

namespace Ovelin {

namespace {

template <class Adaptor>
std::unique_ptr<IRemoteAdaptor> makeAdaptor(const nlohmann::json& syncInfo,
                                            const std::optional<AuthID>& authID) {
    if (!authID)
        throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
    const nlohmann::json authInfo = syncInfo.value("auth_info", nlohmann::json::object());
    const std::string url = authInfo.is_object() ? authInfo.value("url", std::string()) : std::string();
    const nlohmann::json headers =
        authInfo.is_object() ? authInfo.value("headers", nlohmann::json::object()) : nlohmann::json::object();
    return std::make_unique<Adaptor>(*authID, std::string(), url, headers);
}

} // namespace

void installWebDAVServices(Core& core) {
    SyncUtils::installAdaptorMaker(
        RemoteID::WebDAV, [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID, bool) {
            return makeAdaptor<WebDAVAdaptor>(syncInfo, authID);
        });
    SyncUtils::installAdaptorMaker(
        RemoteID::NextCloud, [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
                                bool) { return makeAdaptor<NextCloudAdaptor>(syncInfo, authID); });
    SyncUtils::installAdaptorMaker(
        RemoteID::WlanClient, [](int, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
                                 bool) { return makeAdaptor<WlanClientAdaptor>(syncInfo, authID); });

    SyncUtils::installUserInfoPreparer(RemoteID::WebDAV, [](const nlohmann::json& request, int) {
        return WebDAVAdaptor::prepareUserInformation(request);
    });
    SyncUtils::installUserInfoPreparer(RemoteID::NextCloud, [](const nlohmann::json& request, int) {
        return NextCloudAdaptor::prepareUserInformation(request);
    });
    SyncUtils::installUserInfoPreparer(RemoteID::WlanClient, [](const nlohmann::json& request, int) {
        return WlanClientAdaptor::prepareUserInformation(request);
    });

    core.commandRouter().setTextProcessor("wifisyncserver_type",
                                          [](const std::string& action, const nlohmann::json& data) {
                                              return WifiSyncProcessor::processCommand(action, data);
                                          });
}

} // namespace Ovelin
