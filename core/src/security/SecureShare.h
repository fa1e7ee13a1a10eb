#pragma once

#include "security/SecureMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// Seals one text under a fresh 32-byte secret. The key blob and the share UUID
// both come from the secret by HKDF-SHA256, so the secret alone (travelling in
// a link) opens what a server keeps.
class SecureShare {
public:
    // 0 when key and UUID were derived, -1 otherwise. A null text draws a new secret.
    int init(const std::unique_ptr<secure_string>& secretText);
    // Base64 of the sealed blob; empty without a key or on failure.
    std::string encrypt(const std::unique_ptr<secure_string>& plaintext) const;
    // Null without a key or for undecodable text; empty when it does not authenticate.
    std::unique_ptr<secure_string> decrypt(const std::string& sealedText) const;
    // 43-character base64url text; null without a secret.
    std::unique_ptr<secure_string> secretText() const;
    std::string uuid() const { return m_uuid; }

    static std::unique_ptr<SecureMemory::ByteArray>
    hkdf_sha256(const void* keyMaterial, std::size_t keyLength, const void* salt, std::size_t saltLength,
                const void* info, std::size_t infoLength, std::size_t& outputLength);
    // Version-4 UUID text from 16 derived bytes (first three groups little-endian).
    static std::string formatUuid(const unsigned char* bytes);

private:
    std::unique_ptr<SecureMemory::ByteArray> m_secret;
    std::unique_ptr<SecureMemory::ByteArray> m_key;
    std::string m_uuid;
};

struct SecureSharePayload {
    std::string uuid;
    secure_string secretText;
    secure_string sealedText;
};

class SecureShareWorker {
public:
    static SecureSharePayload encryptData(const std::string& plaintext);
    static secure_string decryptData(const std::string& sealedText, const SecureShare& share);
};

} // namespace Ovelin
