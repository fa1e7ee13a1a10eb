#include "commands/items/ItemProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemVaultWrites.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "utils/DateUtils.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/Category.h"
#include "vault/FolderManager.h"
#include "vault/IconManager.h"
#include "vault/StandardTemplates.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"

#include <map>

namespace Ovelin {

namespace {

using VaultKey = std::pair<std::string, std::string>;

// A passkey of a source item, to be stored for its copy once the copies are in.
struct PendingPasskey {
    std::shared_ptr<Vault> source;
    std::string passkeyUuid;
    std::string newItemUuid;
};

bool isStandardCategory(const std::string& uuid) {
    for (const auto& category : StandardTemplates::instance().categories())
        if (category && category->uuid == uuid)
            return true;
    return false;
}

} // namespace

void ItemProcessor::copyCustomCategoryIfRequired(const std::shared_ptr<Vault>& target,
                                                 const nlohmann::json& entry, Item& copy) {
    const std::string category = entry.value("category", std::string());
    if (isStandardCategory(category) || !target->templatesManager())
        return;
    auto source = TeamManager::instance().getVault(entry.at("vault_uuid").get<std::string>(),
                                                   entry.at("team_id").get<std::string>());
    if (!source || !source->templatesManager())
        return;
    auto custom = source->templatesManager()->getCustomCategoryForUUID(category);
    if (!custom)
        return;
    if (auto existing = target->templatesManager()->getCustomCategoryForCategoryTitle(custom->title))
        copy.category = existing->uuid;
    else
        target->templatesManager()->addOrUpdateCategory(custom, false);
}

nlohmann::json ItemProcessor::processsItemCopyMoveCommand(const std::string& action, nlohmann::json data) {
    const bool move = action == "move_items_to_vault";
    const nlohmann::json list = data.value("item_meta_list", nlohmann::json());
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::ItemProcessor::processsItemCopyMoveCommand")
            .append(list.dump(4));
    const std::string targetUuid = data.at("vault_uuid").get<std::string>();
    const std::string targetTeam = data.at("team_id").get<std::string>();
    const std::string activeVault = data.value("active_vault", std::string());
    const std::string activeTeam = data.value("active_team", std::string());

    auto& teams = TeamManager::instance();
    auto target = teams.getVault(targetUuid, targetTeam);
    if (!target)
        return makeErrorResponse("Couldn't access target vault", 0);
    // A target that is not open would take no writes: refuse before anything is written.
    if (!target->isOpen() || !target->itemManager())
        return makeErrorResponse("The specified vault is not open.", 0);
    ItemVaultWrites::requireWritable(target);

    // Every entry is read before anything is written, so a malformed one
    // fails the command with nothing copied. A move must also be able to
    // remove what it copies: every source it names must be open and take
    // writes, else nothing is copied.
    if (list.is_array()) {
        for (const auto& entry : list) {
            (void)entry.at("uuid").get<std::string>();
            (void)entry.value("category", std::string());
            const std::string vaultUuid = entry.at("vault_uuid").get<std::string>();
            const std::string teamId = entry.at("team_id").get<std::string>();
            if (!move || (vaultUuid == targetUuid && teamId == targetTeam))
                continue;
            auto source = teams.getVault(vaultUuid, teamId);
            if (!source)
                continue;
            if (!source->isOpen())
                return makeErrorResponse("The source vault is not open.", 0);
            ItemVaultWrites::requireWritable(source);
        }
    }

    const std::size_t total = list.is_array() ? list.size() : 0;
    std::size_t skipped = 0;
    std::vector<std::unique_ptr<Item>> copies;
    std::map<std::string, std::string> formData;
    std::vector<PendingPasskey> pendingPasskeys;
    std::map<VaultKey, std::vector<std::string>> copiedFrom, movedFrom;
    std::map<VaultKey, nlohmann::json> movedEntries;

    for (std::size_t i = 0; i < total; ++i) {
        const nlohmann::json& entry = list[i];
        const std::string uuid = entry.at("uuid").get<std::string>();
        const std::string vaultUuid = entry.at("vault_uuid").get<std::string>();
        const std::string teamId = entry.at("team_id").get<std::string>();
        if (vaultUuid == targetUuid && teamId == targetTeam) {
            ++skipped;
            continue;
        }
        auto source = teams.getVault(vaultUuid, teamId);
        if (!source || !source->isOpen() || !source->itemManager()) {
            ++skipped;
            continue;
        }
        auto item = source->itemManager()->getItemForUuid(uuid);
        if (!item) {
            ++skipped;
            continue;
        }
        const std::string newUuid = generateUuid();
        auto copy = item->cloneWithUuid(newUuid);
        copy->vault_uuid = targetUuid;
        copy->team_id = targetTeam;
        copyCustomCategoryIfRequired(target, entry, *copy);

        if (source->attachmentManager() && target->attachmentManager()) {
            for (auto& attachment : source->attachmentManager()->getAttachmentsForItem(uuid)) {
                const std::string oldUuid = attachment->uuid;
                attachment->uuid = generateUuid();
                attachment->item_uuid = newUuid;
                auto bytes = source->attachmentManager()->getDataForAttachment(oldUuid);
                if (bytes)
                    target->attachmentManager()->addAttachment(attachment, bytes);
            }
        }
        if (source->folderManager() && target->folderManager()) {
            for (const auto& path : source->folderManager()->getTagPathsOfItem(uuid)) {
                const std::string tag = target->folderManager()->getOrCreateTagPath(path);
                if (!tag.empty())
                    target->folderManager()->addItemToFolder(newUuid, tag);
            }
        }
        for (const auto& passkey : passkeysOfItemJson(source, uuid)) {
            const std::string passkeyUuid = passkey.value("uuid", std::string());
            if (!passkeyUuid.empty())
                pendingPasskeys.push_back({source, passkeyUuid, newUuid});
        }
        const VaultKey key{vaultUuid, teamId};
        if (move) {
            movedFrom[key].push_back(uuid);
            movedEntries[key].push_back(entry);
        }
        copiedFrom[key].push_back(uuid);
        formData[newUuid] = std::string(source->itemManager()->getFormDataForItem(uuid).c_str());
        if (item->icon.type == 2 && source->iconManager() && target->iconManager()) {
            auto bytes = source->iconManager()->getIconDataForUUID(item->icon.uuid);
            if (bytes) {
                target->iconManager()->addOrUpdateCustomIconData(
                    item->icon.uuid, bytes, CustomIconType::ItemIcon, currentTimeSeconds());
                target->setDirty(0x40, true);
            }
        }
        copies.push_back(std::move(copy));
    }

    const bool success = ItemVaultWrites::addItems(target, copies);
    if (!success)
        skipped += copies.size();

    // Passkeys follow only copies that were stored; one whose credential the
    // target already holds is not stored twice.
    if (success && !pendingPasskeys.empty()) {
        if (const auto& copyPasskey = ItemCommandServices::hooks().copyPasskey)
            for (const auto& pending : pendingPasskeys)
                copyPasskey(*pending.source, pending.passkeyUuid, *target, pending.newItemUuid);
        target->setDirty(0x100000, true);
    }

    const bool announce = Config::instance().isMobile() ||
                          (!copies.empty() &&
                           ((activeVault == "all" && activeTeam == targetTeam) || activeTeam == "all-teams"));
    if (success && announce)
        postItemsAddedNotification(copies, target, "item_added");
    if (success)
        for (const auto& [newUuid, text] : formData)
            if (!text.empty())
                target->itemManager()->updateFormDataForItem(text, newUuid);

    if (move && success) {
        for (const auto& [key, uuids] : movedFrom) {
            if (uuids.empty())
                continue;
            auto source = teams.getVault(key.first, key.second);
            if (!source)
                continue;
            source->itemManager()->deleteItemsWithUUID(uuids);
            source->setDirty(6, true);
            if (source->attachmentManager())
                source->attachmentManager()->deleteAllAttachmentsOfItemUUIDs(uuids);
            if (ItemCommandServices::hooks().deletePasskeysOfItems)
                ItemCommandServices::hooks().deletePasskeysOfItems(*source, uuids);
            source->setDirty(0x100000, true);
            if (source->folderManager())
                for (const auto& uuid : uuids)
                    source->folderManager()->removeItemFromAllFolders(uuid);
            if (ItemCommandServices::hooks().removeFromIdentical)
                if (auto primary = teams.getPrimaryVault(key.second))
                    ItemCommandServices::hooks().removeFromIdentical(*primary, key.first, uuids);
            nlohmann::json notice = data;
            notice["vault_uuid"] = key.first;
            notice["team_id"] = key.second;
            notice["item_meta_list"] = movedEntries[key];
            NotificationManager::instance().notify("item_deleted", "item", notice.dump(), key.first,
                                                   key.second);
            ItemCommandServices::scheduleSync(key.first, key.second, 5);
            ItemCommandServices::logItemEvent("moved_to_vault", activeTeam,
                                              {{"vault_uuid", key.first},
                                               {"target_vault_uuid", targetUuid},
                                               {"item_uuid", uuids},
                                               {"items_count", uuids.size()}});
        }
    }
    if (!move && success)
        for (const auto& [key, uuids] : copiedFrom)
            if (!uuids.empty())
                ItemCommandServices::logItemEvent("copied_to_vault", activeTeam,
                                                  {{"vault_uuid", key.first},
                                                   {"target_vault_uuid", targetUuid},
                                                   {"item_uuid", uuids},
                                                   {"items_count", uuids.size()}});
    ItemCommandServices::logItemsCount();
    ItemCommandServices::scheduleSync(targetUuid, targetTeam, 5);
    return {{"success", success},
            {"total_items", total},
            {"copied_or_moved_items", total - skipped},
            {"skipped_items", static_cast<std::int64_t>(skipped)}};
}

} // namespace Ovelin
