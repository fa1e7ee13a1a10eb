#include "security/RsaKeys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace Ovelin {

namespace {

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
void bioFree(BIO* b) {
    BIO_free(b);
}
using Bio = std::unique_ptr<BIO, Deleter<BIO, bioFree>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

PKey readKey(const SecureMemory::ByteArray* pem, bool isPrivate) {
    if (!pem || !pem->hasBytes())
        return nullptr;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || BIO_write(bio.get(), pem->data, pem->length) != pem->length)
        return nullptr;
    return PKey(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                          : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

} // namespace

RsaKeyPair RsaKeys::generateKeyPair() {
    RsaKeyPair pair;
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1)
        return pair;
    BigNum exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1)
        return pair;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 3072) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return pair;
    PKey key(raw);
    auto privatePem = toPem(key.get(), true);
    auto publicPem = toPem(key.get(), false);
    if (privatePem && publicPem) {
        pair.privateKey = std::move(privatePem);
        pair.publicKey = std::move(publicPem);
    }
    return pair;
}

std::unique_ptr<SecureMemory::ByteArray> RsaKeys::toPem(EVP_PKEY* key, bool isPrivate) {
    if (!key)
        return nullptr;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return nullptr;
    const int ok = isPrivate
                       ? PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio.get(), key);
    char* text = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &text);
    if (ok != 1 || size <= 0 || !text)
        return nullptr;
    auto out = std::make_unique<SecureMemory::ByteArray>(text, static_cast<std::int32_t>(size), false);
    // The memory stream held the private key in ordinary memory.
    SecureMemory::wipe(text, static_cast<std::size_t>(size));
    return out;
}

std::unique_ptr<SecureMemory::ByteArray> RsaKeys::encrypt(const SecureMemory::ByteArray* publicKeyPem,
                                                          const SecureMemory::ByteArray* plaintext) {
    PKey key = readKey(publicKeyPem, false);
    if (!key || !plaintext || !plaintext->hasBytes())
        return nullptr;
    PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plaintext->data,
                         static_cast<std::size_t>(plaintext->length)) != 1)
        return nullptr;
    auto out = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(length), false);
    if (EVP_PKEY_encrypt(ctx.get(), out->data, &length, plaintext->data,
                         static_cast<std::size_t>(plaintext->length)) != 1)
        return nullptr;
    out->length = static_cast<std::int32_t>(length);
    return out;
}

std::string RsaKeys::encryptToBase64(const std::string& publicKeyPem,
                                     const SecureMemory::ByteArray* plaintext) {
    auto pem = SecureMemory::ByteArray::fromString(publicKeyPem);
    auto sealed = encrypt(pem.get(), plaintext);
    return sealed ? SecureMemory::ByteArray::toBase64(sealed.get()) : std::string();
}

std::unique_ptr<SecureMemory::ByteArray> RsaKeys::decrypt(const SecureMemory::ByteArray* privateKeyPem,
                                                          const SecureMemory::ByteArray* sealed) {
    PKey key = readKey(privateKeyPem, true);
    if (!key || !sealed || !sealed->hasBytes())
        return nullptr;
    PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &length, sealed->data,
                         static_cast<std::size_t>(sealed->length)) != 1)
        return nullptr;
    auto out = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(length), false);
    if (EVP_PKEY_decrypt(ctx.get(), out->data, &length, sealed->data,
                         static_cast<std::size_t>(sealed->length)) != 1)
        return nullptr;
    out->length = static_cast<std::int32_t>(length);
    return out;
}

std::unique_ptr<SecureMemory::ByteArray> RsaKeys::decryptFromBase64(const std::string& privateKeyPem,
                                                                    const std::string& sealedBase64) {
    auto pem = SecureMemory::ByteArray::fromString(privateKeyPem);
    auto sealed = SecureMemory::ByteArray::fromBase64(sealedBase64);
    if (!sealed)
        return nullptr;
    return decrypt(pem.get(), sealed.get());
}

} // namespace Ovelin
