#include "security/EcdheContext.h"

#include "security/SecureMemory.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Ovelin {

namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

} // namespace

EcdheContext* EcdheContext::create(int curveNid) {
    auto* context = new EcdheContext;
    context->curveNid = curveNid;
    return context;
}

const char* EcdheContext::generateKey(EcdheContext* context, std::size_t* length) {
    if (!context)
        return nullptr;
    if (!context->paramContext)
        context->paramContext = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    if (!context->paramContext || EVP_PKEY_paramgen_init(context->paramContext) != 1 ||
        EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context->paramContext, context->curveNid) != 1)
        return nullptr;
    EVP_PKEY_free(context->parameters);
    context->parameters = nullptr;
    if (EVP_PKEY_paramgen(context->paramContext, &context->parameters) != 1)
        return nullptr;

    EVP_PKEY_CTX_free(context->keyContext);
    context->keyContext = EVP_PKEY_CTX_new(context->parameters, nullptr);
    if (!context->keyContext || EVP_PKEY_keygen_init(context->keyContext) != 1)
        return nullptr;
    EVP_PKEY_free(context->ownKey);
    context->ownKey = nullptr;
    if (EVP_PKEY_keygen(context->keyContext, &context->ownKey) != 1)
        return nullptr;

    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), context->ownKey) != 1)
        return nullptr;
    char* text = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &text);
    if (size <= 0 || !text)
        return nullptr;
    std::free(context->publicKeyPem);
    context->publicKeyPem = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    if (!context->publicKeyPem)
        return nullptr;
    std::memcpy(context->publicKeyPem, text, static_cast<std::size_t>(size));
    context->publicKeyPemLength = static_cast<std::size_t>(size);
    if (length)
        *length = context->publicKeyPemLength;
    return context->publicKeyPem;
}

const unsigned char* EcdheContext::deriveSecret(EcdheContext* context, const char* peerPem,
                                                std::size_t peerLength, std::size_t* secretLength) {
    if (!context || !context->ownKey || !peerPem || peerLength == 0 || peerLength > 1 << 20)
        return nullptr;
    Bio bio(BIO_new_mem_buf(peerPem, static_cast<int>(peerLength)));
    if (!bio)
        return nullptr;
    EVP_PKEY_free(context->peerKey);
    context->peerKey = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!context->peerKey)
        return nullptr;
    EVP_PKEY_CTX_free(context->deriveContext);
    context->deriveContext = EVP_PKEY_CTX_new(context->ownKey, nullptr);
    std::size_t length = 0;
    if (!context->deriveContext || EVP_PKEY_derive_init(context->deriveContext) != 1 ||
        EVP_PKEY_derive_set_peer(context->deriveContext, context->peerKey) != 1 ||
        EVP_PKEY_derive(context->deriveContext, nullptr, &length) != 1 || length == 0)
        return nullptr;
    if (context->secret) {
        SecureMemory::wipe(context->secret, context->secretLength);
        std::free(context->secret);
    }
    context->secret = static_cast<unsigned char*>(std::malloc(length));
    context->secretLength = 0;
    if (!context->secret || EVP_PKEY_derive(context->deriveContext, context->secret, &length) != 1)
        return nullptr;
    context->secretLength = length;
    if (secretLength)
        *secretLength = length;
    return context->secret;
}

void EcdheContext::destroy(EcdheContext* context) {
    if (!context)
        return;
    EVP_PKEY_CTX_free(context->paramContext);
    EVP_PKEY_CTX_free(context->keyContext);
    EVP_PKEY_CTX_free(context->deriveContext);
    EVP_PKEY_free(context->ownKey);
    EVP_PKEY_free(context->peerKey);
    EVP_PKEY_free(context->parameters);
    std::free(context->publicKeyPem);
    if (context->secret) {
        SecureMemory::wipe(context->secret, context->secretLength);
        std::free(context->secret);
    }
    delete context;
}

} // namespace Ovelin
