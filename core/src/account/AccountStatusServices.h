#pragma once

namespace Ovelin {

class Core;

// Binds the account status updater and the recovery commands to the hub
// services, the cloud integrator and the compromised-password checker, and
// routes the command type "recovery".
void installAccountStatusServices(Core& core);

} // namespace Ovelin
