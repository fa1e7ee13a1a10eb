#pragma once

namespace Ovelin {

class Core;

// Binds the audit-event and usage-analytics services into the core root: the
// "event" command, the unlock steps and the hooks through which commands log
// events. Called once when the core root is built.
void installEventServices(Core& core);

} // namespace Ovelin
