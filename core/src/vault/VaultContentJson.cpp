#include "vault/VaultContentJson.h"

#include "commands/TeamManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/Base64.h"
#include "security/SecureMemory.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/Category.h"
#include "vault/Folder.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/StandardTemplates.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"

#include <unordered_set>

namespace Ovelin {

namespace {

// Counts are written as unsigned JSON integers.
nlohmann::json count(std::int64_t value) {
    return static_cast<std::uint64_t>(value < 0 ? 0 : value);
}

std::string categoryName(const std::string& category, Vault& vault) {
    if (auto standard = StandardTemplates::instance().findCategory(category))
        return standard->title;
    if (TemplatesManager* templates = vault.templatesManager())
        if (auto custom = templates->getCustomCategoryForUUID(category))
            return custom->title;
    return "Uncategorized";
}

bool usesCustomIcon(const ItemMeta& item) {
    return item.icon.type == 2 && !item.icon.uuid.empty();
}

} // namespace

nlohmann::json VaultContentJson::getFieldJSON(const ItemField& field, const std::string& templateId) {
    nlohmann::json out = nlohmann::json::object();
    out["uid"] = field.item_field_uid;
    out["label"] = field.label.empty()
                       ? StandardTemplates::instance().fieldLabel(templateId, field.item_field_uid)
                       : field.label;
    out["value"] = field.value ? std::string(field.value->c_str()) : std::string();
    out["type"] = field.type;
    out["sensitive"] = field.sensitive;
    out["updated_at"] = count(field.updated_at);
    out["value_updated_at"] = count(field.value_updated_at);
    out["order"] = field.orde;
    out["deleted"] = field.deleted;
    if (field.expiry != 0)
        out["expiry"] = count(field.expiry);
    if (field.historical == 0)
        out["historical"] = 0;
    nlohmann::json history = field.historyToJSON(false);
    if (history.is_array() && !history.empty())
        out["history"] = std::move(history);
    return out;
}

nlohmann::json VaultContentJson::getItemMetaJSON(const ItemMeta& item) {
    nlohmann::json out = nlohmann::json::object();
    out["title"] = item.title;
    out["uuid"] = item.uuid;
    out["template_type"] = item.template_;
    out["category"] = item.category;
    out["subtitle"] = item.subtitle;
    out["favorite"] = item.favorite;
    out["updated_at"] = count(item.meta_updated_at);
    out["createdAt"] = count(item.created_at);
    out["icon"] = IconData::toJson(item.icon);
    out["auto_submit"] = item.auto_submit;
    out["trashed"] = item.trashed;
    return out;
}

nlohmann::json VaultContentJson::getAttachmentJSON(const Attachment& attachment, Vault& vault) {
    nlohmann::json out = nlohmann::json::object();
    out["name"] = attachment.name;
    out["kind"] = attachment.mime;
    out["updated"] = count(attachment.updated_at);
    out["order"] = attachment.orde;
    out["uuid"] = attachment.uuid;
    AttachmentManager* attachments = vault.attachmentManager();
    if (attachments == nullptr)
        return out;
    // The bytes are wiped when the array goes out of scope.
    std::unique_ptr<SecureMemory::ByteArray> data =
        attachment.internal != 0 ? attachments->getInternalDataForAttachment(attachment.uuid)
                                 : attachments->getExternalDataForAttachment(attachment.uuid);
    if (data)
        out["data"] =
            Base64::encode(data->data, data->length > 0 ? static_cast<std::size_t>(data->length) : 0);
    return out;
}

nlohmann::json VaultContentJson::getCustomIconJSON(Vault& vault, const std::string& iconUuid) {
    IconManager* icons = vault.iconManager();
    if (icons == nullptr)
        return nlohmann::json::object();
    std::unique_ptr<SecureMemory::ByteArray> data = icons->getIconDataForUUID(iconUuid);
    if (!data || data->length <= 0)
        return nlohmann::json::object();
    return {{"data", SecureMemory::ByteArray::toHex(data.get())}, {"uuid", iconUuid}};
}

nlohmann::json VaultContentJson::getFolderJSON(const Folder& folder) {
    return {{"title", folder.title},
            {"parent_uuid", folder.parent_uuid},
            {"icon", folder.icon},
            {"updated_at", folder.updated_at},
            {"uuid", folder.uuid}};
}

nlohmann::json VaultContentJson::getItemJSON(const Item& item, Vault& vault, bool onlyItems) {
    nlohmann::json out = getItemMetaJSON(item);
    out["note"] = item.note ? std::string(item.note->c_str()) : std::string();
    out["category_name"] = categoryName(item.category, vault);
    if (!item.fields.empty()) {
        nlohmann::json fields = nlohmann::json::array();
        for (const auto& field : item.fields)
            if (field)
                fields.push_back(getFieldJSON(*field, item.template_));
        out["fields"] = std::move(fields);
    }
    out["field_updated_at"] = count(item.field_updated_at);
    if (onlyItems)
        return out;
    if (FolderManager* folders = vault.folderManager()) {
        const std::vector<std::string> uuids = folders->getFolderUUidsOfItem(item.uuid);
        if (!uuids.empty())
            out["folders"] = uuids;
    }
    if (AttachmentManager* attachments = vault.attachmentManager()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& attachment : attachments->getAttachmentsForItem(item.uuid))
            list.push_back(getAttachmentJSON(*attachment, vault));
        if (!list.empty())
            out["attachments"] = std::move(list);
    }
    return out;
}

