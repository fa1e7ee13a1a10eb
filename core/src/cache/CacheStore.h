#pragma once

#include "cache/CacheSupport.h"
#include "vault/IVaultManager.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace Ovelin {

class SqlStatement;

// Base of the cache tables of one vault: the vault and team every row is
// keyed by, and the read and write steps the tables share. Database failures
// never escape: readers answer "[]" or nothing, writers false.
class CacheStore : public IVaultManager {
protected:
    explicit CacheStore(Vault* owner);
    ~CacheStore() override = default;

    // Runs the settings-database work; false (logged under context) when it throws.
    template <class Fn> static bool guarded(const char* context, Fn&& work) {
        try {
            work();
            return true;
        } catch (const std::exception& e) {
            CacheSupport::logDebug(context, e.what());
            return false;
        }
    }

    // The uuid list of the row of key in this vault and team (sql binds key,
    // vault and team in that order); "[]" when there is none or it cannot be read.
    std::string readList(const char* sql, const std::string& key, const char* context) const;
    // Deletes the rows of that vault in this store's team (sql binds vault and team).
    bool deleteVaultRows(const char* sql, const std::string& uuid, const char* context) const;
    // Deletes this vault's rows of the items; deletePrefix is the statement up
    // to the IN list of item uuids.
    bool deleteItemRows(const char* deletePrefix, const std::vector<std::string>& itemUuids,
                        const char* context) const;

    using RowReader = std::function<void(SqlStatement&)>;
    // Runs the query on the vault with the texts bound from the first
    // parameter on, handing each row to onRow; the prepare error, empty when
    // none (and when there is no vault to read).
    std::string readVault(const std::string& sql, const std::vector<std::string>& params,
                          const RowReader& onRow);
    // Runs selectPrefix + IN list + tail for consecutive parts of the uuids;
    // the last prepare error, empty when none.
    std::string readForItems(const std::string& selectPrefix, const std::string& tail,
                             const std::vector<std::string>& itemUuids, const RowReader& onRow);

    std::string vaultUuid;
    std::string teamId;
};

} // namespace Ovelin
