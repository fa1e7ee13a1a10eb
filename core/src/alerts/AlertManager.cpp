#include "alerts/AlertManager.h"

#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "items/ItemManager.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

constexpr const char* kPrimary = "primary";
constexpr const char* kLocal = "local";

SecureSettings& settings() {
    return SecureSettings::instance();
}

void notifyAlert(const std::string& name, const nlohmann::json& data) {
    NotificationManager::instance().notify(name, "alert", data.dump(), kPrimary, kLocal);
}

} // namespace

AlertManager& AlertManager::instance() {
    return Core::instance().alertManager();
}

void AlertManager::setWebsiteMatches(WebsiteMatches value) {
    std::lock_guard lock(seamMutex);
    websiteMatches = std::move(value);
}

void AlertManager::setClock(Clock value) {
    std::lock_guard lock(seamMutex);
    clock = std::move(value);
}

AlertManager::WebsiteMatches AlertManager::matches() const {
    std::lock_guard lock(seamMutex);
    return websiteMatches;
}

std::int64_t AlertManager::now() const {
    Clock current;
    {
        std::lock_guard lock(seamMutex);
        current = clock;
    }
    return current ? current() : static_cast<std::int64_t>(currentTimeSeconds());
}

// ---- breach queries ----------------------------------------------------------------

std::vector<std::pair<Vault*, std::vector<std::pair<std::string, std::vector<std::string>>>>>
AlertManager::breachedByVault(std::vector<std::shared_ptr<Vault>>& keep) {
    std::vector<std::pair<Vault*, std::vector<std::pair<std::string, std::vector<std::string>>>>> out;
    const WebsiteMatches source = matches();
    if (!source.breachedItems)
        return out;
    keep = Core::instance().teamManager().getAllOpenVaults();
    for (const auto& vault : keep)
        if (vault && vault->isOpen())
            out.emplace_back(vault.get(), source.breachedItems(*vault));
    return out;
}

std::int32_t AlertManager::getBreachedItemCount() {
    std::vector<std::shared_ptr<Vault>> keep;
    std::int32_t count = 0;
    for (const auto& [vault, items] : breachedByVault(keep))
        count += static_cast<std::int32_t>(items.size());
    return count;
}

std::set<std::string> AlertManager::getBreachedDomains() {
    std::vector<std::shared_ptr<Vault>> keep;
    std::set<std::string> domains;
    for (const auto& [vault, items] : breachedByVault(keep))
        for (const auto& [uuid, list] : items)
            domains.insert(list.begin(), list.end());
    return domains;
}

