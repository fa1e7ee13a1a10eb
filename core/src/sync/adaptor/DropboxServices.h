#pragma once

namespace Ovelin {

class Core;

// Registers the Dropbox backend (remote ID 2) with the adaptor factory, its
// sign-in address and its sign-in completion.
void installDropboxServices(Core& core);

} // namespace Ovelin
