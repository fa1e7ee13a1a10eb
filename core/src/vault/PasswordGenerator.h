#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"
#include "vault/PasswordHistory.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// The password_history table: generated passwords, each sealed under the
// vault identity key with its own row uuid as additional data.
class PasswordGenerator : public IVaultManager {
public:
    PasswordGenerator(Vault* owner, std::shared_ptr<SecureMemory::ByteArray> key)
        : IVaultManager(owner), encryptionKey(std::move(key)) {}

    bool createTables();
    bool addPasswordHistory(const std::unique_ptr<PasswordHistory>& record);
    std::vector<std::unique_ptr<PasswordHistory>> getAllPasswordHistory();
    bool deleteAllPasswordsFromHistory();

    std::string lastError;

private:
    bool updateTableIfRequired();

    std::shared_ptr<SecureMemory::ByteArray> encryptionKey;
};

} // namespace Ovelin
