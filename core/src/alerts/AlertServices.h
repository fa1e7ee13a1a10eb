#pragma once

namespace Ovelin {

class Core;

// Binds the alert manager of the core root to the "alert" command type and
// to the item commands' per-item counter. Only seams that nothing else has
// bound yet are filled.
void installAlertServices(Core& core);

} // namespace Ovelin
