#pragma once

#include "hub/VaultRecoveryStatus.h"
#include "vault/IVaultManager.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace Ovelin {

class SqlStatement;

// The table vp_upload_status of a business team's primary vault: per vault of
// the team and per hub, whether its recovery data has been accepted. Rows are
// never deleted, only marked, because the table is merged through sync.
class VaultPasswordRecovery : public IVaultManager {
public:
    explicit VaultPasswordRecovery(Vault* owner) : IVaultManager(owner) {}
    ~VaultPasswordRecovery() override = default;

    bool createTable();
    // A new row starts not uploaded with an empty hash; an existing row (live
    // or removed) only becomes live again.
    bool addVpUploadStatus(const std::string& serverId, const std::string& vaultUuid);
    // Live rows of that hub by vault uuid.
    std::unordered_map<std::string, VaultRecoveryStatus> getVaultsRecoveryStatus(const std::string& serverId);
    bool getVpUploadStatusForVault(const std::string& serverId, const std::string& vaultUuid);
    // Marks the row removed and not uploaded; the hash stays.
    bool removeVpUploadStatus(const std::string& serverId, const std::string& vaultUuid);
    // Changes status, hash and time of an existing row; creates none.
    bool updateVpUploadStatus(const std::string& serverId, const std::string& vaultUuid,
                              const std::string& publicKeyHash, bool uploaded);

    std::string lastError;

private:
    bool write(const char* operation, const char* message, const char* sql,
               const std::function<void(SqlStatement&)>& bindAll);
};

} // namespace Ovelin
