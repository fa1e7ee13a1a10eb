#include "commands/items/ItemProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemVaultWrites.h"
#include "foundation/CommandException.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/AttachmentManager.h"
#include "vault/Category.h"
#include "vault/FolderManager.h"
#include "vault/StandardTemplates.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace Ovelin {

namespace {

using GroupKey = std::pair<std::string, std::string>; // vault uuid, team id
using Groups = std::map<GroupKey, std::vector<std::string>>;

// The outcome of one vault's group.
struct GroupResult {
    bool ran = true;
    bool ok = false;
    std::string error;
    std::string notification;
    std::string event;
};

bool isStandardCategory(const std::string& uuid) {
    for (const auto& category : StandardTemplates::instance().categories())
        if (category && category->uuid == uuid)
            return true;
    return false;
}

std::string lastErrorOf(Vault& vault) {
    return vault.itemManager() ? vault.itemManager()->getLastError() : std::string();
}

void refillAudit(const std::shared_ptr<Vault>& vault, const std::vector<std::string>& uuids) {
    if (!ItemCommandServices::hooks().refillIdentical)
        return;
    if (auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId()))
        ItemCommandServices::hooks().refillIdentical(*primary, *vault, uuids);
}

// Trash, archive and their restores: one statement for the whole group.
GroupResult setFlag(const std::shared_ptr<Vault>& vault, const std::vector<std::string>& uuids,
                    const char* column, int value, const char* notification, const char* event) {
    GroupResult result;
    result.ok = vault->itemManager()->setItemAttribute(uuids, column, value);
    if (!result.ok) {
        result.error = lastErrorOf(*vault);
        return result;
    }
    const auto& hooks = ItemCommandServices::hooks();
    if (value == 1) {
        // Trashed and archived passwords no longer count as duplicates.
        if (hooks.removeFromIdentical)
            if (auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId()))
                hooks.removeFromIdentical(*primary, vault->getUuid(), uuids);
        vault->setDirty(2, true);
        if (hooks.removeFromCache)
            hooks.removeFromCache(*vault, uuids);
    } else {
        refillAudit(vault, uuids);
        // The items come back into the lookup cache of the vault they live in.
        if (hooks.updateCache)
            hooks.updateCache(*vault, uuids);
        vault->setDirty(2, true);
    }
    result.notification = notification;
    result.event = event;
    return result;
}

std::vector<std::string> onlyTrashed(Vault& vault, const std::vector<std::string>& uuids) {
    auto trashed = vault.itemManager()->getTrashedItemUUIDs();
    std::sort(trashed.begin(), trashed.end());
    std::vector<std::string> kept;
    for (const auto& uuid : uuids)
        if (std::binary_search(trashed.begin(), trashed.end(), uuid))
            kept.push_back(uuid);
    return kept;
}

GroupResult deleteFromTrash(const std::shared_ptr<Vault>& vault, const std::vector<std::string>& requested,
                            std::size_t& leftAlone) {
    GroupResult result;
    const auto& hooks = ItemCommandServices::hooks();
    // Only items that are in the trash are deleted for good.
    const auto uuids = onlyTrashed(*vault, requested);
    leftAlone += requested.size() - uuids.size();
    if (uuids.empty()) {
        result.ok = requested.empty();
        if (!result.ok)
            result.error = "None of the items is in the trash.";
        return result;
    }
    if (hooks.removeFromCache)
        hooks.removeFromCache(*vault, uuids);
    const bool deleted = vault->itemManager()->deleteItemsWithUUID(uuids);
    if (deleted) {
        if (vault->attachmentManager())
            vault->attachmentManager()->deleteAllAttachmentsOfItemUUIDs(uuids);
        if (hooks.deletePasskeysOfItems)
            hooks.deletePasskeysOfItems(*vault, uuids);
    }
    vault->setDirty(0x100000, true);
    if (deleted) {
        vault->setDirty(6, true);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& uuid : uuids)
            list.push_back(
                {{"uuid", uuid}, {"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}});
        NotificationManager::instance().notify("item_deleted", "item",
                                               nlohmann::json{{"item_meta_list", list}}.dump(),
                                               vault->getUuid(), vault->getTeamId());
        result.event = "item_trash_deleted";
        ItemCommandServices::logItemsCount();
    } else {
        result.error = lastErrorOf(*vault);
    }
    result.ok = deleted;
    return result;
}

GroupResult setAuditExclusion(const std::shared_ptr<Vault>& vault, const std::vector<std::string>& uuids,
                              int excluded) {
    GroupResult result;
    auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId());
    bool stored = true;
    for (const auto& uuid : uuids) {
        auto item = vault->itemManager()->getItemForUuid(uuid);
        if (!item)
            continue;
        for (const auto& field : item->fields)
            if (field && field->isPasswordType() && !field->deleted && field->excluded != excluded)
                stored =
                    vault->itemManager()->setFieldExcluded(uuid, field->item_field_uid, excluded) && stored;
    }
    // The team's identical-password entries are rewritten from the fields as
    // they now are: excluded passwords match nothing.
    bool audited = false;
    if (primary && ItemCommandServices::hooks().refillIdentical)
        audited = ItemCommandServices::hooks().refillIdentical(*primary, *vault, uuids);
    else if (primary)
        audited = true;
    result.ok = stored && audited;
    if (!primary)
        result.error = "Primary vault not found for the vault's team.";
    else if (!result.ok)
        result.error = lastErrorOf(*vault);
    if (result.ok) {
        vault->setDirty(6, true);
        result.notification = excluded ? "items_exclude_audit" : "items_include_audit";
    }
    return result;
}

} // namespace

