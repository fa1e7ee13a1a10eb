#pragma once

namespace Ovelin {

class Core;

// Registers the Google Drive backend with the adaptor factory (remote ID 4)
// and its sign-in address and sign-in completion (remote IDs 4 and 16).
void installGoogleDriveServices(Core& core);

} // namespace Ovelin
