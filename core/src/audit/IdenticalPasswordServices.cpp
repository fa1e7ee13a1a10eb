#include "audit/IdenticalPasswordServices.h"

#include "audit/IdenticalPasswords.h"
#include "audit/SecurityInspector.h"
#include "commands/items/ItemCommandServices.h"
#include "items/ItemJsonServices.h"
#include "vault/Vault.h"
#include "vault/VaultTeamDirectory.h"

#include <algorithm>
#include <tuple>

namespace Ovelin {

namespace {

// The groups come from hash sets; callers list rows from them, so they get
// them in one stable order (by password, then item).
std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>>
identicalEntries(Vault& primary, const std::vector<std::string>& vaultUuids) {
    std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>> result;
    IdenticalPasswords* index = primary.identicalPasswords();
    if (!index)
        return result;
    for (auto& [vaultUuid, entries] : index->getIdenticalPasswordsForVaults(vaultUuids)) {
        auto& list = result[vaultUuid];
        list.reserve(entries.size());
        for (const auto& entry : entries)
            list.push_back({entry.item_uuid, entry.initial, entry.hash});
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return std::tie(a.hash, a.itemUuid, a.initial) < std::tie(b.hash, b.itemUuid, b.initial);
        });
    }
    return result;
}

void removeFromIdentical(Vault& primary, const std::string& vaultUuid,
                         const std::vector<std::string>& itemUuids) {
    if (IdenticalPasswords* index = primary.identicalPasswords())
        index->remove_from_identical(vaultUuid, itemUuids);
}

// The listed items' rows are written again from their fields as stored now:
// trashed, archived, excluded or emptied passwords leave the index.
bool refillIdentical(Vault& primary, Vault& vault, const std::vector<std::string>& itemUuids) {
    IdenticalPasswords* index = primary.identicalPasswords();
    SecurityInspector* inspector = vault.securityInspector();
    if (!index || !inspector)
        return false;
    if (itemUuids.empty())
        return true;
    const bool removed = index->remove_from_identical(vault.getUuid(), itemUuids);
    const bool filled =
        index->identical_fill_passwords(inspector->getPasswordsItemInfo(vault.getUuid(), itemUuids));
    return removed && filled;
}

std::unordered_map<std::string, std::vector<IdenticalPasswordRow>>
identicalRows(const std::string& teamId, const std::string& vaultUuid) {
    std::unordered_map<std::string, std::vector<IdenticalPasswordRow>> result;
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(teamId);
    IdenticalPasswords* index = primary ? primary->identicalPasswords() : nullptr;
    if (!index)
        return result;
    for (auto& [uuid, entries] : index->getIdenticalPasswordsForVault(vaultUuid))
        for (const auto& entry : entries)
            result[uuid].push_back({entry.item_uuid, entry.hash});
    return result;
}

} // namespace

void installIdenticalPasswordServices(Core& /*core*/) {
    ItemCommandHooks commandHooks = ItemCommandServices::hooks();
    commandHooks.identicalEntries = identicalEntries;
    commandHooks.removeFromIdentical = removeFromIdentical;
    commandHooks.refillIdentical = refillIdentical;
    ItemCommandServices::install(std::move(commandHooks));

    ItemJsonHooks jsonHooks = ItemJsonServices::hooks();
    jsonHooks.identicalPasswords = identicalRows;
    ItemJsonServices::install(std::move(jsonHooks));
}

} // namespace Ovelin