std::pair<nlohmann::json, nlohmann::json>
VaultContentJson::getItemsJSON(const std::vector<std::unique_ptr<ItemMeta>>& records, Vault& vault,
                               bool onlyItems, int archived) {
    nlohmann::json icons = nlohmann::json::array();
    nlohmann::json items = nlohmann::json::array();
    ItemManager* store = vault.itemManager();
    if (store == nullptr)
        return {icons, items};
    for (const auto& record : records) {
        if (!record)
            continue;
        std::unique_ptr<Item> item = store->getItemForUuid(record->uuid);
        if (!item)
            continue;
        nlohmann::json object = getItemJSON(*item, vault, onlyItems);
        object["archived"] = archived;
        items.push_back(std::move(object));
        // Once per item that uses it, also when the image is missing ({}).
        if (!onlyItems && usesCustomIcon(*item))
            icons.push_back(getCustomIconJSON(vault, item->icon.uuid));
    }
    return {icons, items};
}

nlohmann::json VaultContentJson::getVaultExportJSON(const std::shared_ptr<Vault>& vault,
                                                    const nlohmann::json& data) {
    if (!vault || !vault->isOpen() || vault->itemManager() == nullptr)
        return nlohmann::json();
    const bool onlyItems = data.value("import_export_data_only_items", false);
    const bool withTrashed = data.value("import_export_data_include_trashed", false);
    const bool withArchived = data.value("import_export_data_include_archived", false);
    ItemManager& store = *vault->itemManager();

    nlohmann::json icons = nlohmann::json::array();
    nlohmann::json items = nlohmann::json::array();
    auto append = [&](const std::vector<std::unique_ptr<ItemMeta>>& records, int archived) {
        auto [someIcons, someItems] = getItemsJSON(records, *vault, onlyItems, archived);
        for (auto& icon : someIcons)
            icons.push_back(std::move(icon));
        for (auto& item : someItems)
            items.push_back(std::move(item));
    };
    append(store.getAllActiveItemMetas(), 0);
    if (withTrashed)
        append(store.getActiveItemMetasForUuids(store.getTrashedItemUUIDs(), false), 0);
    if (withArchived)
        append(store.getActiveItemMetasForUuids(store.getArchivedItemUUIDs(), false), 1);

    nlohmann::json folders = nlohmann::json::array();
    if (FolderManager* folderStore = vault->folderManager())
        for (const auto& folder : folderStore->getAllFolders())
            folders.push_back(getFolderJSON(*folder));

    nlohmann::json document = nlohmann::json::object();
    if (!items.empty())
        document["items"] = std::move(items);
    if (!folders.empty())
        document["folders"] = std::move(folders);
    if (!onlyItems && !icons.empty())
        document["custom_icons"] = std::move(icons);
    return document;
}

