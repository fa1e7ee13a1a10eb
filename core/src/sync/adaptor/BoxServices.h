#pragma once

namespace Ovelin {

class Core;

// Registers the Box backend (remote ID 6) with the adaptor factory, its
// sign-in address and its sign-in completion.
void installBoxServices(Core& core);

} // namespace Ovelin
