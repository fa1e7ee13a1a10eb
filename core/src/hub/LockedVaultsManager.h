#pragma once

#include "hub/LockedVault.h"
#include "vault/IVaultManager.h"

#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

// The table team_locked_vaults of a business team's primary vault. Rows travel
// with the vault through sync and are merged row by row, so they are never
// deleted: a retired row keeps its uuid with deleted = 1.
class LockedVaultsManager : public IVaultManager {
public:
    explicit LockedVaultsManager(Vault* owner) : IVaultManager(owner) {}
    ~LockedVaultsManager() override = default;

    // True unless SQLite reports an error (also when the vault ran nothing).
    bool createTables();
    // Inserts or replaces the vault's row as a live one. True when nothing ran.
    bool addLockedVault(const LockedVault::Info& info);
    // Live rows with status Locked. A meta_info that is not JSON throws
    // nlohmann::json::parse_error.
    std::vector<LockedVault::Info> getAllLockedVaults();
    // The live row of the vault, whatever its status.
    std::optional<LockedVault::Info> getLockedVault(const std::string& vaultUuid);
    // Retires the vault's row with the given status. True when the statement
    // completed (also when no row matched); false when the vault ran nothing.
    bool removeLockedVault(const std::string& vaultUuid, LockedVault::Status status);

    std::string lastError;
};

} // namespace Ovelin
