#include "items/BaseItemManager.h"

#include "vault/SqlStatement.h"
#include "vault/Vault.h"

namespace Ovelin {

BaseItemManager::BaseItemManager(Vault* owner)
    : IVaultManager(owner), vaultUuid(owner ? owner->getUuid() : std::string()),
      teamId(owner ? owner->getTeamId() : std::string()) {}

void BaseItemManager::read(DbCallback callback) const {
    if (readerTarget)
        readerTarget->executeRead(std::move(callback));
}

void BaseItemManager::write(DbCallback callback, bool force) const {
    if (writerTarget)
        writerTarget->executeWrite(std::move(callback), force);
}

std::unique_ptr<SecureMemory::ByteArray> BaseItemManager::keyForItem(sqlite3* db,
                                                                     const std::string& itemUuid) {
    SqlStatement statement(db, " SELECT key FROM item WHERE uuid =?");
    statement.bind(1, itemUuid);
    if (!statement.ok() || !statement.step())
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(statement.blobData(0), statement.blobLength(0));
}

std::unique_ptr<SecureMemory::ByteArray>
BaseItemManager::getEncryptionKeyForItem(const std::string& itemUuid) const {
    std::unique_ptr<SecureMemory::ByteArray> key;
    read([&](sqlite3* db) { key = keyForItem(db, itemUuid); });
    return key;
}

} // namespace Ovelin
