#include "commands/TeamCmdProcessor.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "events/EventUploader.h"
#include "foundation/CommandException.h"
#include "foundation/MasterPasswordReminder.h"
#include "security/SecureSettings.h"
#include "security/TeamPwdManager.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

#include <algorithm>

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
    TeamManager& manager = Core::instance().teamManager();
    std::vector<TeamAccountInfo> records;
    for (const std::string& teamId : manager.getAllTeamIds()) {
        if (auto account = manager.getTeamAccount(teamId)) {
            records.push_back(account->getTeamAccountInfo());
            continue;
        }
        // A team known without an account object: what its row says.
        TeamAccountInfo record;
        record.team_id = teamId;
        record.email_id = teamId;
        if (SecureSettings::instance().isOpen())
            for (const TeamAccountInfo& row : SecureSettings::instance().teamAccountsDatabase().getAllTeamAccounts())
                if (row.team_id == teamId)
                    record = row;
        records.push_back(record);
    }
    // Oldest first. Teams made within one second keep a fixed order: the user's own team comes first
    // (every business team is joined after it), then by team id.
    std::sort(records.begin(), records.end(), [](const TeamAccountInfo& a, const TeamAccountInfo& b) {
        const auto aTime = static_cast<std::uint64_t>(a.created_time);
        const auto bTime = static_cast<std::uint64_t>(b.created_time);
        if (aTime != bTime)
            return aTime < bTime;
        if ((a.team_id == "local") != (b.team_id == "local"))
            return a.team_id == "local";
        return a.team_id < b.team_id;
    });
    nlohmann::json teams = nlohmann::json::array();
    for (const TeamAccountInfo& record : records)
        teams.push_back({{"cloud_id", record.cloud_id},
                         {"team_id", record.team_id},
                         {"team_company_slug", record.team_slug},
                         {"email_id", record.email_id},
                         {"is_first_team", record.is_first_business_team}});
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

    // The other teams' keys are sealed under the master password: they follow
    // the new master team's password before it takes over.
    const bool changed =
        SecureSettings::instance().teamAccountsDatabase().changeMasterTeam(*oldPassword, *newPassword, "");
    if (changed) {
        newPrimary->setName(vaultName, false);
        if (auto settingsPassword = oldPrimary->secureSettingsPassword())
            newPrimary->setSecureSettingsPassword(*settingsPassword);
        teams.setMasterTeamId(teamId);
        MPReminder::reset();
    }
    return {{"primary_vault", newPrimary->infoJson()},
            {"primary_vaults", teams.getPrimaryVaultsMeta()},
            {"success", changed}};
}

nlohmann::json TeamCmdProcessor::emptyTeam(const nlohmann::json& data) {
    const std::string slug = data.value("team_company_slug", std::string());
    if (slug.empty())
        return makeErrorResponse("Team Slug is empty", 0);
    const bool result = Core::instance().teamManager().emptyAllTeams(slug);
    if (result) {
        NotificationManager& notifications = NotificationManager::instance();
        notifications.notify("reload", "master", "", "all", "all-teams");
        notifications.notify("vault_erased", "vault", "", "all", "all-teams");
        notifications.notify("reload", "vault", "", "all", "all-teams");
    }
    return {{"success", result}};
}

nlohmann::json TeamCmdProcessor::refreshTeamsFromRootPath() {
    return {{"success", Core::instance().teamManager().refreshTeamsFromRootPath()}};
}

} // namespace Ovelin
