#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Ovelin {

// The one-row Identity table that marks a database as a vault and carries its
// Sync_UUID and the 44-byte Info key blob of its encrypted side records.
class IdentityManager : public IVaultManager {
public:
    struct data {
        std::int32_t Version = 0;
        std::shared_ptr<SecureMemory::ByteArray> Info;
        std::string Sync_UUID;
    };

    explicit IdentityManager(Vault* owner) : IVaultManager(owner) {}

    std::pair<bool, data> createIdentities();
    std::pair<bool, data> restoreIdentities();
    std::string getDataBaseUUID();

    std::string lastError;
};

} // namespace Ovelin
