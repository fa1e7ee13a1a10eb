#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"
#include "vault/TeamVaultTable.h"
#include "vault/VaultPasswordInfo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ovelin {

class SqlStatement;

// The registry of a team's other vaults, kept in the team's primary vault over
// team_secondary_vaults and team_shared_vaults.
class SharedVaults : public IVaultManager {
public:
    SharedVaults(Vault* owner, const std::string& vaultUuid, const std::string& teamId,
                 const std::string& identityUuid, std::shared_ptr<SecureMemory::ByteArray> identityKey);

    bool createTables();
    bool isTeamSharedVault(const std::string& uuid);
    bool saveVaultRecord(const SecondaryVault::Info& record);
    bool updateVaultRecord(const SecondaryVault::Info& record);
    std::optional<SecondaryVault::Info> getVaultRecord(const std::string& uuid, bool excludeDeleted);
    std::vector<SecondaryVault::Info> getAllVaultRecords();
    std::vector<std::string> getAllMountedVaultUUIDs();
    std::unordered_map<std::string, std::uint64_t> getRemovedVaultTimes();
    bool setVaultPasswordInfo(const std::string& uuid, const std::unique_ptr<secure_string>& masterPassword,
                              const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                              const std::unique_ptr<SecureMemory::ByteArray>& keyFile, bool forceShared);
    VaultPasswordInfo getVaultPasswordInfo(const std::string& uuid);
    std::string getVaultSyncURL(const std::string& uuid);
    bool setVaultSyncURL(const std::string& url, const std::string& uuid);
    int getVaultSyncType(const std::string& uuid);
    std::string getVaultOwnerEmail(const std::string& uuid);
    std::pair<bool, bool> setVaultChannelInfo(const nlohmann::json& channel, const std::string& uuid);
    std::pair<bool, bool> setVaultFolderId(const std::string& folderId, const std::string& uuid);
    std::pair<bool, bool> setVaultFolderName(const std::string& folderName, const std::string& uuid);
    std::pair<bool, bool> setVaultName(const std::string& name, const std::string& uuid);
    bool removeVaultRecord(const std::string& uuid);
    bool removeAllVaults();
    bool updateAllVaultRecordsTime(std::uint64_t time);

    std::string lastError;

private:
    TeamVaultTable& tableFor(const std::string& uuid);
    bool addOrUpdateVaultPasswordInfo(TeamVaultTable& table, const std::string& uuid,
                                      const std::unique_ptr<secure_string>& masterPassword,
                                      const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                      const std::unique_ptr<SecureMemory::ByteArray>& keyFile);
    // 0 no row, 1 row without a usable value, 2 decrypted.
    int readSecret(TeamVaultTable& table, const char* column, const std::string& uuid, bool firstRowOnly,
                   std::unique_ptr<SecureMemory::ByteArray>& out);
    bool runUpdate(const std::string& sql, const std::function<void(SqlStatement&)>& binder,
                   const char* operation);
    std::pair<bool, bool> editMeta(const std::string& uuid,
                                   const std::function<int(nlohmann::json& meta)>& edit);

    TeamSecondaryVaults secondary;
    TeamSharedVaults shared;
    std::string vaultUuid;
    std::string teamId;
    std::string identityUuid;
    std::shared_ptr<SecureMemory::ByteArray> identityKey;
};

} // namespace Ovelin
