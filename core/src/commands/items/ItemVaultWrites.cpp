#include "commands/items/ItemVaultWrites.h"

#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "foundation/RuntimeError.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

constexpr std::uint64_t kItemTablesMark = 6;

} // namespace

void ItemVaultWrites::requireWritable(const std::shared_ptr<Vault>& vault) {
    if (vault && vault->isReadOnly())
        throw RuntimeError("Write operation performed on read-only vault DB.", -968);
}

void ItemVaultWrites::refreshAudit(const std::shared_ptr<Vault>& vault,
                                   const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty())
        return;
    const auto& hooks = ItemCommandServices::hooks();
    if (hooks.refillIdentical)
        if (auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId()))
            hooks.refillIdentical(*primary, *vault, itemUuids);
    if (hooks.updateCache)
        hooks.updateCache(*vault, itemUuids);
}

bool ItemVaultWrites::addItem(const std::shared_ptr<Vault>& vault, const std::unique_ptr<Item>& item) {
    if (!vault || !item || !vault->itemManager() || !vault->isOpen())
        return false;
    if (!vault->itemManager()->addItem(item))
        return false;
    vault->setDirty(kItemTablesMark, true);
    refreshAudit(vault, {item->uuid});
    return true;
}

bool ItemVaultWrites::addItems(const std::shared_ptr<Vault>& vault,
                               const std::vector<std::unique_ptr<Item>>& items) {
    if (!vault || !vault->itemManager() || !vault->isOpen())
        return false;
    if (items.empty())
        return true;
    if (!vault->itemManager()->addItems(items))
        return false;
    vault->setDirty(kItemTablesMark, true);
    std::vector<std::string> uuids;
    for (const auto& item : items)
        if (item)
            uuids.push_back(item->uuid);
    refreshAudit(vault, uuids);
    return true;
}

bool ItemVaultWrites::updateItem(const std::shared_ptr<Vault>& vault, const std::unique_ptr<Item>& item) {
    if (!vault || !item || !vault->itemManager() || !vault->isOpen())
        return false;
    if (!vault->itemManager()->updateItem(item))
        return false;
    vault->setDirty(kItemTablesMark, true);
    if (const auto& forget = ItemCommandServices::hooks().forgetCachedItem)
        forget(*vault, item->uuid, item->changedUrlValues);
    refreshAudit(vault, {item->uuid});
    return true;
}

} // namespace Ovelin
