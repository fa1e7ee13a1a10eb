#include "share/ShareProcessor.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "share/ShareServices.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <memory>
#include <vector>

namespace Ovelin {

namespace {

using nlohmann::json;

// Change-mask bit of the share_info table.
constexpr std::uint64_t kSharedPasswordsChanged = 0x400;
constexpr int kSyncDelaySeconds = 5;
constexpr std::int32_t kShareFailureCode = -990;

std::string requiredText(const json& data, const char* key) {
    return data.at(key).get<std::string>();
}

// Empty when absent or null; any other non-text value is a malformed command.
std::string optionalText(const json& data, const char* key) {
    if (!data.is_object())
        return {};
    auto found = data.find(key);
    if (found == data.end() || found->is_null())
        return {};
    return found->get<std::string>();
}

json optionalValue(const json& data, const char* key) {
    if (!data.is_object())
        return nullptr;
    auto found = data.find(key);
    return found == data.end() ? json() : *found;
}

bool isEmptyOptions(const json& options) {
    return options.is_null() || ((options.is_array() || options.is_object()) && options.empty());
}

// The uuid of the first per-item option; empty when there is none.
std::string firstOptionUuid(const json& options) {
    if (!options.is_array() || options.empty() || !options.front().is_object())
        return {};
    return optionalText(options.front(), "uuid");
}

std::shared_ptr<Vault> openVault(const std::shared_ptr<Vault>& vault) {
    return vault && vault->isOpen() ? vault : nullptr;
}

// The passphrase arrives sealed with the process's in-memory key; the plain
// text lives only in wiping memory for the length of the action.
std::unique_ptr<secure_string> decryptKey(const std::string& sealed) {
    std::unique_ptr<secure_string> plain = MemoryCipher::instance().decryptToSecureString(sealed);
    return plain ? std::move(plain) : std::make_unique<secure_string>();
}

void markAndSync(Vault& vault) {
    vault.setDirty(kSharedPasswordsChanged, true);
    ShareServices::scheduleSync(vault.getUuid(), vault.getTeamId(), kSyncDelaySeconds);
}

// Appends the vault's live passphrases, each with the vault's team.
void appendSharedPasswords(Vault& vault, json& reply) {
    VaultSettings* settings = vault.vaultSettings();
    if (settings == nullptr)
        return;
    json rows = settings->getAllSharedPasswords();
    if (!rows.is_array())
        return;
    for (json& row : rows) {
        row["team_id"] = vault.getTeamId();
        reply["list"].push_back(std::move(row));
    }
}

json addSharedPassword(const std::string& teamId, const json& data) {
    auto title = data.find("title");
    if (title == data.end() || !title->is_string())
        return makeErrorResponse("title in data is null or is not a string.", 0);
    auto value = data.find("value");
    if (value == data.end() || !value->is_string())
        return makeErrorResponse("value in data is null or is not a string.", 0);

    bool stored = false;
    std::shared_ptr<Vault> primary = openVault(Core::instance().teamManager().getPrimaryVault(teamId));
    if (primary && primary->vaultSettings() != nullptr) {
        const std::unique_ptr<secure_string> passphrase = decryptKey(value->get<std::string>());
        stored = primary->vaultSettings()->addNewSharedPassword(title->get<std::string>(), passphrase);
        if (stored)
            markAndSync(*primary);
    }
    return {{"success", stored}};
}

json getSharedPasswords(const std::string& teamId) {
    json reply = json::object();
    TeamManager& teams = Core::instance().teamManager();
    if (teamId == "all-teams") {
        const auto aggregator = teams.teamVaultAggregator();
        const auto primaries =
            aggregator ? aggregator->getAllPrimaryVaults() : TeamVaultAggregator::VaultList();
        for (const auto& vault : primaries) {
            if (vault && vault->isOpen())
                appendSharedPasswords(*vault, reply);
        }
        reply["success"] = !primaries.empty();
        return reply;
    }
    std::shared_ptr<Vault> primary = teams.getPrimaryVault(teamId);
    if (primary && primary->isOpen())
        appendSharedPasswords(*primary, reply);
    reply["success"] = primary != nullptr;
    return reply;
}

json deleteSharedPasswords(const std::string& teamId, const json& data) {
    const std::vector<std::string> uuids = data.at("list").get<std::vector<std::string>>();
    bool deleted = false;
    std::shared_ptr<Vault> primary = Core::instance().teamManager().getPrimaryVault(teamId);
    if (primary && primary->vaultSettings() != nullptr) {
        deleted = primary->vaultSettings()->deleteSharedPasswords(uuids);
        if (deleted)
            markAndSync(*primary);
    }
    return {{"success", deleted}};
}

json generate(const std::string& action, const json& data) {
    const json options = optionalValue(data, "share_data_options");
    const std::string key = optionalText(data, "share_data_key");
    const json& first = options.at("items").at(0);
    const std::string teamId = requiredText(first, "team_id");
    const std::string itemUuid = requiredText(first, "uuid");
    const std::string vaultUuid = requiredText(first, "vault_uuid");

    json reply = ShareServices::generateShareCard(options, key, action == "share_generate_qr");
    if (reply.is_object() && reply.value("success", false) == true) {
        const std::string medium = optionalText(first, "medium");
        ShareServices::logSharingEvent(medium == "mail" ? "shared_item_email" : "shared_item_clipboard",
                                       teamId, {{"vault_uuid", vaultUuid}, {"item_uuid", itemUuid}},
                                       json::object());
        ShareServices::logUsageEvent("shared_item", json::object());
    }
    return reply;
}

json importShare(const std::string& action, const json& data) {
    const std::string key = optionalText(data, "share_data_key");
    const std::string teamId = requiredText(data, "team_id");
    const std::string vaultUuid = requiredText(data, "vault_uuid");
    const bool fromFile = action == "share_import_file";
    const bool fromQRCode = action == "share_import_qr";
    const std::string source = optionalText(data, fromFile ? "share_data_file" : "share_data_link");
    const json options = optionalValue(data, "share_data_options");

    // A QR code carries its own item list; the file and link imports need
    // the user's choice of items.
    if (!fromQRCode && isEmptyOptions(options))
        return {{"success", false}};

    std::shared_ptr<Vault> vault = openVault(Core::instance().teamManager().getVault(vaultUuid, teamId));
    if (!vault)
        return {{"success", false}};
    const std::unique_ptr<secure_string> passphrase = decryptKey(key);
    bool imported = false;
    if (fromFile)
        imported = ShareServices::importShareFromFile(source, options, *vault, *passphrase);
    else if (fromQRCode)
        imported = ShareServices::importShareFromQRCode(source, options, *vault, *passphrase);
    else
        imported = ShareServices::importShareFromLink(source, options, *vault, *passphrase);

    if (imported && !fromQRCode) {
        ShareServices::logSharingEvent("shared_item_added", teamId,
                                       {{"vault_uuid", vaultUuid}, {"item_uuid", firstOptionUuid(options)}},
                                       {{"vault_name", vault->getName()}});
        ShareServices::logUsageEvent("shared_item_added", json::object());
    }
    return {{"success", imported}};
}

json shareItem(const json& data) {
    const std::string uuid = requiredText(data, "uuid");
    const std::string teamId = requiredText(data, "team_id");
    const std::string vaultUuid = requiredText(data, "vault_uuid");
    std::shared_ptr<Vault> vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    if (vault && vault->itemManager() != nullptr && vault->itemManager()->getItemForUuid(uuid))
        return nullptr;
    return {{"success", false}};
}

json shareVaultPassword(const json& data) {
    const std::string teamId = requiredText(data, "team_id");
    const std::string vaultUuid = requiredText(data, "vault_uuid");
    if (Core::instance().teamManager().getVault(vaultUuid, teamId))
        return nullptr;
    return {{"success", false}};
}

std::string compact(const json& reply) {
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

json ShareProcessor::processCommand(const std::string& action, const json& data) {
    const std::string teamId = requiredText(data, "team_id");
    if (action == "add_shared_pwd")
        return addSharedPassword(teamId, data);
    if (action == "get_shared_pwd")
        return getSharedPasswords(teamId);
    if (action == "delete_shared_pwd")
        return deleteSharedPasswords(teamId, data);
    return makeErrorResponse("Unknown Value:'" + action + "' for key -action- for type =share processor=.",
                             0);
}

json ShareProcessor::processShareCommand(const std::string& action, const json& data) {
    if (action == "share_generate" || action == "share_generate_qr")
        return generate(action, data);
    if (action == "share_file") {
        const std::unique_ptr<secure_string> passphrase = decryptKey(optionalText(data, "share_data_key"));
        return ShareServices::getShareFromFile(optionalText(data, "share_data_file"), *passphrase);
    }
    if (action == "share_link") {
        const std::unique_ptr<secure_string> passphrase = decryptKey(optionalText(data, "share_data_key"));
        return ShareServices::getShareFromLink(optionalText(data, "share_data_link"), *passphrase);
    }
    if (action == "share_import_file" || action == "share_import_link" || action == "share_import_qr")
        return importShare(action, data);
    if (action == "share_item")
        return shareItem(data);
    if (action == "share_vault_password")
        return shareVaultPassword(data);
    if (action == "fetch_shared_data") {
        (void)optionalText(data, "secret");
        return nullptr;
    }
    return makeErrorResponse("UNKNOWN COMMAND TYPE FOR SHARE_PROCESSOR", 0);
}

std::string ShareProcessor::processShare(const std::string& commandText) {
    try {
        const json command = json::parse(commandText);
        const std::string type = requiredText(command, "type");
        const std::string action = requiredText(command, "action");
        const json data = command.contains("data") ? command.at("data") : json();
        if (type != "share")
            return compact(makeErrorResponse("Wrong COMMAND_TYPE sent for processShare", 0));
        return compact(processShareCommand(action, data));
    } catch (const std::exception& e) {
        return compact(makeErrorResponse(e.what(), kShareFailureCode));
    } catch (...) {
        return compact(makeErrorResponse("unknown error", kShareFailureCode));
    }
}

} // namespace Ovelin
