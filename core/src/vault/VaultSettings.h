#pragma once

#include "security/SecureMemory.h"
#include "vault/IVaultManager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// The vault's own preferences (values encrypted under the identity key blob
// with the identity uuid as additional data), the user's saved sharing
// passwords (share_info) and the identical_passwords table.
class VaultSettings : public IVaultManager {
public:
    VaultSettings(Vault* owner, std::shared_ptr<SecureMemory::ByteArray> key, std::string identityUuid);

    bool createTables();

    // Null when absent and the default is empty.
    std::unique_ptr<secure_string> getStringForKey(const std::string& key, const std::string& vaultKey,
                                                   const std::string& defaultValue = "",
                                                   bool lockMemory = true);
    // Forced write: also stores into a read-only vault.
    bool setStringForKey(const std::string& key, const std::unique_ptr<secure_string>& value,
                         const std::string& vaultKey);
    bool removeValueForKey(const std::string& key, const std::string& vaultKey);
    std::int32_t getIntForKey(const std::string& key, const std::string& vaultKey);
    std::int64_t getInt64ForKey(const std::string& key, const std::string& vaultKey);
    std::uint64_t getUInt64ForKey(const std::string& key, const std::string& vaultKey);
    bool setIntForKey(const std::string& key, std::int32_t value, const std::string& vaultKey);
    bool setUInt64ForKey(const std::string& key, std::uint64_t value, const std::string& vaultKey);

    // The sample items' uuids, one element each, for binding one parameter per
    // uuid. Throws nlohmann::json errors for a stored value that is not an
    // array of texts.
    std::vector<std::string> getSampleItemUUIDs();
    bool appendJsonArrayForKey(const std::string& key, nlohmann::json& array, const std::string& vaultKey);

    bool addNewSharedPassword(const std::string& title, const std::unique_ptr<secure_string>& password);
    bool deleteSharedPasswords(const std::vector<std::string>& uuids);
    bool fixDeletedPSKs();
    nlohmann::json getAllSharedPasswords();
    std::vector<std::unique_ptr<secure_string>> getAllSharedPasswordsOnly();

    std::string lastError;

private:
    std::shared_ptr<SecureMemory::ByteArray> encryptionKey;
    std::string additionalData;
};

} // namespace Ovelin
