#pragma once

namespace Ovelin {

class Core;

// Binds the favicon controller of the core root to the command layer's seams
// (icon and settings commands, item JSON, the network monitor). Only seams
// that nothing else has bound yet are filled.
void installFaviconServices(Core& core);

} // namespace Ovelin
