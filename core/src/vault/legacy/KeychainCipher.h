#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Ovelin {

// The payload cipher of the two older vault formats (and of share cards):
// AES-CBC with PKCS#7 padding, the key from PBKDF2-HMAC-SHA256. Every payload
// starts again from the same IV.
class KeychainCipher {
public:
    KeychainCipher(const std::string& passphrase, const SecureMemory::ByteArray& salt,
                   const SecureMemory::ByteArray& iv, int version);
    ~KeychainCipher() = default;
    KeychainCipher(const KeychainCipher&) = delete;
    KeychainCipher& operator=(const KeychainCipher&) = delete;

    // A wrong key gives all blocks but the last (garbage), never an error.
    std::unique_ptr<SecureMemory::ByteArray> decrypt(const SecureMemory::ByteArray& cipherText);
    std::unique_ptr<SecureMemory::ByteArray> encrypt(const SecureMemory::ByteArray& plainText);

    int keyLength() const { return keyBytes; }
    int iterations() const { return rounds; }

private:
    struct ContextDeleter {
        void operator()(EVP_CIPHER_CTX* context) const;
    };
    using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

    // PBKDF2-HMAC-SHA256 over the passphrase bytes and the 16 salt bytes.
    static std::unique_ptr<SecureMemory::ByteArray>
    deriveKey(const std::string& passphrase, const SecureMemory::ByteArray& salt, int rounds, int keyBytes);
    std::unique_ptr<SecureMemory::ByteArray> run(EVP_CIPHER_CTX* context,
                                                 const SecureMemory::ByteArray& input, bool encrypting);

    int keyBytes = 32;
    int rounds = 2;
    Context encryptContext;
    Context decryptContext;
};

} // namespace Ovelin
