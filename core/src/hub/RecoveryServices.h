#pragma once

namespace Ovelin {

class Core;

// Binds the recovery data upload, the hub service chain and the hub's
// recovery client into the core root's services: the recovery commands'
// client, the chain start after the hub set-up, and the chain's continuation
// by the sharing and summary workers.
void installRecoveryServices(Core& core);

} // namespace Ovelin
