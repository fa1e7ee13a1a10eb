#pragma once

namespace Ovelin {

class Core;

// Registers the OneDrive backends (remote ID 12, and 15 for business vaults in Microsoft 365) with
// the adaptor factory, the Microsoft 365 team account with the team account factory, and the
// OneDrive sign-in address and completion for personal and business accounts (12, 15).
void installOneDriveServices(Core& core);

} // namespace Ovelin
