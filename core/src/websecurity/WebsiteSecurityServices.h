#pragma once

namespace Ovelin {

class Core;

// Binds the website-security checkers to the item JSON writer (breach,
// two-factor and passkey details of an item), the item commands (Android app
// look-ups) and the alert manager. Only seams that nothing else has bound
// yet are filled.
void installWebsiteSecurityServices(Core& core);

// Creates the checkers' tables and applies the seed; called whenever the
// secure settings have been opened. Failures are logged, never thrown.
void initWebsiteSecurityData(Core& core);

} // namespace Ovelin
