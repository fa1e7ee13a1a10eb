#include "hub/HubServices.h"

#include "account/AccountServerApiHandler.h"
#include "commands/AccountProcessor.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "hub/CloudIntegrator.h"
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

void HubServices::install(Core& core) {
    auto hooks = ItemCommandServices::hooks();
    hooks.teamPasswordRules = teamPasswordRules;
    hooks.websiteIconsDisabled = [] { return AccountStatus::isWebsiteIconsDisabled(); };
    ItemCommandServices::install(std::move(hooks));
    installHubSignIn();
    installConnectionState();
    core.unlockHooks().scheduleCloudIntegrator = [] { CloudIntegrator::instance().scheduleSystemTimeValidation(1); };
}

void HubServices::installHubSignIn() {
    AccountServerApiHandler::HubSignIn hub;
    hub.signInNow = [](const nlohmann::json& answer, const std::string& email) {
        return AuxServices::instance().connectHub(answer, email);
    };
    hub.signInInBackground = [](const nlohmann::json& answer, const std::string& email) {
        AuxServices::instance().doCreateTokens(answer, email);
    };
    hub.hasValidSession = [] { return AuxAuthHandler::isRefreshTokenValid(); };
    hub.setAuthRequired = [](bool required) { AuxServices::instance().setAuthRequired(required); };
    accountServerApi().setHubSignIn(std::move(hub));
}

void HubServices::installConnectionState() {
    auto client = AccountProcessor::installedClient();
    client.hubConnectionState = [](const nlohmann::json&) {
        return AuxServices::instance().hubConnectionState().toJson();
    };
    AccountProcessor::installClient(std::move(client));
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
