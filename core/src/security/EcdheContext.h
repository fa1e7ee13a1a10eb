#pragma once

#include <cstddef>

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_pkey_st EVP_PKEY;

namespace Ovelin {

// Elliptic-curve Diffie-Hellman state of one key agreement.
struct EcdheContext {
    int curveNid = 0;
    EVP_PKEY_CTX* paramContext = nullptr;
    EVP_PKEY_CTX* keyContext = nullptr;
    EVP_PKEY_CTX* deriveContext = nullptr;
    EVP_PKEY* ownKey = nullptr;
    EVP_PKEY* peerKey = nullptr;
    EVP_PKEY* parameters = nullptr;
    char* publicKeyPem = nullptr; // exactly publicKeyPemLength bytes, no terminator
    std::size_t publicKeyPemLength = 0;
    unsigned char* secret = nullptr;
    std::size_t secretLength = 0;

    static EcdheContext* create(int curveNid);
    // Own public key as SubjectPublicKeyInfo PEM (owned by the context), or null.
    static const char* generateKey(EcdheContext* context, std::size_t* length);
    // Shared secret with the peer's PEM public key (owned by the context), or null.
    static const unsigned char* deriveSecret(EcdheContext* context, const char* peerPem,
                                             std::size_t peerLength, std::size_t* secretLength);
    static void destroy(EcdheContext* context);
};

} // namespace Ovelin
