#pragma once

#include "sync/adaptor/FolderAdaptor.h"

namespace Ovelin {

// The vaults this device keeps for its local-network sync server: a folder
// adaptor under remote ID 10.
class WLANAdaptor : public FolderAdaptor {
public:
    explicit WLANAdaptor(const std::string& path);
    ~WLANAdaptor() override = default;
};

} // namespace Ovelin
