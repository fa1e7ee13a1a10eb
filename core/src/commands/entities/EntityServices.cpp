#include "commands/entities/EntityServices.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "vault/Vault.h"

namespace Ovelin {

std::mutex& EntityServices::mutex() {
    static std::mutex m;
    return m;
}

EntityServices::Hooks& EntityServices::current() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

void EntityServices::install(Hooks hooks) {
    std::lock_guard<std::mutex> lock(mutex());
    current() = std::move(hooks);
}

EntityServices::Hooks EntityServices::hooks() {
    std::lock_guard<std::mutex> lock(mutex());
    return current();
}

std::shared_ptr<Vault> EntityServices::getVault(const std::string& vaultUuid, const std::string& teamId) {
    const auto h = hooks();
    if (h.getVault)
        return h.getVault(vaultUuid, teamId);
    return TeamManager::instance().getVault(vaultUuid, teamId);
}

std::vector<std::shared_ptr<Vault>> EntityServices::getVaults(const std::string& vaultUuid,
                                                              const std::string& teamId) {
    const auto h = hooks();
    if (h.getVaults)
        return h.getVaults(vaultUuid, teamId);
    return TeamManager::instance().getVaults(vaultUuid, teamId);
}

std::shared_ptr<Vault> EntityServices::getPrimaryVault(const std::string& teamId) {
    const auto h = hooks();
    if (h.getPrimaryVault)
        return h.getPrimaryVault(teamId);
    return TeamManager::instance().getPrimaryVault(teamId);
}

bool EntityServices::scheduleSync(const std::string& vaultUuid, const std::string& teamId,
                                  std::int32_t seconds) {
    const auto h = hooks();
    return h.scheduleSync ? h.scheduleSync(vaultUuid, teamId, seconds) : false;
}

void EntityServices::logUsageEvent(const std::string& name, std::int32_t value) {
    const auto h = hooks();
    if (h.logUsageEvent)
        h.logUsageEvent(name, value);
}

void EntityServices::logUsageEventNow(const std::string& name, const nlohmann::json& data) {
    const auto h = hooks();
    if (h.logUsageEventNow)
        h.logUsageEventNow(name, data);
}

void EntityServices::logAuditEvent(const std::string& category, const std::string& action,
                                   const nlohmann::json& data) {
    const auto h = hooks();
    if (h.logAuditEvent)
        h.logAuditEvent(category, action, data);
}

void EntityServices::refreshLoginCaches(bool rebuild) {
    const auto h = hooks();
    if (h.refreshLoginCaches)
        h.refreshLoginCaches(rebuild);
}

void EntityServices::faviconEnabledChanged(bool enabled) {
    const auto h = hooks();
    if (h.faviconEnabledChanged)
        h.faviconEnabledChanged(enabled);
}

void EntityServices::autoPwnedCheckChanged() {
    const auto h = hooks();
    if (h.autoPwnedCheckChanged)
        h.autoPwnedCheckChanged();
}

bool EntityServices::disconnectClientByPath(const std::string& path) {
    const auto h = hooks();
    return h.disconnectClientByPath ? h.disconnectClientByPath(path) : false;
}

bool EntityServices::endPairedBrowserSessions(const std::string& username) {
    const auto h = hooks();
    return h.endPairedBrowserSessions ? h.endPairedBrowserSessions(username) : false;
}

void EntityServices::endAllPairedBrowserSessions() {
    const auto h = hooks();
    if (h.endAllPairedBrowserSessions)
        h.endAllPairedBrowserSessions();
}

bool EntityServices::isMasterPasswordReminderDisabled() {
    const auto h = hooks();
    return h.isMasterPasswordReminderDisabled ? h.isMasterPasswordReminderDisabled() : false;
}

std::vector<std::string> EntityServices::policyWords(const std::string& teamId) {
    const auto h = hooks();
    return h.policyWords ? h.policyWords(teamId) : std::vector<std::string>{};
}

bool EntityServices::isFaviconEnabled() {
    const auto h = hooks();
    return h.isFaviconEnabled ? h.isFaviconEnabled() : false;
}

std::string EntityServices::getOrFetchFavUrl(const std::string& domain, nlohmann::json& request,
                                             bool replace) {
    const auto h = hooks();
    return h.getOrFetchFavUrl ? h.getOrFetchFavUrl(domain, request, replace) : std::string();
}

void EntityServices::updateAllFavUrls(std::int32_t reason, const nlohmann::json& items) {
    const auto h = hooks();
    if (h.updateAllFavUrls)
        h.updateAllFavUrls(reason, items);
}

void EntityServices::queryFaviconLastStatus() {
    const auto h = hooks();
    if (h.queryFaviconLastStatus)
        h.queryFaviconLastStatus();
}

void EntityServices::logItemEvent(const std::string& name, const std::string& teamId,
                                  const nlohmann::json& data) {
    const auto h = hooks();
    if (h.logItemEvent)
        h.logItemEvent(name, teamId, data);
}

void EntityServices::postItemsChanged(const std::vector<std::string>& itemUuids,
                                      const std::shared_ptr<Vault>& vault, const std::string& name) {
    if (itemUuids.empty() || !vault)
        return;
    const auto h = hooks();
    if (h.postItemsChanged) {
        h.postItemsChanged(itemUuids, vault, name);
        return;
    }
    NotificationManager::instance().notify(name, "item", nlohmann::json{{"item_uuids", itemUuids}}.dump(),
                                           vault->getUuid(), vault->getTeamId());
    scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
}

} // namespace Ovelin
