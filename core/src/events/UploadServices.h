#pragma once

namespace Ovelin {

class Core;

// Binds the audit and analytics uploaders into the core root: the upload
// schedulers of the event stores, the analytics uploader, the hub client the
// uploads go through and the hub services' early summary request. Called
// once when the core root starts its services.
void installUploadServices(Core& core);

} // namespace Ovelin
