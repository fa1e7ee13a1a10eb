#include "cache/CacheStore.h"

#include "security/SafeQL.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <tuple>

namespace Ovelin {

CacheStore::CacheStore(Vault* owner)
    : IVaultManager(owner), vaultUuid(owner ? owner->getUuid() : std::string()),
      teamId(owner ? owner->getTeamId() : std::string()) {}

std::string CacheStore::readList(const char* sql, const std::string& key, const char* context) const {
    try {
        const auto rows = CacheSupport::settingsDatabase().executor_bind_ret<std::string>(
            sql, std::make_tuple(key, vaultUuid, teamId));
        if (!rows.empty())
            return rows.front();
    } catch (const std::exception& e) {
        CacheSupport::logDebug(context, e.what());
    }
    return "[]";
}

bool CacheStore::deleteVaultRows(const char* sql, const std::string& uuid, const char* context) const {
    return guarded(context, [&] {
        CacheSupport::settingsDatabase().executor_bind_single(sql, std::make_tuple(uuid, teamId));
    });
}

bool CacheStore::deleteItemRows(const char* deletePrefix, const std::vector<std::string>& itemUuids,
                                const char* context) const {
    if (itemUuids.empty())
        return true;
    return guarded(context, [&] {
        CacheSupport::forEachChunk(itemUuids, [&](std::vector<std::string> values) {
            const std::string sql =
                deletePrefix + CacheSupport::inList(values.size()) + " AND vault_uuid = ? AND team_id = ?;";
            values.push_back(vaultUuid);
            values.push_back(teamId);
            CacheSupport::settingsDatabase().executor_bind_single(sql, values);
        });
    });
}

std::string CacheStore::readVault(const std::string& sql, const std::vector<std::string>& params,
                                  const RowReader& onRow) {
    std::string error;
    if (!readerTarget)
        return error;
    readerTarget->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        select.bindTexts(1, params);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            onRow(select);
    });
    return error;
}

std::string CacheStore::readForItems(const std::string& selectPrefix, const std::string& tail,
                                     const std::vector<std::string>& itemUuids, const RowReader& onRow) {
    std::string error;
    CacheSupport::forEachChunk(itemUuids, [&](const std::vector<std::string>& part) {
        std::string partError =
            readVault(selectPrefix + CacheSupport::inList(part.size()) + tail, part, onRow);
        if (!partError.empty())
            error = std::move(partError);
    });
    return error;
}

} // namespace Ovelin
