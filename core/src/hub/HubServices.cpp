#include "hub/HubServices.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "hub/LockedVaultsManager.h"
#include "hub/PasswordRulePolicy.h"
#include "security/AccountStatus.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

// The organisation's rules apply to its business teams, never to the
// personal team.
std::optional<ItemCommandHooks::TeamPasswordRules> teamPasswordRules(const std::string& teamId) {
    if (teamId.empty() || teamId == "local")
        return std::nullopt;
    ItemCommandHooks::TeamPasswordRules rules;
    rules.expiryDays = PasswordRulePolicy::defaultRecipeExpiryDays();
    for (const auto& [domain, seconds] : PasswordRulePolicy::domainExpirySeconds())
        rules.domainExpiry.emplace(domain, seconds);
    rules.useCompliance = AccountStatus::usePasswordRulesCompliance();
    return rules;
}

} // namespace

void HubServices::install(Core&) {
    auto hooks = ItemCommandServices::hooks();
    hooks.teamPasswordRules = teamPasswordRules;
    hooks.websiteIconsDisabled = [] { return AccountStatus::isWebsiteIconsDisabled(); };
    ItemCommandServices::install(std::move(hooks));
}

nlohmann::json HubServices::lockedVaults(TeamManager& teams) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& teamId : teams.getAllTeamIds()) {
        if (teamId == "local")
            continue;
        auto primary = teams.getPrimaryVault(teamId);
        if (!primary || !primary->isOpen() || !primary->lockedVaultsManager())
            continue;
        for (const LockedVault::Info& info : primary->lockedVaultsManager()->getAllLockedVaults())
            list.push_back(info.metaInfo);
    }
    return list;
}

} // namespace Ovelin