nlohmann::json VaultContentJson::getSelectedItemsExportJSON(const nlohmann::json& data) {
    const nlohmann::json selected = data.value("import_export_data_selected", nlohmann::json::object());
    const bool onlyItems = data.value("import_export_data_only_items", false);
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json icons = nlohmann::json::array();
    for (const auto& element : selected) {
        const std::string uuid = element.value("uuid", std::string());
        const std::string vaultUuid = element.value("vault_uuid", std::string());
        const std::string teamId = element.value("team_id", std::string());
        std::shared_ptr<Vault> vault = TeamManager::instance().getVault(vaultUuid, teamId);
        if (!vault || vault->itemManager() == nullptr)
            continue;
        std::unique_ptr<Item> item = vault->itemManager()->getItemForUuid(uuid);
        if (!item)
            continue;
        items.push_back(getItemJSON(*item, *vault, onlyItems));
        if (!onlyItems && usesCustomIcon(*item)) {
            nlohmann::json icon = getCustomIconJSON(*vault, item->icon.uuid);
            if (!icon.empty())
                icons.push_back(std::move(icon));
        }
    }
    nlohmann::json inner = nlohmann::json::object();
    if (!items.empty())
        inner["items"] = std::move(items);
    if (!onlyItems && !icons.empty())
        inner["custom_icons"] = std::move(icons);
    return {{"data", std::move(inner)}, {"success", true}};
}

void VaultContentJson::addFieldHistoryFromJSON(const nlohmann::json& history, ItemField& field) {
    if (history.is_null() || history.empty())
        return;
    for (const auto& entry : history) {
        if (!entry.is_object())
            continue;
        auto value = entry.find("value");
        auto updated = entry.find("updated_at");
        if (value == entry.end() || updated == entry.end() || !value->is_string() || !updated->is_number())
            continue;
        std::uint64_t time = 0;
        if (updated->is_number_float())
            time = static_cast<std::uint64_t>(updated->get<double>());
        else if (updated->is_number_unsigned())
            time = updated->get<std::uint64_t>();
        else
            time = static_cast<std::uint64_t>(updated->get<std::int64_t>());
        field.addHistoryEntry(
            std::make_unique<FieldHistoryEntry>(value->get<std::string>(), static_cast<std::int64_t>(time)));
    }
}

std::vector<std::string>
VaultContentJson::getFolderTitleChain(const std::string& folderUuid,
                                      const std::map<std::string, std::unique_ptr<Folder>>& folders) {
    std::vector<std::string> titles;
    std::unordered_set<std::string> visited;
    std::string current = folderUuid;
    // Imported parent links can loop; the walk ends before a folder repeats.
    while (visited.insert(current).second) {
        auto found = folders.find(current);
        if (found == folders.end() || !found->second)
            break;
        titles.push_back(found->second->title);
        current = found->second->parent_uuid;
    }
    return titles;
}

std::unique_ptr<Folder> VaultContentJson::findFolderWithTitleChain(Vault& vault, const std::string& title,
                                                                   const std::vector<std::string>& chain) {
    FolderManager* folders = vault.folderManager();
    if (folders == nullptr)
        return nullptr;
    for (const auto& candidate : folders->getFoldersForName(title))
        if (folders->getHierarchyForFolder(candidate->uuid) == chain)
            return folders->getFolder(candidate->uuid);
    return nullptr;
}

} // namespace Ovelin
