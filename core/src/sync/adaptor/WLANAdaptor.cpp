#include "sync/adaptor/WLANAdaptor.h"

#include "sync/adaptor/RemoteIds.h"

namespace Ovelin {

WLANAdaptor::WLANAdaptor(const std::string& path) : FolderAdaptor(path) {
    remoteID = RemoteID::WlanServer;
}

} // namespace Ovelin
