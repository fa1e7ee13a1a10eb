#pragma once

namespace Ovelin {

class Core;

// Puts the identical-password index behind the hooks through which the item
// commands and the item JSON writer reach it. Called once where the core root
// starts its services; fills only its own members of the shared hook tables.
void installIdenticalPasswordServices(Core& core);

} // namespace Ovelin
