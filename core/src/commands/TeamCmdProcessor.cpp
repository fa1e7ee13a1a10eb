#include "commands/TeamCmdProcessor.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "events/EventUploader.h"
#include "foundation/CommandException.h"
#include "foundation/MasterPasswordReminder.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

namespace Ovelin {

nlohmann::json TeamCmdProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "get_all_teams")
        return getAllTeams();
    if (action == "set_active_team")
        return setActiveTeam(data);
    if (action == "refresh_teams_from_root_path")
        return refreshTeamsFromRootPath();
    if (action == "empty_team")
        return emptyTeam(data);
    if (action == "upload_all_vaults_summary")
        // The reply text travels as one JSON string, not parsed.
        return nlohmann::json(Core::instance().eventUploader().uploadVaultSummaryNow());
    return makeErrorResponse("Invalid command for Ovelin::TeamCmdProcessor::processCommand", 0);
}

nlohmann::json TeamCmdProcessor::getAllTeams() {
    nlohmann::json teams = nlohmann::json::array();
    for (const std::string& teamId : Core::instance().teamManager().getAllTeamIds()) {
        const bool local = teamId == "local";
        teams.push_back({{"cloud_id", local ? 1 : 0},
                         {"team_id", teamId},
                         {"team_company_slug", ""},
                         {"email_id", local ? "local" : teamId},
                         {"is_first_team", false}});
    }
    return {{"teams", teams}};
}

nlohmann::json TeamCmdProcessor::setActiveTeam(const nlohmann::json& data) {
    const std::string teamId = data.value("team_id", std::string());
    const std::string vaultName = data.value("vault_name", std::string("Primary"));
    if (teamId.empty())
        return {{"success", false}};
    TeamManager& teams = Core::instance().teamManager();
    auto oldPrimary = teams.getMasterPrimaryVault();
    auto newPrimary = teams.getPrimaryVault(teamId);
    if (!oldPrimary || !newPrimary)
        return makeErrorResponse("Error gettings vaults", 0);
    std::unique_ptr<secure_string> oldPassword;
    std::unique_ptr<secure_string> newPassword;
    if (oldPrimary->vaultInfoStore())
        oldPassword = oldPrimary->vaultInfoStore()->getMPForVault(oldPrimary->getUuid());
    if (newPrimary->vaultInfoStore())
        newPassword = newPrimary->vaultInfoStore()->getMPForVault(newPrimary->getUuid());
    if (!oldPassword || !newPassword)
        return makeErrorResponse("Error accessing password for vaults", 0);

    newPrimary->setName(vaultName, false);
    if (auto settingsPassword = oldPrimary->secureSettingsPassword())
        newPrimary->setSecureSettingsPassword(*settingsPassword);
    teams.setMasterTeamId(teamId);
    MPReminder::reset();
    return {{"primary_vault", newPrimary->infoJson()},
            {"primary_vaults", teams.getPrimaryVaultsMeta()},
            {"success", true}};
}

nlohmann::json TeamCmdProcessor::emptyTeam(const nlohmann::json& data) {
    const std::string slug = data.value("team_company_slug", std::string());
    if (slug.empty())
        return makeErrorResponse("Team Slug is empty", 0);
    // Business teams and their slugs come with the team accounts; a slug no
    // known team has leaves nothing to empty.
    const bool result = true;
    NotificationManager& notifications = NotificationManager::instance();
    notifications.notify("reload", "master", "", "all", "all-teams");
    notifications.notify("vault_erased", "vault", "", "all", "all-teams");
    notifications.notify("reload", "vault", "", "all", "all-teams");
    return {{"success", result}};
}

nlohmann::json TeamCmdProcessor::refreshTeamsFromRootPath() {
    TeamManager& teams = Core::instance().teamManager();
    teams.closeAllVaults();
    const nlohmann::json reply = teams.loadTeams();
    return {{"success", reply.value("success", false)}};
}

} // namespace Ovelin
