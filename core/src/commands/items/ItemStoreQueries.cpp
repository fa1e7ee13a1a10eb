#include "commands/items/ItemStoreQueries.h"

#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>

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

} // namespace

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