nlohmann::json ItemProcessor::processBulkItemAction(const std::string& action, const nlohmann::json& data) {
    const nlohmann::json list = data.value("item_meta_list", nlohmann::json());
    if (list.is_null())
        return makeErrorResponse("Item UUID list not found in data.", 0);
    if (!list.is_array())
        return makeErrorResponse("Unknown error or data malformed.", 0);

    Groups groups;
    for (const auto& element : list) {
        if (!element.is_object())
            (void)element.at("uuid"); // the JSON library's type error
        const GroupKey key{element.value("vault_uuid", std::string()),
                           element.value("team_id", std::string())};
        groups[key].push_back(element.value("uuid", std::string()));
    }

    // Every vault is looked up and checked before anything is written, so a
    // refused command changes nothing.
    std::vector<std::shared_ptr<Vault>> vaults;
    for (const auto& [key, uuids] : groups) {
        auto vault = TeamManager::instance().getVault(key.first, key.second);
        if (vault && vault->isOpen())
            ItemVaultWrites::requireWritable(vault);
        vaults.push_back(vault && vault->isOpen() && vault->itemManager() ? vault : nullptr);
    }

    // Values read once, at the first group that has a vault.
    const bool anyVault =
        std::any_of(vaults.begin(), vaults.end(), [](const auto& v) { return v != nullptr; });
    std::int32_t favorite = 0, autosubmit = 0;
    std::vector<std::string> categories, categoryVaults, categoryTeams;
    bool standardCategory = false;
    std::optional<std::vector<std::vector<std::string>>> tagPaths;
    if (anyVault) {
        if (action == "update_fav") {
            const nlohmann::json value = data.value("favorite", nlohmann::json());
            if (value.is_null())
                return makeErrorResponse("Favorite value not found in data.", 0);
            favorite = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : value.get<std::int32_t>();
        } else if (action == "update_autosubmit") {
            const nlohmann::json value = data.value("autosubmit", nlohmann::json());
            if (value.is_null())
                return makeErrorResponse("Autosubmit value not found in data.", 0);
            if (!value.is_number())
                return makeErrorResponse("Unknown error or data malformed.", 0);
            autosubmit = value.get<std::int32_t>();
        } else if (action == "add_tags_item_list") {
            // Every path is read before the first group changes anything.
            const nlohmann::json tags = data.value("tags", nlohmann::json());
            if (tags.is_array())
                tagPaths = tags.get<std::vector<std::vector<std::string>>>();
        } else if (action == "change_item_category") {
            const nlohmann::json uuid = data.value("uuid", nlohmann::json());
            if (!uuid.is_string())
                return makeErrorResponse("Category UUID not found in data.", 0);
            categories = StringUtils::split(uuid.get<std::string>(), ',');
            categoryVaults = StringUtils::split(data.value("vault_uuid", std::string()), ',');
            categoryTeams = StringUtils::split(data.value("team_id", std::string()), ',');
            standardCategory = categories.size() == 1 && isStandardCategory(categories.front());
            if (!standardCategory && (categories.empty() || categories.size() != categoryVaults.size() ||
                                      categories.size() != categoryTeams.size()))
                return makeErrorResponse("Data is not correct for processing change_item_category", 0);
        }
    }

    const bool whileOk = action == "move_trash" || action == "move_archived" ||
                         action == "restore_from_trash" || action == "restore_from_archived" ||
                         action == "update_fav" || action == "include_item_audit" ||
                         action == "delete_from_trash" || action == "add_tags_item_list";
    nlohmann::json reply = nlohmann::json::object();
    nlohmann::json groupReplies = nlohmann::json::array();
    bool ok = true;
    // A failed store stops the "while ok" actions; a missing vault does not.
    bool storeFailed = false;
    std::size_t updated = 0;
    std::size_t leftAlone = 0;
    std::size_t index = 0;
    for (const auto& [key, uuids] : groups) {
        const auto& vault = vaults[index++];
        nlohmann::json groupReply = {{"vault_uuid", key.first}, {"team_id", key.second}};
        GroupResult result;
        if (!vault) {
            result.ok = false;
            result.error = "Vault not found for given UUID.";
        } else if (whileOk && storeFailed) {
            // After a failed group these actions leave the later vaults alone.
            result.ran = false;
            result.error = "Not attempted after an earlier failure.";
        } else if (action == "move_trash") {
            result = setFlag(vault, uuids, "trashed", 1, "trashed", "trashed");
        } else if (action == "move_archived") {
            result = setFlag(vault, uuids, "archived", 1, "archived", "archived");
        } else if (action == "restore_from_trash") {
            result = setFlag(vault, uuids, "trashed", 0, "restore_trash", "restored_trash");
        } else if (action == "restore_from_archived") {
            result = setFlag(vault, uuids, "archived", 0, "restore_archived", "restored_archived");
        } else if (action == "update_fav") {
            result.ok = vault->itemManager()->setItemAttribute(uuids, "favorite", favorite);
            if (result.ok) {
                vault->setDirty(2, true);
                result.notification = favorite ? "fav_added" : "fav_removed";
                result.event = favorite ? "favorite_added" : "favorite_removed";
            } else {
                result.error = lastErrorOf(*vault);
            }
        } else if (action == "update_autosubmit") {
            result.ok = true;
            for (const auto& uuid : uuids) {
                result.ok = vault->itemManager()->setItemAutosubmit(uuid, autosubmit);
                if (!result.ok)
                    break;
            }
            if (!result.ok)
                result.error = lastErrorOf(*vault);
            if (result.ok || result.error.empty())
                vault->setDirty(2, true);
        } else if (action == "change_item_category") {
            std::string target;
            if (standardCategory) {
                target = categories.front();
            } else {
                const auto at = std::find(categoryVaults.begin(), categoryVaults.end(), vault->getUuid());
                if (at != categoryVaults.end()) {
                    target = categories[static_cast<std::size_t>(at - categoryVaults.begin())];
                } else if (auto source =
                               TeamManager::instance().getVault(categoryVaults[0], categoryTeams[0]);
                           source && source->templatesManager() && vault->templatesManager()) {
                    // The custom category comes along into this vault under a new uuid.
                    if (auto category = source->templatesManager()->getCustomCategoryForUUID(categories[0])) {
                        category->uuid = generateUuid();
                        const bool added = vault->templatesManager()->addOrUpdateCategory(category, false);
                        NotificationManager::instance().notify("category_added", "category", "{}",
                                                               vault->getUuid(), vault->getTeamId());
                        if (added)
                            target = category->uuid;
                    }
                }
            }
            result.ok = !target.empty() && vault->itemManager()->setItemCategory(uuids, target);
            if (result.ok) {
                updated += uuids.size();
                vault->setDirty(2, true);
                result.notification = "item_category_changed";
            } else {
                result.error = target.empty() ? "Category not found for the vault." : lastErrorOf(*vault);
            }
        } else if (action == "exclude_item_audit") {
            result = setAuditExclusion(vault, uuids, 1);
        } else if (action == "include_item_audit") {
            result = setAuditExclusion(vault, uuids, 0);
        } else if (action == "delete_from_trash") {
            result = deleteFromTrash(vault, uuids, leftAlone);
        } else if (action == "add_tags_item_list") {
            result.ok = true;
            if (tagPaths && vault->folderManager()) {
                for (const auto& path : *tagPaths) {
                    const std::string tag = vault->folderManager()->getOrCreateTagPath(path);
                    if (result.ok)
                        result.ok = !tag.empty() && vault->folderManager()->addItemsToFolder(uuids, tag);
                }
                vault->setDirty(8, true);
                vault->setDirty(16, true);
                NotificationManager::instance().notify("reload", "folder", "{}", vault->getUuid(),
                                                       key.second);
            }
        }

        if (result.ok && vault && !result.notification.empty())
            postItemsActionNotification(uuids, vault, result.notification);
        if (result.ok && vault && !result.event.empty())
            ItemCommandServices::logItemEvent(
                result.event, vault->getTeamId(),
                {{"vault_uuid", vault->getUuid()}, {"item_uuid", uuids}, {"items_count", uuids.size()}});
        if (!result.ok) {
            ok = false;
            storeFailed = storeFailed || (vault && result.ran);
            if (!result.error.empty())
                reply["error"] = result.error;
        }
        groupReply["success"] = result.ok;
        groupReply["items_count"] = uuids.size();
        if (!result.ran)
            groupReply["attempted"] = false;
        if (!result.error.empty())
            groupReply["error"] = result.error;
        groupReplies.push_back(std::move(groupReply));
    }

    if (action == "change_item_category" && anyVault) {
        reply["total_items"] = list.size();
        reply["updated_items"] = updated;
        reply["skipped_items"] = list.size() - updated;
    }
    if (action == "delete_from_trash" && leftAlone > 0)
        reply["skipped_items"] = leftAlone;
    reply["groups"] = std::move(groupReplies);
    reply["success"] = ok;
    return reply;
}

} // namespace Ovelin
