#include "commands/items/ItemCommandServices.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace Ovelin {

namespace {

std::shared_mutex& hooksLock() {
    static std::shared_mutex lock;
    return lock;
}

ItemCommandHooks& storedHooks() {
    static ItemCommandHooks hooks;
    return hooks;
}

} // namespace

void ItemCommandServices::install(ItemCommandHooks hooks) {
    std::unique_lock guard(hooksLock());
    storedHooks() = std::move(hooks);
}

void ItemCommandServices::reset() {
    std::unique_lock guard(hooksLock());
    storedHooks() = ItemCommandHooks();
}

const ItemCommandHooks& ItemCommandServices::hooks() {
    // Installed once at start-up (and by tests between cases); read without a
    // lock afterwards like the notification subscribers.
    return storedHooks();
}

void ItemCommandServices::scheduleSync(const std::string& vaultUuid, const std::string& teamId, int seconds) {
    if (hooks().scheduleSync)
        hooks().scheduleSync(vaultUuid, teamId, seconds);
}

void ItemCommandServices::logItemEvent(const std::string& event, const std::string& teamId,
                                       const nlohmann::json& data) {
    if (hooks().logItemEvent)
        hooks().logItemEvent(event, teamId, data, nlohmann::json::object());
}

void ItemCommandServices::logItemsCount() {
    if (hooks().logItemsCount)
        hooks().logItemsCount();
}

void ItemCommandServices::logAnalyticsValue(const std::string& name, std::int64_t value) {
    if (hooks().logAnalyticsValue)
        hooks().logAnalyticsValue(name, value);
}

void ItemCommandServices::countItemAction(const std::string& category, const std::string& vaultUuid) {
    if (hooks().countItemAction)
        hooks().countItemAction(category, vaultUuid);
}

std::optional<std::vector<std::string>>
ItemCommandServices::domainsForPackage(const std::string& packageName, const std::string& packageKey) {
    if (!hooks().domainsForPackage)
        return std::nullopt;
    return hooks().domainsForPackage(packageName, packageKey);
}

std::vector<std::string> ItemCommandServices::auditItemUuids(Vault& vault, const std::string& view) {
    if (!hooks().auditItemUuids)
        return {};
    auto list = hooks().auditItemUuids(vault, view);
    std::sort(list.begin(), list.end());
    return list;
}

std::unordered_map<std::string, std::int32_t> ItemCommandServices::weakPasswordStrengths(Vault& vault) {
    if (!hooks().weakPasswordStrengths)
        return {};
    return hooks().weakPasswordStrengths(vault);
}

std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>>
ItemCommandServices::identicalEntries(Vault& primary, const std::vector<std::string>& vaultUuids) {
    if (!hooks().identicalEntries)
        return {};
    return hooks().identicalEntries(primary, vaultUuids);
}

} // namespace Ovelin
