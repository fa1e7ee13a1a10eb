#pragma once

namespace Ovelin {

class Core;

// Registers the WebDAV family with the core: the adaptors of WebDAV (9),
// Nextcloud (13) and the Wi-Fi sync client (14) with the adaptor factory,
// their sign-in checks, and the processor of "wifisyncserver_type".
void installWebDAVServices(Core& core);

} // namespace Ovelin
