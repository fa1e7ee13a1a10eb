#include "share/ImportExportProcessor.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "security/JsonUtils.h"
#include "share/ShareServices.h"
#include "vault/Vault.h"
#include "vault/VaultContentJson.h"

#include <memory>

namespace Ovelin {

namespace {

using nlohmann::json;

constexpr const char* kLogContext = "Ovelin::ImportExportProcessor::process";
constexpr const char* kInvalidCommand = "Invalid Command-Action for Import/Export";
constexpr const char* kVaultNotOpen = "Vault is not opened. Open or Create vault first.";

std::string requiredText(const json& data, const char* key) {
    return data.at(key).get<std::string>();
}

std::string optionalText(const json& data, const char* key) {
    auto found = data.find(key);
    if (found == data.end() || found->is_null())
        return {};
    return found->get<std::string>();
}

std::shared_ptr<Vault> openVault(const std::string& vaultUuid, const std::string& teamId) {
    std::shared_ptr<Vault> vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    return vault && vault->isOpen() ? vault : nullptr;
}

bool isUnlocked() {
    return Core::instance().getAppState() == AppState::OPEN_UNLOCKED;
}

// An export and a print read the same data; only the audit trail tells them apart.
void logExport(const json& data, const std::string& teamId, const std::string& vaultUuid,
               const Vault& vault) {
    const bool exporting = data.value("is_exporting", false);
    ShareServices::logVaultEvent(exporting ? "exported" : "printed", teamId, {{"vault_uuid", vaultUuid}},
                                 {{"vault_name", vault.getName()}});
}

json exportSelected(const json& data) {
    json result = VaultContentJson::getSelectedItemsExportJSON(data);
    if (result.value("success", false) == true) {
        const std::string vaultUuid = requiredText(data, "vault_uuid");
        const std::string teamId = requiredText(data, "team_id");
        std::shared_ptr<Vault> vault = openVault(vaultUuid, teamId);
        // Items of a locked vault never leave through this entry.
        if (!vault)
            return makeErrorResponse(kVaultNotOpen, 0);
        logExport(data, teamId, vaultUuid, *vault);
    }
    return result;
}

json exportVault(const json& data) {
    const std::string vaultUuid = requiredText(data, "vault_uuid");
    const std::string teamId = requiredText(data, "team_id");
    if (vaultUuid == "all" || !isUnlocked())
        return nullptr;
    std::shared_ptr<Vault> vault = openVault(vaultUuid, teamId);
    if (!vault)
        return nullptr;
    json reply = {{"data", VaultContentJson::getVaultExportJSON(vault, data)}, {"success", true}};
    logExport(data, teamId, vaultUuid, *vault);
    return reply;
}

json importIntoVault(const json& data) {
    const json importData = data.contains("import_export_data") ? data.at("import_export_data") : json();
    const std::string folderName = optionalText(data, "import_export_data_folder_name");
    const std::string vaultUuid = requiredText(data, "vault_uuid");
    const std::string teamId = requiredText(data, "team_id");
    if (vaultUuid == "all")
        return makeErrorResponse("You need to specify in which vault you want to import.", 0);
    std::shared_ptr<Vault> vault = openVault(vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse(kVaultNotOpen, 0);
    if (!isUnlocked())
        return makeErrorResponse("App is locked please unlock app first.", 0);
    const std::string managerName = optionalText(data, "import_export_pwd_manager_name");
    const std::string fileType = optionalText(data, "import_export_file_type");

    const bool imported = ShareServices::importJsonData2Vault(importData, *vault, folderName);
    const json reply = {{"success", imported}};

    // The views reload whatever the outcome: a partly stored import shows too.
    NotificationManager& notices = NotificationManager::instance();
    notices.notify("import_done", "import_export", reply.dump(), vaultUuid, teamId);
    notices.notify("reload", "master", "{}", vaultUuid, teamId);
    if (imported) {
        ShareServices::logVaultEvent(
            "imported", teamId,
            {{"vault_uuid", vaultUuid}, {"pwd_manager_name", managerName}, {"import_file_type", fileType}},
            {{"vault_name", vault->getName()}});
        ShareServices::logItemsCount();
    }
    return reply;
}

json dispatch(const std::string& commandText) {
    auto [command, parsed] = JsonUtils::parseJson(commandText);
    if (!parsed || !command.is_object())
        return makeErrorResponse(kInvalidCommand, 0);
    const std::string action = requiredText(command, "action");
    const json data = command.contains("data") ? command.at("data") : json();
    if (action == "export_selected")
        return exportSelected(data);
    if (action == "export")
        return exportVault(data);
    if (action == "import")
        return importIntoVault(data);
    return makeErrorResponse(kInvalidCommand, 0);
}

} // namespace

std::string ImportExportProcessor::process(const std::string& commandText) {
    json reply;
    try {
        reply = dispatch(commandText);
    } catch (const CommandException& e) {
        reply = e.toJson();
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, kLogContext).append(e.what());
        reply = makeErrorResponse(kInvalidCommand, 0);
    } catch (...) {
        reply = makeErrorResponse(kInvalidCommand, 0);
    }
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace Ovelin
