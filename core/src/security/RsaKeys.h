#pragma once

#include "security/SecureMemory.h"

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace Ovelin {

// PEM texts of a 3072-bit RSA key pair: unencrypted PKCS#8 private key and
// SubjectPublicKeyInfo public key. Both null when generation failed.
struct RsaKeyPair {
    std::unique_ptr<SecureMemory::ByteArray> privateKey;
    std::unique_ptr<SecureMemory::ByteArray> publicKey;
};

// RSA-OAEP (library default digests: SHA-1, empty label) wrapping of keys for
// the business key management. Every failure is a null or empty result.
class RsaKeys {
public:
    static RsaKeyPair generateKeyPair();
    static std::unique_ptr<SecureMemory::ByteArray> toPem(EVP_PKEY* key, bool isPrivate);
    static std::unique_ptr<SecureMemory::ByteArray> encrypt(const SecureMemory::ByteArray* publicKeyPem,
                                                            const SecureMemory::ByteArray* plaintext);
    static std::string encryptToBase64(const std::string& publicKeyPem,
                                       const SecureMemory::ByteArray* plaintext);
    static std::unique_ptr<SecureMemory::ByteArray> decrypt(const SecureMemory::ByteArray* privateKeyPem,
                                                            const SecureMemory::ByteArray* sealed);
    static std::unique_ptr<SecureMemory::ByteArray> decryptFromBase64(const std::string& privateKeyPem,
                                                                      const std::string& sealedBase64);
};

} // namespace Ovelin
