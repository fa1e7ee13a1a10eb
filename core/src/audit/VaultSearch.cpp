#include "audit/VaultSearch.h"

#include "audit/IdenticalPasswords.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemListOptions.h"
#include "foundation/Logger.h"
#include "items/ItemManager.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/FolderManager.h"
#include "vault/Vault.h"
#include "vault/VaultTeamDirectory.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace Ovelin {

namespace {

using Uuids = std::vector<std::string>;
using Rows = std::vector<std::unique_ptr<ItemMeta>>;

Uuids sortedUnique(Uuids uuids) {
    std::sort(uuids.begin(), uuids.end());
    uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
    return uuids;
}

// The view's parameter: a non-empty text, or the given failure.
std::string parameter(const nlohmann::json& data, const char* key, const char* missing) {
    if (!data.is_object() || !data.contains(key) || !data[key].is_string() ||
        data[key].get<std::string>().empty())
        throw std::runtime_error(missing);
    return data[key].get<std::string>();
}

int searchMode(std::int32_t options) {
    // 0 titles only, 2 passwords; anything else searches every readable text.
    return (options == 0 || options == 2) ? options : 1;
}

struct Scope {
    Uuids uuids;
    int trashed = 0;
    int archived = 0;
    bool unrestricted = false;
};

Scope scopeFor(Vault& vault, ItemManager& items, const std::string& filter, const nlohmann::json& data) {
    Scope scope;
    if (filter == "favorites" || filter == "non_favorites") {
        scope.uuids = items.getFavoriteItemUUIDs(filter == "favorites" ? 1 : 0);
    } else if (filter == "folder") {
        const std::string folders = parameter(data, "uuid", "folder uuid not found in data.");
        if (vault.folderManager())
            for (const auto& folder : StringUtils::split(folders, ',')) {
                auto inFolder = vault.folderManager()->getChildItemUUIDs(folder);
                scope.uuids.insert(scope.uuids.end(), inFolder.begin(), inFolder.end());
            }
    } else if (filter == "not_in_folder") {
        scope.uuids =
            items.getItemUUIDsNotInFolder(parameter(data, "uuid", "folder uuid not found in data."));
    } else if (filter == "weak") {
        for (const auto& [uuid, strength] : ItemCommandServices::weakPasswordStrengths(vault))
            scope.uuids.push_back(uuid);
    } else if (filter == "olderthan") {
        scope.uuids = ItemCommandServices::auditItemUuids(
            vault, parameter(data, "olderuuid", "-timestamp- not found in data."));
    } else if (filter == "expiring") {
        scope.uuids = ItemCommandServices::auditItemUuids(
            vault, parameter(data, "expiryuuid", "-olderuuid- not found in data."));
    } else if (filter == "expired") {
        scope.uuids = ItemCommandServices::auditItemUuids(vault, "expired_passwords");
        auto cards = ItemCommandServices::auditItemUuids(vault, "expired_cards");
        scope.uuids.insert(scope.uuids.end(), cards.begin(), cards.end());
    } else if (filter == "trash") {
        scope.uuids = items.getTrashedItemUUIDs();
        scope.trashed = 1;
    } else if (filter == "archived") {
        scope.uuids = items.getArchivedItemUUIDs();
        scope.archived = 1;
    } else if (filter == "totp") {
        scope.uuids = items.getTotpItemUUIDs();
    } else if (filter == "passkey") {
        scope.uuids = items.getPasskeyItemUUIDs();
    } else if (filter == "attachment") {
        scope.uuids = items.getItemsUUIDHavingAttachments();
    } else if (filter == "wearable") {
        scope.uuids = items.getWearableItemUUIDsChangedSince(0);
    } else if (filter == "excluded" || filter == "pwned" || filter == "breached" || filter == "twoFA" ||
               filter == "passkey_supported" || filter == "non_compliant") {
        scope.uuids = ItemCommandServices::auditItemUuids(vault, filter);
    } else {
        scope.unrestricted = true;
    }
    scope.uuids = sortedUnique(std::move(scope.uuids));
    return scope;
}

Rows categoryRows(Vault& vault, ItemManager& items, const ItemListOptions& request,
                  const nlohmann::json& data, bool searchWebform) {
    const std::string categories = parameter(data, "uuid", "category uuid not found in data.");
    Rows rows;
    for (const auto& category : StringUtils::split(categories, ',')) {
        const auto found =
            items.searchItems(request.searchText, searchMode(request.options), vault.isAutofillOnly(),
                              items.getItemUUIDsForCategory(category), searchWebform, 0, 0, false);
        auto metas = items.getActiveItemMetasForUuids(found, false);
        std::move(metas.begin(), metas.end(), std::back_inserter(rows));
    }
    return rows;
}

// The items whose password another item of the team shares, with the
// identical-password details on each row.
Rows duplicateRows(Vault& vault, ItemManager& items, const ItemListOptions& request, bool searchWebform) {
    Rows rows;
    auto primary = VaultTeamDirectory::primaryVault(vault.getTeamId());
    if (!primary || !primary->identicalPasswords())
        return rows;
    const auto groups = primary->identicalPasswords()->getIdenticalPasswordsForVault(vault.getUuid());
    const auto group = groups.find(vault.getUuid());
    if (group == groups.end() || group->second.empty())
        return rows;
    Uuids candidates;
    for (const auto& entry : group->second)
        candidates.push_back(entry.item_uuid);
    const auto found =
        items.searchItems(request.searchText, searchMode(request.options), vault.isAutofillOnly(),
                          sortedUnique(std::move(candidates)), searchWebform, 0, 0, false);
    const std::unordered_set<std::string> hits(found.begin(), found.end());
    for (const auto& entry : group->second) {
        if (!hits.count(entry.item_uuid))
            continue;
        if (auto row = items.getItemMetaForUuid(entry.item_uuid)) {
            row->rowTextA = entry.initial;
            row->rowTextB = entry.hash;
            rows.push_back(std::move(row));
        }
    }
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "getSearchItemMetas")
            .append("Total identical returned for search : ")
            .append(rows.size());
    return rows;
}

} // namespace

std::vector<std::unique_ptr<ItemMeta>>
VaultSearch::getSearchItemMetas(Vault& vault, const ItemListOptions& request, const nlohmann::json& data) {
    ItemManager* items = vault.itemManager();
    if (!vault.isOpen() || !items)
        return {};
    bool searchWebform = true;
    if (data.is_object() && data.contains("search_webform") && data["search_webform"].is_boolean())
        searchWebform = data["search_webform"].get<bool>();
    if (request.filter == "category")
        return categoryRows(vault, *items, request, data, searchWebform);
    if (request.filter == "duplicate")
        return duplicateRows(vault, *items, request, searchWebform);
    const Scope scope = scopeFor(vault, *items, request.filter, data);
    const auto found =
        items->searchItems(request.searchText, searchMode(request.options), vault.isAutofillOnly(),
                           scope.uuids, searchWebform, scope.trashed, scope.archived, scope.unrestricted);
    return items->getActiveItemMetasForUuids(found, false);
}

} // namespace Ovelin
