#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

namespace SecondaryVault {
struct Info {
    std::string vault_uuid;
    std::string team_id;
    nlohmann::json meta_info = nlohmann::json::object();
    std::string sync_url;
    std::int32_t deleted = 0;
    std::uint64_t updated_at = 0;
    bool isShared = false;
    std::int32_t permission_scope = 1;
};
} // namespace SecondaryVault

// One of the two tables that list a team's other vaults. Their columns are read
// by position by the synchronizer, so the column order is fixed.
class TeamVaultTable : public IVaultManager {
public:
    TeamVaultTable(Vault* owner, bool sharedTable, std::string vaultUuid, std::string teamId,
                   std::string identityUuid, std::shared_ptr<SecureMemory::ByteArray> identityKey);

    bool createTables();
    bool addVault(const SecondaryVault::Info& record);
    bool updateVault(const SecondaryVault::Info& record);
    std::optional<SecondaryVault::Info> getVault(const std::string& uuid, bool excludeDeleted);
    std::vector<SecondaryVault::Info> getAllVaults();
    bool addOrUpdateVault(const SecondaryVault::Info& record);

    const char* tableName() const { return isShared ? "team_shared_vaults" : "team_secondary_vaults"; }
    bool sharedTable() const { return isShared; }
    const std::string& getTeamId() const { return teamId; }

    std::string lastError;

private:
    const char* context(const char* operation) const;

    bool isShared;
    std::string vaultUuid;
    std::string teamId;
    std::string identityUuid;
    std::shared_ptr<SecureMemory::ByteArray> identityKey;
};

class TeamSecondaryVaults : public TeamVaultTable {
public:
    TeamSecondaryVaults(Vault* owner, std::string vaultUuid, std::string teamId, std::string identityUuid,
                        std::shared_ptr<SecureMemory::ByteArray> identityKey)
        : TeamVaultTable(owner, false, std::move(vaultUuid), std::move(teamId), std::move(identityUuid),
                         std::move(identityKey)) {}
};

class TeamSharedVaults : public TeamVaultTable {
public:
    TeamSharedVaults(Vault* owner, std::string vaultUuid, std::string teamId, std::string identityUuid,
                     std::shared_ptr<SecureMemory::ByteArray> identityKey)
        : TeamVaultTable(owner, true, std::move(vaultUuid), std::move(teamId), std::move(identityUuid),
                         std::move(identityKey)) {}
};

} // namespace Ovelin
