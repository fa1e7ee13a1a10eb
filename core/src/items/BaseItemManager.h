#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace Ovelin {

// Common base of the managers that read items: the vault access and the
// vault's uuid and team id as they were when the manager was made.
class BaseItemManager : public IVaultManager {
public:
    explicit BaseItemManager(Vault* owner);
    ~BaseItemManager() override = default;

    // The item's 44-byte key blob (deleted items too); null when no row.
    std::unique_ptr<SecureMemory::ByteArray> getEncryptionKeyForItem(const std::string& itemUuid) const;

    const std::string& getVaultUuid() const { return vaultUuid; }
    const std::string& getTeamId() const { return teamId; }

protected:
    using DbCallback = std::function<void(sqlite3*)>;
    void read(DbCallback callback) const;
    void write(DbCallback callback, bool force = false) const;
    static std::unique_ptr<SecureMemory::ByteArray> keyForItem(sqlite3* db, const std::string& itemUuid);

    std::string vaultUuid;
    std::string teamId;
};

} // namespace Ovelin
