#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <memory>
#include <string>

namespace Ovelin {

// The table user_keys of a vault: the user's own key material for a hub
// server, sealed with the vault's identity key so that it never rests in the
// clear even inside the encrypted database.
class UserKeys : public IVaultManager {
public:
    // identityKey: 32-byte AES-256-GCM key followed by the 12-byte IV;
    // identityData: the additional-data text sealed with every value.
    UserKeys(Vault* owner, std::shared_ptr<SecureMemory::ByteArray> identityKey, std::string identityData);
    ~UserKeys() override = default;

    bool createTable();
    // Stores (or replaces) the value of one key of one hub server.
    bool addUserKeyValue(const std::string& serverId, const std::string& key, const secure_string& value);
    // The stored value; empty when absent, deleted or not decryptable.
    secure_string fetchUserKeyValue(const std::string& serverId, const std::string& key);

    std::string lastError;

private:
    std::shared_ptr<SecureMemory::ByteArray> identityKey;
    std::string identityData;
};

} // namespace Ovelin
