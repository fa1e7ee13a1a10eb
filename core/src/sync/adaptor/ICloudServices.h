#pragma once

namespace Ovelin {

class Core;

// Registers the iCloud backend (remote ID 3) with the adaptor factory, its
// sign-in address and its sign-in completion (also for the retired remote ID 11).
void installICloudServices(Core& core);

} // namespace Ovelin
