#include "vault/legacy/Keychain2Vault.h"

#include "favicon/FaviconController.h"
#include "items/Item.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"
#include "vault/AttachmentManager.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/PasswordGenerator.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/legacy/Keychain.h"

#include <algorithm>

namespace Ovelin {

namespace {

std::unique_ptr<Template> cloneTemplate(const Template& source) {
    auto copy = std::make_unique<Template>(source.uuid, source.title, source.icon, source.category_uuid,
                                           source.updated_at, source.deleted);
    for (const auto& field : source.fields)
        copy->addField(std::make_unique<TemplateField>(*field));
    return copy;
}

std::unique_ptr<Template> findTemplate(const std::string& uuid) {
    auto found = StandardTemplates::instance().findTemplate(uuid);
    return found ? cloneTemplate(*found) : nullptr;
}

bool contains(const std::vector<std::int32_t>& list, std::int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void addHistory(ItemField& field, const KeychainField& source) {
    for (const KeychainFieldHistory& entry : source.history)
        field.addHistoryEntry(std::make_unique<FieldHistoryEntry>(entry.value, entry.updateTime));
}

void appendCardFields(Item& item, const KeychainCard& card, std::int32_t firstOrder) {
    std::int32_t order = firstOrder;
    for (const KeychainField& source : card.fields) {
        auto field = std::make_unique<ItemField>(card.uuid, source.uid, source.label, source.type,
                                                 SecureMemory::makeSecureString(source.value.c_str()),
                                                 source.deleted ? 1 : 0, source.sensitive ? 1 : 0, 1,
                                                 source.updateTime, source.updateTime, order++,
                                                 contains(card.watchFieldUids, source.uid) ? 1 : 0, 0, 0);
        addHistory(*field, source);
        item.fields.push_back(std::move(field));
    }
}

void setIcon(Item& item, const KeychainCard& card) {
    IconData icon(1, IconManager::iconForLegacyId(card.iconId));
    const std::string url = item.getFieldValueOfType("url").c_str();
    if (!url.empty())
        icon.fav = UrlUtils::getHostOrDomain(url, true);
    item.setIcon(icon);
}

void setCommonMembers(Item& item, const KeychainCard& card) {
    item.category = card.category;
    item.title = card.name;
    item.setNote(SecureMemory::makeSecureString(card.note.c_str()));
    item.deleted = 0;
    item.trashed = card.trashed ? 1 : 0;
    item.meta_updated_at = card.updateTime;
    item.field_updated_at = card.updateTime;
    item.created_at = card.createdTime;
    item.subtitle = card.subtitle;
    item.auto_submit = card.autoSubmit ? 1 : 0;
}

} // namespace

std::unique_ptr<Item> convertKeychainLoginCard(KeychainCard& card, const std::string& vaultUuid,
                                               const std::string& teamId) {
    auto templ = findTemplate("login.default");
    if (!templ)
        return nullptr;
    auto item = Item::createFromTemplate(templ, card.uuid, vaultUuid, teamId);
    item->clearFieldLabels();
    setCommonMembers(*item, card);
    for (auto& field : item->fields) {
        for (std::size_t i = card.fields.size(); i-- > 0;) {
            const KeychainField& source = card.fields[i];
            if (source.type != field->type || source.uid >= 5000)
                continue;
            field->label = source.label;
            field->setValue(SecureMemory::makeSecureString(source.value.c_str()));
            field->deleted = source.deleted ? 1 : 0;
            field->sensitive = source.sensitive ? 1 : 0;
            field->updated_at = source.updateTime;
            field->value_updated_at = source.updateTime;
            addHistory(*field, source);
            card.removeFieldByUid(source.uid);
        }
    }
    appendCardFields(*item, card, item->maxFieldOrder());
    setIcon(*item, card);
    return item;
}

std::unique_ptr<Item> convertKeychainCard(KeychainCard& card, int version, const std::string& vaultUuid,
                                          const std::string& teamId) {
    if (version < 5)
        card.removeSeparatorFields();
    if (card.category == "import")
        card.category = "uncategorized";
    std::string type = card.templateType;
    if (version < 5) {
        if (StringUtils::startsWith(type, "cards."))
            type = "misc" + type.substr(type.find('.'));
        if (StringUtils::startsWith(type, "creditcard") && !StringUtils::endsWith(type, "imported"))
            type = "creditcard.default";
        if (StringUtils::startsWith(type, "login") && !StringUtils::endsWith(type, "imported")) {
            card.templateType = "login.default";
            if (version == 2 || version == 3)
                card.clearFieldLabels();
            card.makeSubtitleFromFields();
            return convertKeychainLoginCard(card, vaultUuid, teamId);
        }
        card.templateType = type;
        card.makeSubtitleFromFields();
    }
    const std::vector<std::int32_t> watch = card.watchFieldUids;
    auto templ = findTemplate(card.templateType);
    if (templ) {
        if (version == 2 || version == 3)
            card.clearFieldLabels();
        auto item = Item::createFromTemplate(templ, card.uuid, vaultUuid, teamId);
        item->clearFieldLabels();
        setCommonMembers(*item, card);
        for (auto& field : item->fields) {
            KeychainField* source = card.findFieldByUid(field->item_field_uid);
            if (source == nullptr) {
                field->updated_at = card.updateTime;
                continue;
            }
            field->label = source->label;
            field->setValue(SecureMemory::makeSecureString(source->value.c_str()));
            field->deleted = source->deleted ? 1 : 0;
            field->type = source->type;
            field->sensitive = source->sensitive ? 1 : 0;
            field->updated_at = source->updateTime;
            field->value_updated_at = source->updateTime;
            field->wearable = contains(watch, source->uid) ? 1 : 0;
            addHistory(*field, *source);
            card.removeFieldByUid(source->uid);
        }
        appendCardFields(*item, card, item->maxFieldOrder());
        setIcon(*item, card);
        return item;
    }
    auto item = std::make_unique<Item>(
        card.uuid, vaultUuid, teamId, card.updateTime, card.updateTime, card.updateTime, card.name,
        card.subtitle, SecureMemory::makeSecureString(card.note.c_str()),
        IconData(1, IconManager::iconForLegacyId(card.iconId)), 0, card.trashed ? 1 : 0, 0,
        card.deleted ? 1 : 0, card.autoSubmit ? 1 : 0, card.category, card.templateType, 0, 0, 0);
    appendCardFields(*item, card, 1);
    setIcon(*item, card);
    return item;
}

void convertKeychainFolder(const Folder& folder, Keychain& reader, Vault& vault,
                           std::unordered_set<std::string>& visited) {
    if (!visited.insert(folder.uuid).second)
        return;
    FolderManager* folders = vault.folderManager();
    if (folders == nullptr)
        return;
    folders->addFolder(folder);
    for (const std::string& card : reader.getCardUuidsInFolder(folder.uuid))
        folders->addItemToFolder(card, folder.uuid, FolderManager::kNow);
    for (const auto& child : reader.getFoldersForParent(folder.uuid))
        convertKeychainFolder(*child, reader, vault, visited);
}

void Keychain2Vault(Keychain& reader, const std::shared_ptr<Vault>& vault) {
    const int version = reader.getVersion();
    if (version < 1 || version > 5 || !vault)
        return;
    const std::vector<std::string> favorites =
        version >= 3 ? reader.getFavoriteCardUuids() : std::vector<std::string>();
    const std::vector<std::string> watched =
        version == 5 ? reader.getCardUuidsInFolder("watch-folder-uuid") : std::vector<std::string>();
    auto has = [](const std::vector<std::string>& list, const std::string& uuid) {
        return std::find(list.begin(), list.end(), uuid) != list.end();
    };
    std::vector<std::unique_ptr<Item>> items;
    for (const std::string& uuid : reader.getCardUuids()) {
        auto card = reader.getCardData(uuid);
        if (!card || card->deleted || card->trashed)
            continue;
        auto item = convertKeychainCard(*card, version, vault->getUuid(), vault->getTeamId());
        if (!item) {
            vaultDebug("Keychain2Vault", "item can not be read from keychain or may be any other issue.");
            continue;
        }
        if (has(favorites, card->uuid))
            item->favorite = 1;
        if (has(watched, card->uuid))
            item->wearable = 1;
        FaviconController::instance().applyFavIconToItem(*item);
        items.push_back(std::move(item));
    }
    vault->addItems(items);
    if (version >= 3) {
        std::unordered_set<std::string> visited;
        for (const auto& folder : reader.getFoldersForParent(""))
            convertKeychainFolder(*folder, reader, *vault, visited);
    }
    if (version == 5) {
        if (AttachmentManager* attachments = vault->attachmentManager()) {
            for (auto& source : reader.getAttachments()) {
                auto attachment = std::make_unique<Attachment>(
                    source->uuid, source->cardUuid, source->fileName, source->size, source->kind,
                    source->time, source->time, 0, source->order, -1);
                attachments->addAttachment(attachment, source->data);
            }
        }
        if (PasswordGenerator* history = vault->passwordGenerator())
            for (auto& entry : reader.getPasswordHistory())
                history->addPasswordHistory(entry);
    }
}

std::unique_ptr<Item> convertSharedCardJSON(const SecureMemory::ByteArray& payload,
                                            const std::string& vaultUuid, const std::string& teamId) {
    KeychainCard card;
    if (!card.readCardJSON(&payload))
        return nullptr;
    return convertKeychainCard(card, 5, vaultUuid, teamId);
}

} // namespace Ovelin
