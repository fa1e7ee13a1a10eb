#include "cache/PasskeyCacheManager.h"

namespace Ovelin {

PasskeyCacheManager::PasskeyCacheManager(Vault* owner, std::string vaultUuid, std::string teamId)
    : CacheManager(owner, std::move(vaultUuid), std::move(teamId)) {}

PasskeyCacheManager::~PasskeyCacheManager() {
    stopTasks();
}

bool PasskeyCacheManager::initCache() {
    return startFill(kTimestampKey);
}

void PasskeyCacheManager::onFillDone(std::string result) {
    finishFill(kTimestampKey, result);
}

std::uint64_t PasskeyCacheManager::getLastUpdatedAt() {
    return readTimestamp(kTimestampKey);
}

} // namespace Ovelin