nlohmann::json AlertManager::getBreachedItems() {
    std::vector<std::shared_ptr<Vault>> keep;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [vault, items] : breachedByVault(keep))
        for (const auto& [uuid, domains] : items)
            list.push_back({{"uuid", uuid}, {"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}});
    return list;
}

AuditCounts AlertManager::getAuditCounts() {
    AuditCounts counts;
    const auto [active, team] = Core::instance().getActiveVault();
    const std::string vaultSelector = active.empty() ? std::string("all") : active;
    const std::string teamSelector = team.empty() ? std::string(kLocal) : team;
    const WebsiteMatches source = matches();
    for (const auto& vault : Core::instance().teamManager().getVaults(vaultSelector, teamSelector)) {
        if (!vault || !vault->isOpen())
            continue;
        if (source.breachedItems)
            counts.breached += static_cast<std::int32_t>(source.breachedItems(*vault).size());
        if (source.twoFAItemCount)
            counts.twoFA += source.twoFAItemCount(*vault);
        if (source.passkeyItemCount)
            counts.passkeySupported += source.passkeyItemCount(*vault);
        if (SecurityInspector* inspector = vault->securityInspector())
            counts.nonCompliant += static_cast<std::int32_t>(inspector->getNonCompliantPasswordUUIDs().size());
    }
    return counts;
}

// ---- stored answers -------------------------------------------------------------------

bool AlertManager::isAdvisoryShown(const std::string& tag) const {
    return settings().getValueForKey("advisory_shown", "", kPrimary, kLocal).find(tag) != std::string::npos;
}

bool AlertManager::isVersionSkipped(const std::string& version) const {
    return settings().getValueForKey("skip_version", "", kPrimary, kLocal) == version;
}

void AlertManager::setSkipVersion(const std::string& version) {
    settings().setValueForKey("skip_version", version, kPrimary, kLocal);
}

void AlertManager::markAdvisoryShown(const std::string& tag) {
    const std::string shown = settings().getValueForKey("advisory_shown", "", kPrimary, kLocal);
    settings().setValueForKey("advisory_shown", shown + "," + tag, kPrimary, kLocal);
}

bool AlertManager::isAlertShown(const std::string& key) const {
    return settings().getIntValueForKey(key, 0, kPrimary, kLocal) != 0;
}

bool AlertManager::isQuickUnlockEnabled() const {
    return settings().getIntValueForKey("SP_TOUCH_ID_ENABLED", 0, kPrimary, kLocal) != 0 ||
           settings().getIntValueForKey("SP_QUICK_PIN_ENABLED", 0, kPrimary, kLocal) != 0;
}

// ---- hooks --------------------------------------------------------------------------

void AlertManager::loadCounters() {
    std::lock_guard lock(counterMutex);
    masterPasswordUnlockCount.store(settings().getIntValueForKey("mp_used_count", 0, kPrimary, kLocal));
    loginCount.store(settings().getIntValueForKey("login_count", 0, kPrimary, kLocal));
    itemCount.store(settings().getIntValueForKey("item_count", 0, kPrimary, kLocal));
    firstUseTime.store(settings().getIntValueForKey("first_use", 0, kPrimary, kLocal));
    if (firstUseTime.load() == 0) {
        firstUseTime.store(now());
        settings().setValueForKey("first_use", std::to_string(firstUseTime.load()), kPrimary, kLocal);
    }
}

void AlertManager::raiseBreachAlert() {
    const std::int32_t count = getBreachedItemCount();
    if (count <= 0)
        return;
    const std::set<std::string> domains = getBreachedDomains();
    notifyAlert("alert_breach_item",
                {{"breachCount", count},
                 {"breachDomains", std::vector<std::string>(domains.begin(), domains.end())},
                 {"p", 52},
                 {"items", getBreachedItems()}});
}

void AlertManager::onItemSaved(const std::string& category, const std::string& vaultUuid) {
    {
        std::lock_guard lock(counterMutex);
        const std::int32_t items = ++itemCount;
        const std::int32_t logins = category == "login" ? ++loginCount : loginCount.load();
        settings().setIntValueForKey("item_count", items, kPrimary, kLocal);
        settings().setIntValueForKey("login_count", logins, kPrimary, kLocal);
    }
    if (!isAlertShown("alert_setup_sync"))
        checkSetupSyncAlert(vaultUuid);
}

void AlertManager::checkSetupSyncAlert(const std::string& vaultUuid) {
    auto vault = Core::instance().teamManager().getVault(vaultUuid, kLocal);
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return;
    if (vault->itemManager()->getItemCount() < 5)
        return;
    if (settings().getIntValueForKey("sync_enabled", 0, vaultUuid, kLocal) >= 2)
        return;
    notifyAlert("alert_setup_sync", {{"p", 39}, {"vault_uuid", vaultUuid}});
}

void AlertManager::onMasterPasswordUnlock() {
    std::int32_t unlocks = 0;
    {
        std::lock_guard lock(counterMutex);
        unlocks = ++masterPasswordUnlockCount;
        settings().setIntValueForKey("mp_used_count", unlocks, kPrimary, kLocal);
    }
    if (unlocks < 5 || isQuickUnlockEnabled() || isAlertShown("alert_setup_quickunlock"))
        return;
    // Compared on the low 32 bits, as the stored first-use time is.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(now()) -
                                                   static_cast<std::uint32_t>(firstUseTime.load()));
    if (elapsed >= 432000)
        notifyAlert("alert_setup_quickunlock", {{"p", 40}});
}

std::string AlertManager::processCommand(const std::string& action, const nlohmann::json& data) {
    auto text = [&](const char* key) {
        return data.contains(key) && !data.at(key).is_null() ? data.at(key).get<std::string>() : std::string();
    };
    if (!data.is_object())
        (void)data.at("action"); // the JSON library's type error
    if (action == "alert_skip_version")
        setSkipVersion(text("skip_this_version"));
    else if (action == "handle_advisory_shown_for_tag")
        markAdvisoryShown(text("handle_advisory_tag"));
    return "null";
}

} // namespace Ovelin
