#include "commands/MasterProcessor.h"

#include "commands/Core.h"
#include "commands/CoreConfigurator.h"
#include "commands/TeamCmdProcessor.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "commands/entities/PasswordStrength.h"
#include "events/EventAccount.h"
#include "events/EventManager.h"
#include "favicon/FaviconController.h"
#include "pwn/PwnCheckerController.h"
#include "foundation/CommandException.h"
#include "foundation/MasterPasswordReminder.h"
#include "network/NetConfig.h"
#include "security/SecureSettings.h"
#include "utils/FileUtils.h"
#include "sync/RestoreController.h"
#include "sync/SyncController.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultSettings.h"

namespace Ovelin {

namespace {

void notifyMaster(const std::string& name, const std::string& data) {
    NotificationManager::instance().notify(name, "master", data, "primary", "local");
}

AppState state() {
    return Core::instance().getAppState();
}

void setState(AppState s) {
    Core::instance().setAppState(s);
}

} // namespace

nlohmann::json MasterProcessor::lockData() {
    nlohmann::json data = nlohmann::json::object();
    data["should_ask_mp"] = MPReminder::checkDue(false);
    data["MP_REMINDER_STAGE"] = MPReminder::getStage();
    return data;
}

nlohmann::json MasterProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "disable_pin")
        return disablePin();
    if (action == "lock_pin")
        return lockPin();
    if (action == "verify_pin")
        return verifyPin(data);
    if (action == "lock_opened")
        return lockOpened();
    if (action == "unlock_opened")
        return unlockOpened(data);
    if (action == "lock_closed")
        return lockClosed();
    if (action == "get_lock_state")
        return {{"lock_state", static_cast<std::int32_t>(state())}, {"success", true}};
    if (action == "reset_credential_verified_at") {
        Core::instance().touchCredentialVerifiedTime();
        return {{"success", true}};
    }
    if (action == "erase_vault")
        return eraseVault(data);
    if (action == "erase_all")
        return eraseAllData(data);
    if (action == "lock_all")
        return lockAll();
    if (action == "get_masterpassword_info")
        return getMasterPasswordInfo();
    if (action == "should_show_mp_reminder")
        return shouldShowMPReminder();
    return makeErrorResponse("Unknown master type command", 0);
}

nlohmann::json MasterProcessor::lockPin() {
    setState(AppState::LOCKED_BY_PIN);
    notifyMaster("app_locked", lockData().dump());
    return {{"success", true}};
}

nlohmann::json MasterProcessor::lockOpened() {
    if (state() != AppState::OPEN_UNLOCKED)
        return {{"success", false}};
    setState(AppState::LOCKED_OPEN);
    notifyMaster("app_locked", lockData().dump());
    return {{"success", true}};
}

nlohmann::json MasterProcessor::unlockOpened(const nlohmann::json& data) {
    if (state() != AppState::LOCKED_OPEN)
        return {{"success", false}};
    setState(AppState::OPEN_UNLOCKED);
    notifyMaster("opened", nlohmann::json{{"context", 1}}.dump());
    const auto method = data.is_object() ? data.find("method") : data.end();
    EventManager::instance().logUserEvent(
        "app_unlocked", "",
        {{"lock_type", "soft"},
         {"method", method != data.end() && method->is_string() ? method->get<std::string>() : "biometric"}},
        nlohmann::json::object(), false);
    MPReminder::checkDue(true);
    return {{"success", true}};
}

nlohmann::json MasterProcessor::lockClosed() {
    if (state() == AppState::CONFIGURED_BUT_NOT_OPENED)
        return {{"success", true}};
    const std::string lock = lockData().dump();
    bool result = true;
    for (const auto& vault : Core::instance().teamManager().getAllOpenVaults()) {
        if (vault->isOpen() && !vault->close())
            result = false;
    }
    setState(AppState::LOCKED_CLOSED);
    notifyMaster("app_locked", lock);
    return {{"success", result}};
}

nlohmann::json MasterProcessor::lockAll() {
    const bool result = Core::instance().teamManager().closeAllTeams();
    if (result) {
        setState(AppState::LOCKED_CLOSED);
        NotificationManager::instance().notify("reload", "master", "", "all", "all-teams");
        NotificationManager::instance().notify("reload", "vault", "", "all", "all-teams");
    }
    return {{"success", result}};
}

nlohmann::json MasterProcessor::verifyPin(const nlohmann::json& data) {
    const std::string sent = data.value("pin", std::string());
    if (sent.empty())
        return makeErrorResponse("PIN Code not found in data.", 0);
    const std::string stored = SecureSettings::instance().getValueForKey("pincode", "");
    if (stored.empty() || stored != sent)
        return makeErrorResponse("Incorrect PIN Code.", 0);
    Core::instance().touchCredentialVerifiedTime();
    return {{"success", true}};
}

