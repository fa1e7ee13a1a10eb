#include "vault/SharedVaultInfoManager.h"

namespace Ovelin {

namespace {
const VaultInfoSql kSharedSql{
    "shared_vault_info",
    "INSERT INTO shared_vault_info ( vault_uuid,mp,keyfile,key,permission_scope,deleted,updated_at) VALUES "
    "(?,?,?,?,?,0, strftime('%s','now'))",
    " SELECT mp FROM shared_vault_info WHERE deleted=0 AND vault_uuid =? ;",
    " SELECT keyfile FROM shared_vault_info WHERE deleted=0 AND vault_uuid =? ;",
    " SELECT key FROM shared_vault_info WHERE deleted=0 AND vault_uuid =? ;",
    "SELECT vault_uuid FROM shared_vault_info WHERE deleted=0;",
    " UPDATE shared_vault_info SET deleted =1, updated_at = strftime('%s', 'now') WHERE vault_uuid=?;",
    "DELETE FROM shared_vault_info WHERE vault_uuid!=?;",
    false,
    false,
};
} // namespace

SharedVaultInfoManager::SharedVaultInfoManager(Vault* owner, std::string host, std::string team,
                                               std::string identity,
                                               std::shared_ptr<SecureMemory::ByteArray> key, bool isEnabled)
    : VaultInfoRegistry(owner, kSharedSql, std::move(host), std::move(team), std::move(identity),
                        std::move(key), isEnabled) {}

bool SharedVaultInfoManager::createVaultsTable() {
    static const char* kCreate =
        "CREATE TABLE IF NOT EXISTS shared_vault_info ( ID INTEGER PRIMARY KEY AUTOINCREMENT,vault_uuid TEXT "
        "UNIQUE "
        "NOT NULL,mp BLOB,keyfile BLOB,key BLOB, permission_scope INTEGER DEFAULT 0,deleted INTEGER DEFAULT "
        "0,updated_at INTEGER DEFAULT (strftime('%s', 'now')), UNIQUE(vault_uuid) ON CONFLICT REPLACE);";
    return runCreate(kCreate, (std::string("Query::") + kCreate + " Error::").c_str());
}

bool SharedVaultInfoManager::addOrUpdateVaultInfo(const std::string& vaultUuid,
                                                  const std::unique_ptr<secure_string>& masterPassword,
                                                  const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                                  const std::unique_ptr<SecureMemory::ByteArray>& keyFile,
                                                  const PermissionScope& scope) {
    if (!masterPassword)
        return false;
    return storeRow(vaultUuid, *masterPassword, derivedKey.get(), keyFile.get(), static_cast<int>(scope),
                    true);
}

} // namespace Ovelin
