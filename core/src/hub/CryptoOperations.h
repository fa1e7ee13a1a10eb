#pragma once

#include "hub/CryptoApiWorker.h"
#include "security/ByteArray.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class AuxAuthHandler;
class Vault;

// The user's own RSA key pair (PEM texts); both empty means "none".
struct UserKeyPair {
    secure_string privateKey;
    secure_string publicKey;
    bool empty() const { return privateKey.empty() || publicKey.empty(); }
};

// 64 random bytes that seal a group's private key: bytes 0..47 are the key
// blob (AES-256 key and 12-byte IV), bytes 48..63 the associated data.
struct WrapKey {
    std::unique_ptr<SecureMemory::ByteArray> bytes;
    std::unique_ptr<SecureMemory::ByteArray> keyBlob;
    std::unique_ptr<SecureMemory::ByteArray> aadBytes;
};

// A new group key pair as the hub stores it.
struct GroupKeyBundle {
    std::string publicKey;           // base64 of the group public key PEM text
    std::string publicKeyHash;       // base64 SHA-256 of the PEM text
    std::string encryptedPrivateKey; // base64 of the wrap-sealed private key PEM text
    std::string encryptedWrapKey;    // the wrap key under the creating user's public key
};

// The secret with which a recovery group can later recover a vault.
struct VaultSecret {
    std::string secret;
    std::string secretHash;
    std::string lastPasswordChangingDevice;
    std::uint64_t lastPasswordChangedTime = 0;
    std::int32_t kdfIter = 0;
};

struct EmailKeyWrapResult {
    nlohmann::json result;
    // e-mail -> (teamuser_id, wrap key encrypted for that user)
    std::map<std::string, std::pair<std::string, std::string>> wrappedKeys;
};

// A copy of `length` bytes of `source` from `offset`; null when the source is
// shorter.
std::unique_ptr<SecureMemory::ByteArray> subBuffer(const SecureMemory::ByteArray* source, std::int32_t offset,
                                                   std::int32_t length, bool pin);

// The public-key cryptography of the business features: the user's key pair
// (private key only inside the team primary vault, public key registered with
// the hub), group key pairs sealed with a wrap key, re-wrapping for other
// members and the vault recovery secret. Keeps no key material between calls.
class CryptoOperations {
public:
    CryptoOperations(std::shared_ptr<AuxAuthHandler> handler, std::string serverId);
    virtual ~CryptoOperations() = default;

    const std::string& serverId() const { return m_serverId; }
    CryptoApiWorker& apiWorker() { return m_worker; }

    UserKeyPair getUserKeyPair(const std::shared_ptr<Vault>& vault);
    static UserKeyPair generateKeyPair();
    UserKeyPair getOrCreateUserKeyPair(const std::shared_ptr<Vault>& vault);
    bool storeUserKeyPair(const std::shared_ptr<Vault>& vault, const secure_string& privateKey,
                          const secure_string& publicKey);
    nlohmann::json registerUserKeys(const std::shared_ptr<Vault>& vault, std::uint64_t lastSyncTime);

    static WrapKey generateWrapKey();
    GroupKeyBundle generateAndStoreUserKeys(const std::shared_ptr<Vault>& vault);
    static WrapKey decryptWrapKey(const secure_string& privateKey, const std::string& encryptedWrapKey);
    std::string rewrapWrapKey(const std::shared_ptr<Vault>& vault, const std::string& targetPublicKey,
                              const std::string& encryptedWrapKey);
    EmailKeyWrapResult fetchPublicKeysForEmails(const std::shared_ptr<Vault>& vault,
                                                const std::vector<std::string>& emails,
                                                const std::string& encryptedWrapKey);
    static nlohmann::json keyFetchFailureResult(const nlohmann::json& fetched);
    std::optional<secure_string> decryptWithGroupKey(const std::string& encryptedData,
                                                     const std::string& encryptedWrapKey,
                                                     const std::string& encryptedGroupPrivateKey);
    VaultSecret generateSecretForVP(const std::string& vaultUuid, const std::string& teamId,
                                    const std::string& groupPublicKey, bool withEmail,
                                    const std::string& email);

    // Sealing with a wrap key (AES-256-GCM, ciphertext followed by the tag);
    // null on failure.
    static std::unique_ptr<SecureMemory::ByteArray> wrapEncrypt(const WrapKey& key, const void* data,
                                                                std::size_t length);
    static std::unique_ptr<SecureMemory::ByteArray> wrapDecrypt(const WrapKey& key,
                                                                const SecureMemory::ByteArray* sealed);
    static std::string publicKeyHash(const secure_string& publicKey);

    static constexpr std::uint64_t kUserKeysDirtyMask = 0x20000;

private:
    std::shared_ptr<AuxAuthHandler> m_handler; // keeps the worker's hub connection alive
    CryptoApiWorker m_worker;
    std::string m_serverId;
};

} // namespace Ovelin
