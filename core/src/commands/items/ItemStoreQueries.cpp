#include "commands/items/ItemStoreQueries.h"

#include "items/ItemManager.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>
#include <iterator>

namespace Ovelin {

namespace {

std::vector<std::string> uuidsForQuery(Vault& vault, const char* sql) {
    std::vector<std::string> uuids;
    vault.executeRead([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        while (statement.ok() && statement.step())
            uuids.push_back(statement.text(0));
    });
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

// Well below the smallest parameter limit a statement may have.
constexpr std::size_t kUuidsPerStatement = 10000;

} // namespace

std::vector<std::unique_ptr<ItemMeta>> ItemStoreQueries::metasForUuids(const ItemManager& items,
                                                                       const std::vector<std::string>& uuids,
                                                                       bool onlyActive) {
    if (uuids.size() <= kUuidsPerStatement)
        return items.getActiveItemMetasForUuids(uuids, onlyActive);
    std::vector<std::unique_ptr<ItemMeta>> rows;
    rows.reserve(uuids.size());
    for (std::size_t at = 0; at < uuids.size(); at += kUuidsPerStatement) {
        const auto end =
            uuids.begin() + static_cast<std::ptrdiff_t>(std::min(uuids.size(), at + kUuidsPerStatement));
        const std::vector<std::string> slice(uuids.begin() + static_cast<std::ptrdiff_t>(at), end);
        auto part = items.getActiveItemMetasForUuids(slice, onlyActive);
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    return rows;
}

std::vector<std::string> ItemStoreQueries::passkeyItemUuids(Vault& vault) {
    return uuidsForQuery(vault, "select uuid from item where uuid in (select item_uuid from passkeys where "
                                "trashed=0 and deleted=0) and trashed=0 and archived=0 and deleted=0");
}

std::vector<std::string> ItemStoreQueries::attachmentItemUuids(Vault& vault) {
    return uuidsForQuery(vault, "select uuid from item where uuid in (select item_uuid from attachment where "
                                "deleted=0) and trashed=0 and archived=0 and deleted=0");
}

std::vector<std::string> ItemStoreQueries::activeItemUuids(Vault& vault) {
    return uuidsForQuery(vault, "select uuid from item where trashed=0 and archived=0 and deleted=0");
}

bool ItemStoreQueries::resetUsageCountOfAllItems(Vault& vault, std::int64_t now) {
    bool ok = false;
    vault.executeWrite([&](sqlite3* db) {
        SqlStatement statement(db, "update item set usage_count=0, last_used=0, meta_updated_at=? "
                                   "where deleted=0 and usage_count>0");
        statement.bind(1, now);
        ok = statement.ok() && statement.run();
    });
    return ok;
}

} // namespace Ovelin
