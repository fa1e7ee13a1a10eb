#include "commands/items/ItemProcessor.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemVaultWrites.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemJsonOptions.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "security/MemoryCipher.h"
#include "utils/DateUtils.h"
#include "utils/TotpGenerator.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <cstring>

namespace Ovelin {

namespace {

const char* const kItemNotFound = "Item not found for given UUID.";

bool isWriteAction(const std::string& action) {
    static const char* const writes[] = {
        "update_webform",           "update_wearable",           "add_recent",
        "restore_history_field",    "delete_value_from_history", "add_new_field",
        "add_or_update_totp_field", "stop_passkey_suggestion"};
    for (const char* write : writes)
        if (action == write)
            return true;
    return false;
}

void applyTeamRules(ItemJsonOptions& options, const std::string& teamId) {
    if (teamId == "local" || !ItemCommandServices::hooks().teamPasswordRules)
        return;
    if (auto rules = ItemCommandServices::hooks().teamPasswordRules(teamId)) {
        options.expiryDays = rules->expiryDays;
        options.domainExpiry = rules->domainExpiry;
        options.useComplianceRules = rules->useCompliance;
    }
}

nlohmann::json passkeysOf(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    nlohmann::json list = nlohmann::json::array();
    if (ItemCommandServices::hooks().passkeysOfItem) {
        nlohmann::json found = ItemCommandServices::hooks().passkeysOfItem(*vault, uuid);
        if (found.is_array())
            list = std::move(found);
    }
    return list;
}

// "sensitive" of a field object: true, or a number other than 0.
bool sensitiveFlag(const nlohmann::json& field) {
    const nlohmann::json value = field.value("sensitive", nlohmann::json());
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<std::int64_t>() != 0;
    return false;
}

nlohmann::json itemReply(nlohmann::json item) {
    return {{"item", std::move(item)}, {"success", true}};
}

} // namespace

nlohmann::json ItemProcessor::processSingleItemCommand(const std::string& action,
                                                       const nlohmann::json& data) {
    const std::string uuid = data.value("uuid", std::string());
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    if (uuid.empty())
        return makeErrorResponse("Item UUID not found or is not a string.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Item vault_uuid not found or is not a string.", 0);
    const std::string teamId = data.value("team_id", std::string("local"));
    auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse("Vault not found for given UUID.", -972);
    if (isWriteAction(action))
        ItemVaultWrites::requireWritable(vault);

    if (action == "duplicate_item")
        return duplicateItem(vault, uuid);
    if (action == "get_item")
        return getItemForUUID(vault, uuid);
    if (action == "get_webform")
        return getWebForm(vault, uuid);
    if (action == "get_first_field_value")
        return getFirstFieldValue(vault, uuid, data);
    if (action == "get_totp")
        return getTotp(vault, uuid, data);
    if (action == "add_recent")
        return addRecent(vault, uuid);
    if (action == "update_webform")
        return updateWebForm(vault, uuid, data);
    if (action == "update_wearable")
        return updateWearable(vault, uuid, data);
    if (action == "restore_history_field")
        return restoreHistoryField(vault, uuid, data);
    if (action == "get_item_wearable")
        return getItemWearable(vault, uuid);
    if (action == "get_item_field_history")
        return getItemFieldHistory(vault, uuid, data);
    if (action == "get_item_autofill_only")
        return getItemAutofillOnly(vault, uuid);
    if (action == "add_new_field")
        return addNewField(vault, uuid, data);
    if (action == "add_or_update_totp_field")
        return addOrUpdateTotpField(vault, uuid, data);
    if (action == "delete_value_from_history")
        return deleteValueFromHistory(vault, uuid, data);
    if (action == "stop_passkey_suggestion")
        return stopPasskeySuggestion(vault, uuid);
    return makeErrorResponse("Unknown action for type 'item'.", 0);
}

nlohmann::json ItemProcessor::getItemForUUID(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    auto item = vault->itemManager() ? vault->itemManager()->getItemForUuid(uuid) : nullptr;
    if (!item)
        return makeErrorResponse(kItemNotFound, -969);
    nlohmann::json passkeys = passkeysOf(vault, uuid);
    item->hasPasskey = !passkeys.empty();
    ItemJsonOptions options;
    options.skipHistory = true;
    options.withFavUrl = !(ItemCommandServices::hooks().websiteIconsDisabled &&
                           ItemCommandServices::hooks().websiteIconsDisabled());
    options.text = Core::instance().getActiveVault().first;
    applyTeamRules(options, vault->getTeamId());
    nlohmann::json json = ItemParser::writeItem(item, options);
    json["passkey_fields"] = std::move(passkeys);
    nlohmann::json reply = itemReply(std::move(json));
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::ItemProcessor::getItemForUUID").append(reply.dump());
    return reply;
}

nlohmann::json ItemProcessor::getItemAutofillOnly(const std::shared_ptr<Vault>& vault,
                                                  const std::string& uuid) {
    auto item = vault->itemManager() ? vault->itemManager()->getItemForUuidForAutofill(uuid) : nullptr;
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    nlohmann::json passkeys = passkeysOf(vault, uuid);
    item->hasPasskey = !passkeys.empty();
    ItemJsonOptions options;
    options.skipHistory = true;
    nlohmann::json json = ItemParser::writeItem(item, options);
    json["passkey_fields"] = std::move(passkeys);
    return itemReply(std::move(json));
}

nlohmann::json ItemProcessor::getItemWearable(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    auto item = vault->itemManager() ? vault->itemManager()->getItemForWearable(uuid) : nullptr;
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    item->hasPasskey = !passkeysOf(vault, uuid).empty();
    ItemJsonOptions options;
    options.plainValues = true;
    return itemReply(ItemParser::writeItem(item, options));
}

nlohmann::json ItemProcessor::getFirstFieldValue(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                                 const nlohmann::json& data) {
    const nlohmann::json fieldType = data.value("field_type", nlohmann::json());
    if (fieldType.is_null())
        return makeErrorResponse("Field type not found .", 0);
    ItemManager& items = *vault->itemManager();
    auto lookup = [&](const std::string& type) -> nlohmann::json {
        auto field = items.getFirstFieldOfTypeInItem(type, data.at("uuid").get<std::string>());
        if (!field || field->getValue().empty())
            return nullptr;
        return {{"type", type},
                {"value", MemoryCipher::instance().encrypt(field->getValue())},
                {"sensitive", field->sensitive != 0}};
    };
    if (fieldType.is_string()) {
        nlohmann::json found = lookup(fieldType.get<std::string>());
        if (found.is_null())
            return {{"success", false}};
        found["success"] = true;
        return found;
    }
    if (fieldType.is_array()) {
        nlohmann::json reply = {{"success", true}};
        for (const auto& entry : fieldType) {
            nlohmann::json found = lookup(entry.get<std::string>());
            if (!found.is_null())
                reply["values"].push_back(std::move(found));
        }
        return reply;
    }
    (void)uuid;
    return makeErrorResponse("Field type is neither string nor array .", 0);
}

nlohmann::json ItemProcessor::getTotp(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                      const nlohmann::json& data) {
    const nlohmann::json uidValue = data.value("field_uid", nlohmann::json());
    const std::int32_t uid = uidValue.is_number() ? uidValue.get<std::int32_t>() : -1;
    ItemManager& items = *vault->itemManager();
    std::string secret;
    if (uid == -1) {
        auto field = items.getFirstFieldOfTypeInItem("totp", uuid);
        if (!field || field->getValue().empty())
            return makeErrorResponse("Totp field not found or is not a number.", 0);
        secret.assign(field->getValue().c_str(), field->getValue().size());
    } else {
        secret = items.getValueForPlainFieldOfItem(uid, uuid);
    }
    const TotpCode code = TotpGenerator::generateCode(secret, false);
    // The secret copy is plain memory: wipe it before it is freed.
    std::memset(secret.data(), 0, secret.size());
    return {{"value", code.code}, {"period", code.period}, {"success", true}};
}

nlohmann::json ItemProcessor::getWebForm(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    const secure_string text = vault->itemManager()->getFormDataForItem(uuid);
    if (text.empty())
        return makeErrorResponse("form data not found for given UUID.", 0);
    return {{"webform", nlohmann::json::parse(text.c_str())}, {"success", true}};
}

nlohmann::json ItemProcessor::updateWebForm(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                            const nlohmann::json& data) {
    const nlohmann::json form = data.value("form_data", nlohmann::json());
    if (form.is_null())
        return {{"success", false}};
    const std::string text = form.empty() ? std::string() : form.dump();
    ItemManager& items = *vault->itemManager();
    bool ok = items.updateFormDataForItem(text, uuid);
    if (ok && text.empty())
        ok = items.deleteAllWebFormFieldsForItem(uuid, static_cast<std::int64_t>(currentTimeSeconds()));
    if (ok) {
        vault->setDirty(2, true);
        postItemActionNotification(items.getItemForUuid(uuid), vault, "itemchanged");
    }
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::updateWearable(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                             const nlohmann::json& data) {
    const nlohmann::json wearable = data.value("wearable", nlohmann::json());
    const nlohmann::json fields = data.value("fields", nlohmann::json());
    const std::string teamId = data.value("team_id", std::string());
    if (wearable.is_null())
        return makeErrorResponse("wearable value not found in data.", 0);
    if (!wearable.is_number() || !fields.is_array())
        return makeErrorResponse("Unknown error or data malformed.", 0);
    const bool flag = wearable.get<std::int64_t>() != 0;
    std::vector<std::int32_t> uids;
    for (const auto& uid : fields)
        uids.push_back(uid.get<std::int32_t>());
    const bool ok = vault->itemManager()->setItemWearable(uuid, flag ? 1 : 0, uids);
    if (ok) {
        ItemCommandServices::logItemEvent(
            flag ? "added_to_watch" : "removed_from_watch", teamId,
            {{"vault_uuid", vault->getUuid()}, {"item_uuid", nlohmann::json::array({uuid})}, {"count", 1}});
        NotificationManager::instance().notify(flag ? "item_added_watch" : "item_removed_watch", "item",
                                               data.dump(), vault->getUuid(), teamId);
        ItemCommandServices::logItemsCount();
    }
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::addRecent(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    const bool ok = vault->itemManager()->increaseUsageCountOfItemUUID(uuid);
    if (ok) {
        vault->setDirty(2, true);
        ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
    }
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::duplicateItem(const std::shared_ptr<Vault>& vault, const std::string& uuid) {
    auto item = vault->itemManager()->getItemForUuid(uuid);
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    const std::string newUuid = generateUuid();
    auto copy = item->cloneWithUuid(newUuid);
    ItemJsonOptions options;
    options.skipHistory = true;
    applyTeamRules(options, vault->getTeamId());
    nlohmann::json json = ItemParser::writeItem(copy, options);
    json["favorite"] = 0;
    ItemCommandServices::logItemEvent("duplicated", vault->getTeamId(),
                                      {{"vault_uuid", vault->getUuid()}, {"item_uuid", newUuid}});
    return itemReply(std::move(json));
}

nlohmann::json ItemProcessor::getItemFieldHistory(const std::shared_ptr<Vault>& vault,
                                                  const std::string& uuid, const nlohmann::json& data) {
    const std::int32_t uid = data.value("item_field_uid", std::int32_t{-1});
    auto fields = vault->itemManager()->getItemFieldsForUids(uuid, {uid});
    if (fields.empty() || !fields.front())
        return makeErrorResponse("Item field history not found for given item uuid and field uid.", 0);
    return {{"history", fields.front()->historyToJSON(true)}, {"success", true}};
}

nlohmann::json ItemProcessor::restoreHistoryField(const std::shared_ptr<Vault>& vault,
                                                  const std::string& uuid, const nlohmann::json& data) {
    auto item = vault->itemManager()->getItemForUuid(uuid);
    const std::int32_t uid = data.value("item_field_uid", std::int32_t{-1});
    const std::int32_t index = data.value("history_index", std::int32_t{-1});
    if (index == -1)
        return nullptr;
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    auto& field = item->findFieldByUid(uid);
    if (!field || !field->isValid())
        return makeErrorResponse("itemfield not found for given uid.", 0);
    if (!field->restoreHistoryEntry(index))
        return makeErrorResponse("history not found for given index.", 0);
    item->updateSubtitle();
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    item->meta_updated_at = now;
    item->field_updated_at = now;
    const bool ok = ItemVaultWrites::updateItem(vault, item);
    postItemActionNotification(item, vault, "itemchanged");
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::deleteValueFromHistory(const std::shared_ptr<Vault>& vault,
                                                     const std::string& uuid, const nlohmann::json& data) {
    const std::int32_t uid = data.value("item_field_uid", std::int32_t{-1});
    const std::string value = data.value("value", std::string());
    ItemManager& items = *vault->itemManager();
    auto fields = items.getItemFieldsForUids(uuid, {uid});
    if (fields.empty() || !fields.front())
        return makeErrorResponse("Can't delete item from history for given item uuid and field uid", 0);
    auto plain = MemoryCipher::instance().decryptToSecureString(value);
    const secure_string wanted = plain ? *plain : secure_string();
    auto& history = fields.front()->history;
    auto match = std::find_if(history.begin(), history.end(), [&](const auto& entry) {
        return entry && entry->getValue().size() == wanted.size() &&
               std::memcmp(entry->getValue().data(), wanted.data(), wanted.size()) == 0;
    });
    if (match == history.end())
        return {{"success", false}};
    history.erase(match);
    fields.front()->modified = true;
    if (items.updateFieldsOfItem(fields.front(), uuid)) {
        vault->setDirty(6, true);
        postItemActionNotification(items.getItemForUuid(uuid), vault, "itemchanged");
    }
    return {{"success", true}};
}

nlohmann::json ItemProcessor::addNewField(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                          const nlohmann::json& data) {
    auto item = vault->itemManager()->getItemForUuid(uuid);
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    const nlohmann::json& field = data.at("field");
    if (!field.is_object())
        (void)field.at("type"); // the JSON library's type error
    const std::string value = field.value("value", std::string());
    const std::string label = field.value("label", std::string());
    const std::string type = field.value("type", std::string());
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    auto secure = SecureMemory::makeSecureString(value.data(), value.size());
    item->addFieldWithNewUid(type, label, secure, now, sensitiveFlag(field), false);
    item->updateSubtitle();
    const bool ok = ItemVaultWrites::updateItem(vault, item);
    postItemActionNotification(item, vault, "itemchanged");
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::addOrUpdateTotpField(const std::shared_ptr<Vault>& vault,
                                                   const std::string& uuid, const nlohmann::json& data) {
    auto item = vault->itemManager()->getItemForUuid(uuid);
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    const nlohmann::json& field = data.at("field");
    if (!field.is_object())
        (void)field.at("value");
    const std::string label = field.value("label", std::string());
    const bool sensitive = sensitiveFlag(field);
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    auto plain = MemoryCipher::instance().decryptToSecureString(field.value("value", std::string()));
    if (!plain)
        plain = SecureMemory::makeSecureString("");

    item->sortFields();
    ItemField* existing = nullptr;
    for (auto& candidate : item->fields)
        if (candidate && candidate->type == "totp" && candidate->deleted == 0) {
            existing = candidate.get();
            break;
        }
    if (existing && existing->isValid()) {
        existing->setValue(SecureMemory::makeSecureString(plain->data(), plain->size()));
        existing->modified = true;
        existing->setValueChanged(true);
        existing->updated_at = now;
    } else {
        item->addFieldWithNewUid("totp", label, plain, now, sensitive, false);
        item->updateSubtitle();
    }
    item->field_updated_at = now;
    const bool ok = ItemVaultWrites::updateItem(vault, item);
    if (ok) {
        postItemActionNotification(item, vault, "itemchanged");
        ItemCommandServices::logItemEvent("updated", item->team_id,
                                          {{"vault_uuid", item->vault_uuid}, {"item_uuid", item->uuid}});
        if (vault->isPrimaryKind()) {
            std::vector<std::string> samples;
            if (vault->vaultSettings())
                samples = vault->vaultSettings()->getSampleItemUUIDs();
            std::sort(samples.begin(), samples.end());
            std::int64_t count = 0;
            for (const auto& totpItem : vault->itemManager()->getTotpItemUUIDs())
                count += std::binary_search(samples.begin(), samples.end(), totpItem) ? 0 : 1;
            ItemCommandServices::logAnalyticsValue("totp_count", count);
        }
    }
    return {{"success", ok}};
}

nlohmann::json ItemProcessor::stopPasskeySuggestion(const std::shared_ptr<Vault>& vault,
                                                    const std::string& uuid) {
    auto item = vault->itemManager()->getItemForUuid(uuid);
    if (!item)
        return makeErrorResponse(kItemNotFound, 0);
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    item->addFieldWithNewUid(".passkey_supported", "", SecureMemory::makeSecureString("stop_suggestion"), now,
                             false, false);
    const bool ok = ItemVaultWrites::updateItem(vault, item);
    if (ok) {
        vault->setDirty(6, false);
        ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
        postItemActionNotification(item, vault, "itemchanged");
    }
    return {{"success", ok}};
}

} // namespace Ovelin