nlohmann::json MasterProcessor::disablePin() {
    const AppState current = state();
    if (current != AppState::OPEN_UNLOCKED && current != AppState::LOCKED_OPEN &&
        current != AppState::LOCKED_BY_PIN)
        return makeErrorResponse("Error in disabling pin.", 0);
    SecureSettings& settings = SecureSettings::instance();
    bool removed = settings.removeValueForKey("pincode");
    if (removed)
        removed = settings.removeValueForKey("pin_length");
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    if (!vault || !vault->isOpen())
        return makeErrorResponse("Master primary vault is not found or is not open.", 0);
    bool result = false;
    if (removed && vault->vaultSettings())
        result = vault->vaultSettings()->removeValueForKey("pincode_string", "primary");
    return {{"success", result}};
}

nlohmann::json MasterProcessor::getMasterPasswordInfo() {
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    if (!vault || !vault->isOpen())
        return makeErrorResponse("Primary Vault is not opened.", 0);
    std::unique_ptr<secure_string> password;
    if (VaultInfoStore* store = vault->vaultInfoStore())
        password = store->getMPForVault(vault->getUuid());
    if (!password)
        return makeErrorResponse("Can't process master password", 0);
    nlohmann::json reply = nlohmann::json::object();
    reply["length"] = static_cast<std::uint64_t>(password->size());
    reply["keyfile_added"] = vault->hasKeyFile();
    const auto strength = PasswordStrength::evaluate(password.get(), {}, vault->getTeamId(), true);
    reply["strength"] = strength ? PasswordStrength::resultToJson(*strength) : nlohmann::json::object();
    reply["success"] = true;
    return reply;
}

nlohmann::json MasterProcessor::shouldShowMPReminder() {
    nlohmann::json reply = nlohmann::json::object();
    reply["should_ask_mp"] = MPReminder::checkDue(false);
    reply["MP_REMINDER_STAGE"] = MPReminder::getStage();
    reply["success"] = true;
    return reply;
}

nlohmann::json MasterProcessor::eraseVault(const nlohmann::json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    const bool saveAsItem = data.value("save_mp_as_item", false);
    if (vaultUuid.empty())
        return makeErrorResponse("Empty vault UUID", 0);
    TeamManager& teams = Core::instance().teamManager();
    const std::string masterTeam = teams.getMasterTeamId();
    const bool isMasterPrimary =
        teamId == masterTeam && vaultUuid == TeamManager::primaryVaultUuidFor(teamId);
    if (isMasterPrimary) {
        if (!data.contains("new_team"))
            return makeErrorResponse("No data for setting new team", 0);
        nlohmann::json switched = TeamCmdProcessor::setActiveTeam(data["new_team"]);
        if (!switched.value("success", false))
            return switched;
    }
    return VaultProcessor::removeVault(vaultUuid, teamId, saveAsItem, 0, false);
}

nlohmann::json MasterProcessor::eraseAllData(const nlohmann::json& data) {
    const bool isDeprovision = data.value("is_deprovision", false);
    // Recorded before anything is deleted.
    EventManager::instance().logAppEvent("erase_everything_done",
                                         {{"backups_erased", data.value("erase_backups", false)}},
                                         nlohmann::json::object(), false);
    // Taken while the store and the hub credentials still exist, so that the
    // events written before the erase, this one among them, still go out.
    std::vector<HttpRequest> pendingUploads = EventManager::instance().getEventUploadDataRequests();
    // Website icons go off with the data: the stored favicon hosts are dropped.
    Pwn::PwnCheckerController::instance().stop();
    FaviconController::instance().favIconEnabledChanged(false);
    RestoreController::instance().clearRestores();
    SyncController::instance().removeAllSyncWorkers();
    const bool result = VaultProcessor::eraseAllTeams();
    Core::instance().coreConfigurator().deleteLocalVaultFolders();
    NetConfig::instance().resetProxyInfo();
    if (result) {
        EventManager::instance().sendEventUploadDataRequests(std::move(pendingUploads));
        EventManager::instance().resetEventCaches();
        nlohmann::json reload = {{"is_deprovision", isDeprovision}, {"erased_all_data", true}};
        NotificationManager::instance().notify("reload", "master", reload.dump(), "all", "all-teams");
        NotificationManager::instance().notify("reload", "vault", "", "all", "all-teams");
    }
    return {{"success", result}};
}

} // namespace Ovelin
