#pragma once

#include "security/SecureMemory.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ovelin {

// Text formats of a key. Only PEM is supported; JWK is refused.
enum class KeyFormat : int { PEM = 0, JWK = 1 };

// The P-256 key pair of one passkey: generated when the passkey is made, kept
// as PEM text (private key, PKCS#8) in the passkeys table, and used to sign.
class ECKeyPair {
public:
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    using KeyHandle = std::unique_ptr<EVP_PKEY, KeyDeleter>;

    ECKeyPair() = default;
    ~ECKeyPair() = default;
    ECKeyPair(const ECKeyPair&) = delete;
    ECKeyPair& operator=(const ECKeyPair&) = delete;

    bool hasKey() const { return m_key != nullptr; }

    // Replaces the held key with a new P-256 pair. Throws std::runtime_error.
    void generate();
    // A new key read from PEM text (public SubjectPublicKeyInfo or any private
    // key form, no pass phrase). Throws std::runtime_error / std::invalid_argument.
    static KeyHandle fromString(const secure_string& text, bool isPublic, KeyFormat format);
    // Drops the held key first, so a failed load leaves no key behind.
    void assignFromString(const secure_string& text, KeyFormat format);
    // The private key as text (unencrypted PKCS#8 PEM for PEM).
    secure_string toString(KeyFormat format) const;
    secure_string toPem(bool isPublic) const;
    // DER SubjectPublicKeyInfo of the public key.
    std::vector<std::uint8_t> toDer() const;
    // DER ECDSA signature over SHA-256 of the data.
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& data) const;

private:
    KeyHandle m_key;
};

} // namespace Ovelin
