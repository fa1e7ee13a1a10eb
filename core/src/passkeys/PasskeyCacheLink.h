#pragma once

#include <functional>
#include <string>

namespace Ovelin {

class Vault;

// The passkey lookup cache as the passkey code reaches it: the vault's own
// passkey cache manager, unless a function is installed in its place (tests
// watch the calls that way). A vault without a cache answers true, so it still
// stores its passkeys.
struct PasskeyCacheHooks {
    std::function<bool(Vault& vault, const std::string& passkeyUuid)> removePasskeyFromCache;
    std::function<bool(Vault& vault, const std::string& itemUuid)> updatePasskeyCacheForItem;
};

class PasskeyCacheLink {
public:
    PasskeyCacheLink() = delete;

    static void install(PasskeyCacheHooks hooks);
    static void reset();
    static const PasskeyCacheHooks& hooks();

    static bool removePasskeyFromCache(Vault& vault, const std::string& passkeyUuid);
    static bool updatePasskeyCacheForItem(Vault& vault, const std::string& itemUuid);
};

} // namespace Ovelin
