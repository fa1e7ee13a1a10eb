#pragma once

namespace Ovelin {

class Core;

// Puts the lookup caches behind the item commands' and the settings
// commands' hooks: cache updates after item state changes, the Android app
// and login look-ups, and the cache rebuild when the matching mode changes.
void installCacheServices(Core& core);

} // namespace Ovelin
