#pragma once

namespace Ovelin {

class Core;

// Binds the compromised-password checks to the core root: the "audit" command
// type, the master command "check_password_pwned", and the seams through which
// item writes, settings, unlocks and the network monitor start checks. Only
// seams that nothing else has bound yet are filled.
void installPwnServices(Core& core);

} // namespace Ovelin
