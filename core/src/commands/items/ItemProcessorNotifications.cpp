#include "commands/items/ItemProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/SSODomainHandler.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemStoreQueries.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemJsonServices.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

constexpr const char* kItemType = "item";

void notify(const std::string& name, const std::string& type, const nlohmann::json& data,
            const std::shared_ptr<Vault>& vault) {
    NotificationManager::instance().notify(name, type, data.dump(), vault->getUuid(), vault->getTeamId());
}

} // namespace

bool ItemProcessor::useFavUrlIcons() {
    return SecureSettings::instance().getIntValueForKey("SP_USE_FAV_URL_ICONS_NEW", 0, "primary", "local") !=
           0;
}

nlohmann::json ItemProcessor::summaryJson(const ItemMeta& row, bool useFavUrl) {
    nlohmann::json json = nlohmann::json::object();
    json["title"] = row.title;
    json["uuid"] = row.uuid;
    json["vault_uuid"] = row.vault_uuid;
    json["team_id"] = row.team_id;
    json["category"] = row.category;
    json["subtitle"] = row.subtitle;
    json["favorite"] = row.favorite;
    json["meta_updated_at"] = static_cast<std::uint64_t>(row.meta_updated_at);
    json["field_updated_at"] = static_cast<std::uint64_t>(row.field_updated_at);
    json["created_at"] = static_cast<std::uint64_t>(row.created_at);
    json["last_used"] = static_cast<std::uint64_t>(row.last_used);
    json["usage_count"] = row.usage_count;
    json["wearable"] = row.wearable;
    json["trashed"] = row.trashed;
    json["archived"] = row.archived;
    json["icon"] = IconData::toJson(row.icon);
    if (useFavUrl)
        json["fav_url"] = ItemJsonServices::favUrlForIcon(row.icon);
    return json;
}

void ItemProcessor::postItemActionNotification(const std::unique_ptr<Item>& item,
                                               const std::shared_ptr<Vault>& vault, const std::string& name) {
    if (!item || !vault)
        return;
    const bool useFavUrl = useFavUrlIcons();
    nlohmann::json entry = summaryJson(*item, useFavUrl);
    entry["url"] = std::string(item->findFieldByType("url")->getValue().c_str());
    if (vault->getTeamId() == "local")
        ItemCommandServices::countItemAction(item->category, vault->getUuid());
    nlohmann::json data = {{"item_meta_list", nlohmann::json::array({std::move(entry)})}};
    notify(name, kItemType, data, vault);
    ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
    // The bookkeeping goes by the vault the item record names.
    SSODomainHandler().onItemChanged(SSODomainHandler::Changed, item->uuid, item->vault_uuid, item->team_id);
}

void ItemProcessor::postItemsAddedNotification(const std::vector<std::unique_ptr<Item>>& items,
                                               const std::shared_ptr<Vault>& vault, const std::string& name) {
    if (!vault)
        return;
    const bool useFavUrl = useFavUrlIcons();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items) {
        if (!item)
            continue;
        nlohmann::json entry = summaryJson(*item, useFavUrl);
        entry["url"] = std::string(item->findFieldByType("url")->getValue().c_str());
        const auto& totpField = item->findFieldByType("totp");
        entry["totp"] = MemoryCipher::instance().encrypt(totpField->getValue());
        entry["totp_sensitive"] = totpField->sensitive != 0;
        if (vault->getTeamId() == "local")
            ItemCommandServices::countItemAction(item->category, vault->getUuid());
        list.push_back(std::move(entry));
    }
    notify(name, kItemType, {{"item_meta_list", std::move(list)}}, vault);
    ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
}

void ItemProcessor::postItemsActionNotification(const std::vector<std::string>& uuids,
                                                const std::shared_ptr<Vault>& vault,
                                                const std::string& name) {
    if (!vault)
        return;
    const bool useFavUrl = useFavUrlIcons();
    nlohmann::json list = nlohmann::json::array();
    if (vault->itemManager())
        for (const auto& row : ItemStoreQueries::metasForUuids(*vault->itemManager(), uuids, false))
            list.push_back(summaryJson(*row, useFavUrl));
    const nlohmann::json data = {{"item_meta_list", std::move(list)}};
    notify(name, kItemType, data, vault);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::ItemProcessor::postItemsActionNotification")
            .append("The notification data is:\n")
            .append(data.dump(4));
    ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
}

void ItemProcessor::postItemFolderChangedNotification(const std::string& itemUuid,
                                                      const std::shared_ptr<Vault>& vault,
                                                      const std::vector<std::string>& folderUuids) {
    if (!vault || !vault->itemManager())
        return;
    auto row = vault->itemManager()->getItemMetaForUuid(itemUuid);
    if (!row)
        return;
    nlohmann::json data = summaryJson(*row, useFavUrlIcons());
    data["folderUUIDs"] = folderUuids;
    notify("item_folder_changed", "folder", data, vault);
}

} // namespace Ovelin
