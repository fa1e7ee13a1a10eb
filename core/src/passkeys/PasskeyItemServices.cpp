#include "passkeys/PasskeyItemServices.h"

#include "commands/items/ItemCommandServices.h"
#include "passkeys/PasskeyCacheLink.h"
#include "passkeys/PasskeyManager.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

namespace Ovelin {

void PasskeyItemServices::install() {
    auto hooks = ItemCommandServices::hooks();
    hooks.passkeysOfItem = &PasskeyItemServices::passkeysOfItem;
    hooks.deletePasskeysOfItems = &PasskeyItemServices::deletePasskeysOfItems;
    hooks.deletePasskey = &PasskeyItemServices::deletePasskey;
    hooks.relabelPasskey = &PasskeyItemServices::relabelPasskey;
    hooks.copyPasskey = &PasskeyItemServices::copyPasskey;
    ItemCommandServices::install(std::move(hooks));
}

nlohmann::json PasskeyItemServices::passkeysOfItem(Vault& vault, const std::string& itemUuid) {
    nlohmann::json list = nlohmann::json::array();
    if (PasskeyManager* passkeys = vault.passkeyManager())
        for (const auto& meta : passkeys->getPasskeysMetaForItem(itemUuid))
            list.push_back(meta.toJson());
    return list;
}

void PasskeyItemServices::deletePasskeysOfItems(Vault& vault, const std::vector<std::string>& itemUuids) {
    if (PasskeyManager* passkeys = vault.passkeyManager())
        passkeys->deletePasskeyFieldsForItems(itemUuids);
}

void PasskeyItemServices::deletePasskey(Vault& vault, const std::string& passkeyUuid) {
    PasskeyManager* passkeys = vault.passkeyManager();
    if (passkeys && passkeys->deletePassKey(passkeyUuid))
        PasskeyCacheLink::removePasskeyFromCache(vault, passkeyUuid);
}

void PasskeyItemServices::relabelPasskey(Vault& vault, const std::string& passkeyUuid,
                                         const std::string& label) {
    if (PasskeyManager* passkeys = vault.passkeyManager())
        passkeys->updatePasskeyLabel(label, passkeyUuid);
}

bool PasskeyItemServices::copyPasskey(Vault& source, const std::string& passkeyUuid, Vault& target,
                                      const std::string& newItemUuid) {
    PasskeyManager* from = source.passkeyManager();
    PasskeyManager* to = target.passkeyManager();
    if (!from || !to)
        return false;
    auto field = from->getPasskeyFields(passkeyUuid);
    if (!field || !field->passkey)
        return false;
    // One credential lives once per vault: the target keeps its own.
    if (to->getPasskeyWithCredId(field->passkey->credentialIdText()))
        return false;
    field->uuid = generateUuid();
    field->item_uuid = newItemUuid;
    return to->addPasskey(*field);
}

void installPasskeyServices(Core&) {
    PasskeyItemServices::install();
}

} // namespace Ovelin
