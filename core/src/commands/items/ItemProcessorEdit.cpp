#include "commands/items/ItemProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemVaultWrites.h"
#include "favicon/FaviconController.h"
#include "foundation/CommandException.h"
#include "items/Item.h"
#include "items/ItemJsonOptions.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "security/AccountStatus.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "utils/StringUtils.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/StandardTemplates.h"
#include "vault/Template.h"
#include "vault/TemplateField.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <optional>

namespace Ovelin {

namespace {

const char* const kNoVault = "Please specify vaultUUID to add item";

std::shared_ptr<Vault> commandVault(const nlohmann::json& data) {
    const std::string teamId = data.value("team_id", std::string());
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    return TeamManager::instance().getVault(vaultUuid, teamId);
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

using TagPaths = std::vector<std::vector<std::string>>;

// The tag paths of "tags", each a list of titles from the top tag down; none
// when "tags" is absent or null. Read before anything is written, so that a
// malformed path fails the command with nothing stored.
std::optional<TagPaths> tagPathsOf(const nlohmann::json& data) {
    const nlohmann::json tags = data.value("tags", nlohmann::json());
    if (tags.is_null())
        return std::nullopt;
    return tags.get<TagPaths>();
}

// Links the item to the last tag of each path; missing tags are created.
void applyTagPaths(const std::shared_ptr<Vault>& vault, const std::string& itemUuid, const TagPaths& paths,
                   bool markEach) {
    if (!vault->folderManager())
        return;
    for (const auto& titles : paths) {
        const std::string tag = vault->folderManager()->getOrCreateTagPath(titles);
        if (!tag.empty())
            vault->folderManager()->addItemToFolder(itemUuid, tag);
        if (markEach)
            vault->setDirty(24, true);
    }
}

// The passkey entries of an edited item, checked before anything is written.
void checkPasskeyFields(const nlohmann::json& fields) {
    for (const auto& entry : fields) {
        (void)entry.at("uuid").get<std::string>();
        (void)entry.at("label").get<std::string>();
    }
}

std::vector<std::string> sortedTags(const std::shared_ptr<Vault>& vault, const std::string& itemUuid) {
    auto tags = vault->folderManager() ? vault->folderManager()->getFolderUUidsOfItem(itemUuid)
                                       : std::vector<std::string>();
    std::sort(tags.begin(), tags.end());
    return tags;
}

void notifyFolders(const std::shared_ptr<Vault>& vault) {
    NotificationManager::instance().notify("reload", "folder", "", vault->getUuid(), vault->getTeamId());
}

void addErrorText(nlohmann::json& reply, const std::shared_ptr<Vault>& vault) {
    if (vault->itemManager() && !vault->itemManager()->getLastError().empty())
        reply["error"] = vault->itemManager()->getLastError();
}

void updateNonCompliance(const std::shared_ptr<Vault>& vault, const std::string& teamId, Item& item) {
    if (teamId == "local" || !ItemCommandServices::hooks().updateNonCompliance)
        return;
    const auto& rules = ItemCommandServices::hooks().teamPasswordRules;
    const auto teamRules = rules ? rules(teamId) : std::nullopt;
    if (teamRules && teamRules->useCompliance)
        ItemCommandServices::hooks().updateNonCompliance(*vault, item);
}

std::unique_ptr<Template> copyTemplate(const Template& source) {
    auto copy = std::make_unique<Template>(source.uuid, source.title, source.icon, source.category_uuid,
                                           source.updated_at, source.deleted);
    for (const auto& field : source.fields)
        if (field)
            copy->addField(std::make_unique<TemplateField>(*field));
    return copy;
}

ItemJsonOptions writeOptionsFor(const std::string& teamId) {
    ItemJsonOptions options;
    if (teamId != "local" && ItemCommandServices::hooks().teamPasswordRules)
        if (auto rules = ItemCommandServices::hooks().teamPasswordRules(teamId)) {
            options.expiryDays = rules->expiryDays;
            options.domainExpiry = rules->domainExpiry;
            options.useComplianceRules = rules->useCompliance;
        }
    return options;
}

} // namespace

nlohmann::json ItemProcessor::addItem(const nlohmann::json& data) {
    auto vault = commandVault(data);
    if (!vault)
        return makeErrorResponse(kNoVault, 0);
    ItemVaultWrites::requireWritable(vault);
    const nlohmann::json& itemJson = data.at("item");
    if (!itemJson.is_object())
        (void)itemJson.at("uuid"); // the JSON library's type error
    const nlohmann::json formData = itemJson.value("form_data", nlohmann::json());
    const auto tagPaths = tagPathsOf(data);
    std::string error;
    auto item = ItemParser::parseItemJSON(itemJson, error);
    if (item)
        updateNonCompliance(vault, data.value("team_id", std::string()), *item);
    if (!item)
        return makeErrorResponse("Error while adding the item:" + error, 0);
    FaviconController& favicons = FaviconController::instance();
    if (favicons.applyFavIconToItem(*item))
        item->meta_updated_at = nowSeconds();

    bool ok = ItemVaultWrites::addItem(vault, item);
    favicons.updateFavUrlAndNotify(static_cast<std::int32_t>(FavIconRefreshReason::ItemAdded), item->icon.fav);
    const bool stored = ok;
    if (!formData.is_null() && ok)
        ok = vault->itemManager()->updateFormDataForItem(formData.dump(), item->uuid);
    if (stored && tagPaths)
        applyTagPaths(vault, item->uuid, *tagPaths, true);

    nlohmann::json reply = {{"success", ok}};
    if (ok) {
        postItemActionNotification(item, vault, "item_added");
        if (tagPaths && !tagPaths->empty())
            notifyFolders(vault);
        ItemCommandServices::logItemEvent("added", vault->getTeamId(),
                                          {{"vault_uuid", vault->getUuid()},
                                           {"item_uuid", item->uuid},
                                           {"component", data.value("component", std::string("app"))}});
        ItemCommandServices::logItemsCount();
    } else {
        addErrorText(reply, vault);
    }
    return reply;
}

std::unique_ptr<Item> ItemProcessor::createDefaultIdentityItem(const std::string& vaultUuid,
                                                               const std::string& teamId) {
    const auto [name, email] = AccountStatus::profileNameAndEmail();
    if (name.empty() && email.empty())
        return nullptr;
    const auto identity = StandardTemplates::instance().findTemplate("identity.default");
    if (!identity)
        return nullptr;
    return Item::createIdentityItem(name, email, vaultUuid, teamId, copyTemplate(*identity));
}

nlohmann::json ItemProcessor::createItem(const nlohmann::json& data) {
    auto vault = commandVault(data);
    if (!vault)
        return makeErrorResponse(kNoVault, 0);
    const std::string templateUuid = data.value("uuid", std::string());
    if (templateUuid.empty())
        return makeErrorResponse("Template UUID not found or is not a string.", 0);
    const bool loginSite = StringUtils::startsWith(templateUuid, "login.");
    std::shared_ptr<Template> found =
        StandardTemplates::instance().findTemplate(loginSite ? std::string("login.default") : templateUuid);
    if (!found && vault->templatesManager())
        found = vault->templatesManager()->getCustomTemplateForUUID(templateUuid);
    if (!found)
        return makeErrorResponse("Template not found for the given UUID.", 0);

    auto item =
        Item::createFromTemplate(copyTemplate(*found), generateUuid(), vault->getUuid(), vault->getTeamId());
    if (loginSite) {
        std::string title = templateUuid.substr(6);
        nlohmann::json info = StandardTemplates::instance().findLoginTemplate(title);
        const std::string packageName = data.value("android_package_name", std::string());
        const std::string packageKey = data.value("android_package_key", std::string());
        if (!packageName.empty() && !packageKey.empty()) {
            // Without an association checker the app names no website.
            const auto domains = ItemCommandServices::domainsForPackage(packageName, packageKey);
            if (info.is_null() && domains && !domains->empty()) {
                info = {{"urls", {{"url", "https://" + domains->front()}}}};
                const std::string icon = IconManager::getFaviconFilePath(domains->front());
                if (!icon.empty())
                    info["icon"] = icon;
                title.clear();
            }
        }
        if (!info.is_null()) {
            item->setTitle(title);
            item->setIcon(IconData(1, info.value("icon", std::string())));
            const auto now = nowSeconds();
            if (info.contains("urls"))
                for (const auto& url : info["urls"])
                    item->setFieldValueByType("url", url.get<std::string>(),
                                              StandardTemplates::instance().defaultWebsiteLabel(), now);
        } else {
            item->setTitle("");
        }
    }
    return {{"item", ItemParser::writeItem(item, writeOptionsFor(data.value("team_id", std::string())))},
            {"success", true}};
}

nlohmann::json ItemProcessor::checkItemUpdate(const nlohmann::json& data) {
    auto vault = commandVault(data);
    if (!vault)
        return makeErrorResponse(kNoVault, 0);
    const nlohmann::json& itemJson = data.at("item");
    const nlohmann::json uuid = itemJson.value("uuid", nlohmann::json());
    if (!uuid.is_string())
        return makeErrorResponse("ITEM UUID NOT FOUND IN DATA.", 0);
    auto stored = vault->itemManager()->getItemForUuid(uuid.get<std::string>());
    const nlohmann::json passkeys = passkeysOfItemJson(vault, uuid.get<std::string>());
    if (!stored)
        return {{"changed", false}};
    std::string message;
    bool changed = false;
    ItemParser::parseItemJSONForUpdate(std::move(stored), itemJson, message, changed, true);
    const nlohmann::json fields = itemJson.value("passkey_fields", nlohmann::json::array());
    for (std::size_t i = 0; i < passkeys.size(); ++i) {
        if (passkeys.size() != fields.size()) {
            changed = true;
            break;
        }
        if (fields[i].value("label", std::string()) != passkeys[i].value("label", std::string()))
            changed = true;
    }
    return {{"changed", changed}};
}

nlohmann::json ItemProcessor::passkeysOfItemJson(const std::shared_ptr<Vault>& vault,
                                                 const std::string& uuid) {
    if (!ItemCommandServices::hooks().passkeysOfItem)
        return nlohmann::json::array();
    nlohmann::json list = ItemCommandServices::hooks().passkeysOfItem(*vault, uuid);
    return list.is_array() ? list : nlohmann::json::array();
}

nlohmann::json ItemProcessor::updateItem(const nlohmann::json& data) {
    auto vault = commandVault(data);
    if (!vault)
        return makeErrorResponse(kNoVault, 0);
    ItemVaultWrites::requireWritable(vault);
    const nlohmann::json& itemJson = data.at("item");
    const nlohmann::json uuidValue = itemJson.value("uuid", nlohmann::json());
    if (!uuidValue.is_string())
        return makeErrorResponse("ITEM UUID NOT FOUND IN DATA.", 0);
    const std::string uuid = uuidValue.get<std::string>();
    // An absent "passkey_fields" leaves the passkeys as they are.
    const bool passkeysSent = itemJson.contains("passkey_fields") && !itemJson["passkey_fields"].is_null();
    const nlohmann::json passkeyFields = itemJson.value("passkey_fields", nlohmann::json::array());
    checkPasskeyFields(passkeyFields);
    const auto tagPaths = tagPathsOf(data);
    const nlohmann::json formData = data.value("form_data", nlohmann::json());
    auto stored = vault->itemManager()->getItemForUuid(uuid);
    if (!stored)
        return makeErrorResponse("Unknown error or data malformed.", 0);
    const bool hadTotp = stored->hasTotp();

    std::string message;
    bool changed = false;
    auto item = ItemParser::parseItemJSONForUpdate(std::move(stored), itemJson, message, changed, false);
    if (item)
        updateNonCompliance(vault, data.value("team_id", std::string()), *item);
    bool ok = true;
    if (changed) {
        if (!item)
            return makeErrorResponse("Error while updating the item: " + message, 0);
        FaviconController& favicons = FaviconController::instance();
        if (favicons.applyFavIconToItem(*item))
            item->meta_updated_at = nowSeconds();
        item->updateSubtitle();
        ok = ItemVaultWrites::updateItem(vault, item);
        favicons.updateFavUrlAndNotify(static_cast<std::int32_t>(FavIconRefreshReason::ItemUpdated),
                                       item->icon.fav);
    }
    if (!item) // nothing changed, yet the parser dropped the item: keep what is stored
        item = vault->itemManager()->getItemForUuid(uuid);

    bool passkeysChanged = false;
    const auto& hooks = ItemCommandServices::hooks();
    if (ok && passkeysSent && item) {
        for (const auto& passkey : passkeysOfItemJson(vault, uuid)) {
            const std::string passkeyUuid = passkey.value("uuid", std::string());
            const nlohmann::json* entry = nullptr;
            for (const auto& candidate : passkeyFields)
                if (candidate.at("uuid").get<std::string>() == passkeyUuid) {
                    entry = &candidate;
                    break;
                }
            if (!entry) {
                // The passkey owner drops it from its cache too.
                if (hooks.deletePasskey)
                    hooks.deletePasskey(*vault, passkeyUuid);
                passkeysChanged = true;
                continue;
            }
            std::string storedLabel = passkey.value("label", std::string());
            if (storedLabel == "Passkey")
                storedLabel = PlatformUtils::translate(storedLabel);
            const std::string label = entry->at("label").get<std::string>();
            if (storedLabel != label) {
                if (hooks.relabelPasskey)
                    hooks.relabelPasskey(*vault, passkeyUuid, label);
                vault->itemManager()->updateItemFieldsModifiedForUuid(uuid, nowSeconds());
                passkeysChanged = true;
            }
        }
        if (passkeysChanged) {
            item->field_updated_at = nowSeconds();
            ItemVaultWrites::updateItem(vault, item);
            vault->setDirty(0x100000, true);
        }
    }
    if (!formData.is_null())
        ok = ok && vault->itemManager()->updateFormDataForItem(formData.dump(), uuid);

    nlohmann::json reply = {{"success", ok}};
    if (ok) {
        // An absent "tags" leaves the item's tags as they are.
        if (tagPaths) {
            const auto oldTags = sortedTags(vault, uuid);
            if (vault->folderManager())
                vault->folderManager()->removeItemFromAllFolders(uuid);
            applyTagPaths(vault, uuid, *tagPaths, false);
            const auto newTags = sortedTags(vault, uuid);
            if (oldTags != newTags) {
                notifyFolders(vault);
                postItemFolderChangedNotification(uuid, vault, newTags);
                if (!changed)
                    ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
                vault->setDirty(24, true);
            }
        }
        if (changed || passkeysChanged) {
            vault->setDirty(6, true);
            postItemActionNotification(item, vault, "itemchanged");
            ItemCommandServices::logItemEvent("updated", vault->getTeamId(),
                                              {{"vault_uuid", vault->getUuid()},
                                               {"item_uuid", uuid},
                                               {"component", data.value("component", std::string("app"))}});
        }
    } else {
        addErrorText(reply, vault);
    }

    if (vault->isPrimaryKind() && item) {
        std::vector<std::string> samples;
        if (vault->vaultSettings())
            samples = vault->vaultSettings()->getSampleItemUUIDs();
        std::sort(samples.begin(), samples.end());
        auto countOutsideSamples = [&](const std::vector<std::string>& uuids) {
            std::int64_t count = 0;
            for (const auto& candidate : uuids)
                count += std::binary_search(samples.begin(), samples.end(), candidate) ? 0 : 1;
            return count;
        };
        if (passkeysChanged)
            ItemCommandServices::logAnalyticsValue("passkeys_count",
                                                   vault->itemManager()->countPasskeyItems(false));
        if (item->hasTotp() != hadTotp)
            ItemCommandServices::logAnalyticsValue(
                "totp_count", countOutsideSamples(vault->itemManager()->getTotpItemUUIDs()));
    }
    return reply;
}

nlohmann::json ItemProcessor::updateItemFieldsOnly(const nlohmann::json& data) {
    auto vault = commandVault(data);
    if (!vault)
        return makeErrorResponse(kNoVault, 0);
    ItemVaultWrites::requireWritable(vault);
    const bool deferred = data.value("deferred_update", false);
    const nlohmann::json& itemJson = data.at("item");
    const nlohmann::json formData = data.value("form_data", nlohmann::json());
    const nlohmann::json uuidValue = itemJson.value("uuid", nlohmann::json());
    if (!uuidValue.is_string())
        return makeErrorResponse("ITEM UUID NOT FOUND IN DATA.", 0);
    const std::string uuid = uuidValue.get<std::string>();
    const auto tagPaths = tagPathsOf(data);
    auto stored = vault->itemManager()->getItemForUuid(uuid);
    if (!stored)
        return makeErrorResponse("Unknown error or data malformed.", 0);
    std::string message;
    bool changed = false;
    auto item =
        ItemParser::parseFieldValuesForUpdate(std::move(stored), itemJson, message, changed, deferred);
    bool ok = true;
    if (changed) {
        if (!item)
            return makeErrorResponse("Error while updating the item: " + message, 0);
        ok = ItemVaultWrites::updateItem(vault, item);
    }
    if (!formData.is_null())
        ok = ok && vault->itemManager()->updateFormDataForItem(formData.dump(), uuid);
    nlohmann::json reply = {{"success", ok}};
    if (ok) {
        if (tagPaths) {
            if (vault->folderManager())
                vault->folderManager()->removeItemFromAllFolders(uuid);
            applyTagPaths(vault, uuid, *tagPaths, false);
            notifyFolders(vault);
        }
        vault->setDirty(6, true);
        ItemCommandServices::logItemEvent("updated", vault->getTeamId(),
                                          {{"vault_uuid", vault->getUuid()}, {"item_uuid", uuid}});
    } else {
        addErrorText(reply, vault);
    }
    return reply;
}

} // namespace Ovelin
