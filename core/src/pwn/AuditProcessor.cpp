#include "pwn/AuditProcessor.h"

#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "items/Item.h"
#include "items/ItemJsonOptions.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "passkeys/PasskeyManager.h"
#include "pwn/PwnCheckerController.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

std::string text(const nlohmann::json& data, const char* key) {
    if (!data.is_object() || !data.contains(key) || data[key].is_null())
        return {};
    return data[key].get<std::string>();
}

} // namespace

nlohmann::json AuditProcessor::process(const std::string& action, const nlohmann::json& data) {
    if (action == "check_pwned")
        return checkPwned(data);
    if (action == "stop_pwned_checker")
        return stopPwnedChecker();
    if (action == "retry_all_pwned")
        return retryAllPwned();
    if (action == "get_pwned_status")
        return getPwnedStatus(data);
    if (action == "get_audit_status")
        return getAuditStatus(data);
    return unknownAction(action);
}

nlohmann::json AuditProcessor::checkPwned(const nlohmann::json& data) {
    Pwn::PwnCheckRequest request;
    request.vault_uuid = text(data, "vault_uuid");
    request.uuid = text(data, "uuid");
    request.team_id = text(data, "team_id");
    request.item_field_uid = data.is_object() && data.contains("item_field_uid") && !data["item_field_uid"].is_null()
                                 ? data["item_field_uid"].get<std::int32_t>()
                                 : -1;
    Pwn::PwnCheckerController::instance().checkItemPassword(request);
    return {{"success", true}};
}

nlohmann::json AuditProcessor::stopPwnedChecker() {
    Pwn::PwnCheckerController::instance().stop();
    return {{"success", true}};
}

nlohmann::json AuditProcessor::retryAllPwned() {
    Pwn::PwnCheckerController::instance().checkVaultPasswords(0, {"all", "all-teams"});
    return {{"success", true}};
}

nlohmann::json AuditProcessor::getPwnedStatus(const nlohmann::json& data) {
    const std::string teamId = text(data, "team_id");
    if (teamId.empty())
        return makeErrorResponse("teamID is empty in data", 0);
    const std::string vaultUuid = text(data, "vault_uuid");
    if (vaultUuid.empty())
        return makeErrorResponse("vaultUUID is empty in data", 0);
    std::int64_t total = 0;
    std::int64_t pwnedItems = 0;
    std::int64_t pwnedFields = 0;
    bool found = false;
    for (const auto& vault : Core::instance().teamManager().getVaults(vaultUuid, teamId)) {
        if (!vault || !vault->isOpen() || !vault->itemManager())
            continue;
        found = true;
        total += vault->itemManager()->getPasswordFieldCount();
        pwnedFields += vault->itemManager()->getPwnedPasswordFieldCount();
        if (SecurityInspector* inspector = vault->securityInspector())
            pwnedItems += inspector->getPwnedPasswordItemCount();
    }
    const auto& controller = Pwn::PwnCheckerController::instance();
    return {{"totalCount", total},
            {"pwnedCount", pwnedItems},
            {"pwnedFieldsCount", pwnedFields},
            {"pwnedItemsCount", pwnedItems},
            {"isRunning", controller.isRunning()},
            {"isInError", controller.isInError()},
            {"errorCode", controller.getErrorCode()},
            {"success", found}};
}

nlohmann::json AuditProcessor::getAuditStatus(const nlohmann::json& data) {
    const std::string uuid = text(data, "uuid");
    auto vault = Core::instance().teamManager().getVault(text(data, "vault_uuid"), text(data, "team_id"));
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return makeErrorResponse("Can't access vault", 0);
    auto item = vault->itemManager()->getItemForUuid(uuid);
    if (!item)
        return makeErrorResponse("Can't find item for given UUID", 0);
    if (PasskeyManager* passkeys = vault->passkeyManager())
        item->hasPasskey = passkeys->getPasskeyCountForItem(uuid) != 0;
    return {{"audit_info", ItemParser::writeItemAuditInfo(item, ItemJsonOptions())}, {"success", true}};
}

nlohmann::json AuditProcessor::unknownAction(const std::string& action) {
    return makeErrorResponse("Unknown Value:'" + action + "' for key -action- for type =audit=.", 0);
}

} // namespace Ovelin
