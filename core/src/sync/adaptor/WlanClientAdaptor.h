#pragma once

#include "sync/adaptor/WebDAVAdaptor.h"

namespace Ovelin {

// A vault this device syncs as a client of another device's Wi-Fi sync server
// (remote ID 14): the WebDAV adaptor, over HTTPS with the server's pinned key.
class WlanClientAdaptor : public WebDAVAdaptor {
public:
    using WebDAVAdaptor::WebDAVAdaptor;

    // The sign-in check of a Wi-Fi sync login ("auth_info": "url", "username",
    // "password", "bypass_SSL_cert", "pinned_cert_hash"; top level
    // "wifisync_server_uuid", "machine_name", "vault_name"). HTTP Basic, never
    // probed. A refused login gives -953.
    static secure_json prepareUserInformation(const nlohmann::json& request);

    static constexpr int wrongAccessPasswordCode = -953;
};

} // namespace Ovelin
