#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// Stateless primitives over OpenSSL. Key blob: 32-byte AES-256 key followed by
// a 12-byte GCM IV (bytes past 44 are ignored). Sealed blob: cipher text
// followed by the 16-byte tag. Additional data is hexadecimal text of at least
// 16 bytes, of which exactly the first 16 are authenticated.
class Crypto {
public:
    static constexpr std::size_t kKeyBlobLength = 44;
    static constexpr std::size_t kTagLength = 16;
    static constexpr std::size_t kSaltLength = 16;
    static constexpr std::size_t kRawKeyTextLength = 99;

    // Null on bad input.
    static std::unique_ptr<SecureMemory::ByteArray> encrypt(const void* plaintext,
                                                            std::uint64_t plaintextLength,
                                                            const void* keyBlob, std::uint64_t keyBlobLength,
                                                            const char* additionalDataHex);
    static std::unique_ptr<SecureMemory::ByteArray> encryptBytes(const SecureMemory::ByteArray* plaintext,
                                                                 const SecureMemory::ByteArray* keyBlob,
                                                                 const std::string& additionalDataHex);
    // Null on bad input; a byte array of length -1 when the data does not
    // authenticate.
    static std::unique_ptr<SecureMemory::ByteArray> decrypt(const void* sealed, std::uint64_t sealedLength,
                                                            const void* keyBlob, std::uint64_t keyBlobLength,
                                                            const char* additionalDataHex, bool pin);
    static std::unique_ptr<SecureMemory::ByteArray> decryptBytes(const SecureMemory::ByteArray* sealed,
                                                                 const SecureMemory::ByteArray* keyBlob,
                                                                 const std::string& additionalDataHex);

    // SQLCipher raw-key text "x'<64 key digits><32 salt digits>'" (99 characters,
    // pinned). An empty byte array (no data, length 0) on bad input or when the
    // derivation itself fails, so a database is never keyed with an unset key.
    static std::unique_ptr<SecureMemory::ByteArray> kdf(const void* password, std::size_t passwordLength,
                                                        const void* keyfile, std::size_t keyfileLength,
                                                        const void* salt, std::int32_t iterations,
                                                        bool sha512);

    static std::unique_ptr<SecureMemory::ByteArray> sha1(const void* data, std::size_t length, bool pin);
    static std::unique_ptr<SecureMemory::ByteArray> sha256(const void* data, std::size_t length, bool pin);
    static std::unique_ptr<SecureMemory::ByteArray> sha512(const void* data, std::size_t length, bool pin);

    // Throws std::length_error("Length:0 passed to RNG") for 0.
    static std::unique_ptr<SecureMemory::ByteArray> randomBytes(std::size_t length);
    static std::uint32_t randomUInt32();
    // Uniform in 0 .. n-1 by rejection; 0 when n < 2.
    static std::uint32_t randomBelow(std::uint32_t n);
    // Cosmetic choices only: not a cryptographic generator.
    static std::uint32_t randomInRange(std::uint32_t low, std::uint32_t high);
};

} // namespace Ovelin
