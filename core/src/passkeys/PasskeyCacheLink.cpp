#include "passkeys/PasskeyCacheLink.h"

#include "cache/PasskeyCacheManager.h"
#include "vault/Vault.h"

#include <mutex>
#include <shared_mutex>

namespace Ovelin {

namespace {

std::shared_mutex& hooksLock() {
    static std::shared_mutex lock;
    return lock;
}

PasskeyCacheHooks& storedHooks() {
    static PasskeyCacheHooks hooks;
    return hooks;
}

} // namespace

void PasskeyCacheLink::install(PasskeyCacheHooks hooks) {
    std::unique_lock guard(hooksLock());
    storedHooks() = std::move(hooks);
}

void PasskeyCacheLink::reset() {
    install(PasskeyCacheHooks());
}

const PasskeyCacheHooks& PasskeyCacheLink::hooks() {
    // Installed at start-up (and by tests between cases), read without a lock
    // afterwards like the item command hooks.
    return storedHooks();
}

bool PasskeyCacheLink::removePasskeyFromCache(Vault& vault, const std::string& passkeyUuid) {
    if (const auto& remove = hooks().removePasskeyFromCache)
        return remove(vault, passkeyUuid);
    PasskeyCacheManager* cache = vault.passkeyCacheManager();
    return !cache || cache->removePasskeyFromCache(passkeyUuid);
}

bool PasskeyCacheLink::updatePasskeyCacheForItem(Vault& vault, const std::string& itemUuid) {
    if (const auto& update = hooks().updatePasskeyCacheForItem)
        return update(vault, itemUuid);
    PasskeyCacheManager* cache = vault.passkeyCacheManager();
    return !cache || cache->updatePasskeyCacheForItem(itemUuid);
}

} // namespace Ovelin
