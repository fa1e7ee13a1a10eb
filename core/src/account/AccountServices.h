#pragma once

namespace Ovelin {

class Core;

// Binds the account commands to the account server client.
void installAccountServices(Core& core);

} // namespace Ovelin
