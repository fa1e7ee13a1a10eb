#include "commands/ConfigProcessor.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "events/EventCacheManager.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"
#include "foundation/MasterPasswordReminder.h"
#include "security/SecureSettings.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultPasswordInfo.h"

#include <filesystem>
#include <system_error>

namespace Ovelin {

namespace {

std::string text(const nlohmann::json& data, const char* key) {
    return data.value(key, std::string());
}

std::string withSeparator(std::string path) {
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}

} // namespace

nlohmann::json ConfigProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "config")
        return configureCore(data);
    if (action == "update_rootpath") {
        nlohmann::json reply = moveDataRoot(data);
        if (reply.value("success", false) == true)
            EventManager::instance().logAppEvent("data_location_changed",
                                                 {{"new_location", data.value("new_path", std::string())}},
                                                 nlohmann::json::object(), false);
        return reply;
    }
    if (action == "change_rootpath")
        return changeDataRoot(data);
    if (action == "update_config")
        return updateConfig(data);
    if (action == "update_pincert")
        return {{"success", Core::instance().coreConfigurator().updatePinnedCertificates(data)}};
    if (action == "get_config")
        return getConfig();
    if (action == "validate_ovelin_data")
        return validateDataRoot(data);
    return makeErrorResponse("Unknown action for config type command", 0);
}

nlohmann::json ConfigProcessor::configureCore(const nlohmann::json& data) {
    Core& core = Core::instance();
    const AppState state = core.getAppState();
    if (state != AppState::NONE)
        return makeErrorResponse(
            StringUtils::format("App is already configured. Curren State: %d", static_cast<int>(state)),
            -973);
    if (!core.coreConfigurator().configure(data))
        return makeErrorResponse("Error in core configuration.", -986);
    // Audit events of the locked application go to the event cache from now on.
    EventCacheDB::instance().openCacheOnLaunch();
    nlohmann::json reply = core.teamManager().loadTeams();
    reply["should_ask_mp"] = MPReminder::checkDue(false);
    return reply;
}

nlohmann::json ConfigProcessor::getConfig() {
    Core& core = Core::instance();
    nlohmann::json reply = nlohmann::json::object();
    reply["primary_vaults"] = core.teamManager().getPrimaryVaultsMeta();
    reply["app_state"] = static_cast<std::int32_t>(core.getAppState());
    reply["success"] = true;
    return reply;
}

nlohmann::json ConfigProcessor::updateConfig(const nlohmann::json& data) {
    const std::uint64_t itemCount = VaultProcessor::localPrimaryItemCount();
    return {{"success", Core::instance().coreConfigurator().updateConfig(data, itemCount)}};
}

nlohmann::json ConfigProcessor::changeDataRoot(const nlohmann::json& data) {
    const std::string newPath = text(data, "new_path");
    if (newPath.empty())
        return makeErrorResponse("Invalid data path", 0);
    Core& core = Core::instance();
    if (!core.teamManager().closeAllVaults())
        return makeErrorResponse("Failed to close old vaults", 0);
    core.setAppState(AppState::LOCKED_CLOSED);
    FileUtils::createDirectory(newPath);
    core.config().setRootPath(newPath);
    core.teamManager().loadTeams();
    return {{"primary_vaults", core.teamManager().getPrimaryVaultsMeta()}, {"success", true}};
}

bool ConfigProcessor::samePath(const std::string& a, const std::string& b) {
    return !a.empty() && withSeparator(a) == withSeparator(b);
}

bool ConfigProcessor::isCompleteCopy(const std::string& source, const std::string& destination) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(source, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        if (!it->is_regular_file(ec))
            continue;
        const fs::path relative = fs::relative(it->path(), source, ec);
        if (ec)
            return false;
        const fs::path copy = fs::path(destination) / relative;
        if (!fs::is_regular_file(copy, ec) || fs::file_size(copy, ec) != it->file_size(ec) || ec)
            return false;
    }
    return true;
}

nlohmann::json ConfigProcessor::moveDataRoot(const nlohmann::json& data) {
    const std::string oldPath = text(data, "old_path");
    const std::string newPath = text(data, "new_path");
    if (oldPath.empty() || newPath.empty())
        return makeErrorResponse("Invalid data path", 0);
    if (newPath.size() >= oldPath.size() && newPath.compare(0, oldPath.size(), oldPath) == 0)
        return makeErrorResponse("Cannot create recursive location", -988);

    Core& core = Core::instance();
    // The old folder is deleted at the end, so it may only ever be the data
    // root the core is configured with, never a folder the request names.
    if (!samePath(oldPath, core.config().getRootPath()))
        return makeErrorResponse("The old path is not the current data location.", 0);

    TeamManager& teams = core.teamManager();
    if (!teams.hasTeam(teams.getMasterTeamId()))
        throw std::out_of_range("map::at");
    auto primary = teams.getMasterPrimaryVault();
    if (!primary)
        return makeErrorResponse("Primary Vault not found.", 0);

    std::unique_ptr<SecureMemory::ByteArray> keyFile;
    std::unique_ptr<secure_string> password;
    if (VaultInfoStore* store = primary->vaultInfoStore()) {
        keyFile = store->getKeyFileForVault(primary->getUuid(), false);
        password = store->getMPForVault(primary->getUuid(), false);
    }
    if (primary->hasKeyFile() && (!keyFile || keyFile->length == 0))
        return makeErrorResponse("KeyFileData not found", 0);
    if (!password)
        return makeErrorResponse("MasterPassword not found.", 0);
    if (!FileUtils::directoryExists(oldPath))
        return makeErrorResponse("Cannot find directory at path " + oldPath, -954);

    const std::string destination = withSeparator(newPath);
    FileUtils::createDirectory(destination);
    if (!FileUtils::copyDirectory(withSeparator(oldPath), destination) ||
        !isCompleteCopy(withSeparator(oldPath), destination))
        return makeErrorResponse("Cannot copy vaults from " + oldPath + " to " + newPath, -952);

    VaultProcessor::stopAllSyncs();
    if (!VaultProcessor::removeAllVaults())
        return makeErrorResponse("Failed to remove existing vaults at " + oldPath, 0);
    SecureSettings::instance().close();
    FileUtils::deleteDirectory(oldPath);
    core.config().setRootPath(destination);
    teams.loadTeams();

    VaultPasswordInfo credentials(std::move(password), std::move(keyFile), nullptr);
    nlohmann::json reply = VaultProcessor::openAllTeams(std::move(credentials), teams.getMasterTeamId());
    reply["newPath"] = newPath;
    VaultProcessor::startAllSyncs();
    return reply;
}

nlohmann::json ConfigProcessor::validateDataRoot(const nlohmann::json& data) {
    const std::string path = withSeparator(text(data, "path"));
    if (FileUtils::fileExists(path + "Vaults/primary/vault.ovelindb"))
        return {{"success", true}};
    for (const std::string& sub : FileUtils::listSubdirectories(path + "Teams/")) {
        if (FileUtils::fileExists(withSeparator(sub) + "team-primary/vault.ovelindb"))
            return {{"success", true}};
    }
    return {{"success", false}};
}

} // namespace Ovelin
