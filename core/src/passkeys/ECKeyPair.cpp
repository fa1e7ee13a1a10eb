#include "passkeys/ECKeyPair.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace Ovelin {

namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioHandle = std::unique_ptr<BIO, BioDeleter>;

struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

ECKeyPair::KeyHandle jwkToKey() {
    throw std::runtime_error("JWKToKey not implemented yet");
}

secure_string keyToJwk() {
    throw std::runtime_error("KeyToJWK not implemented yet");
}

} // namespace

void ECKeyPair::generate() {
    std::unique_ptr<EVP_PKEY_CTX, ContextDeleter> context(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    if (!context)
        throw std::runtime_error("Could not create EVP_PKEY_CTX");
    if (EVP_PKEY_keygen_init(context.get()) <= 0)
        throw std::runtime_error("Could not initialize keygen");
    if (EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) <= 0)
        throw std::runtime_error("Could not set curve for keygen");
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen(context.get(), &key) <= 0)
        throw std::runtime_error("Could not generate key");
    m_key.reset(key);
}

ECKeyPair::KeyHandle ECKeyPair::fromString(const secure_string& text, bool isPublic, KeyFormat format) {
    if (format == KeyFormat::JWK)
        return jwkToKey();
    if (format != KeyFormat::PEM)
        throw std::invalid_argument("Unknown key format");
    BioHandle bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio)
        throw std::runtime_error("Failed to create a BIO for PEM reading");
    if (isPublic) {
        KeyHandle key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        if (!key)
            throw std::runtime_error("Failed to read public key from PEM");
        return key;
    }
    // An empty pass phrase keeps OpenSSL from asking on the terminal for an
    // encrypted key; such a key simply fails to load.
    static const char kNoPassphrase[] = "";
    KeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(kNoPassphrase)));
    if (!key)
        throw std::runtime_error("Failed to read private key from PEM");
    return key;
}

void ECKeyPair::assignFromString(const secure_string& text, KeyFormat format) {
    m_key.reset();
    m_key = fromString(text, false, format);
}

secure_string ECKeyPair::toString(KeyFormat format) const {
    if (format == KeyFormat::JWK)
        return keyToJwk();
    if (format != KeyFormat::PEM)
        throw std::invalid_argument("Unknown key format");
    return toPem(false);
}

secure_string ECKeyPair::toPem(bool isPublic) const {
    BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio)
        throw std::runtime_error("Failed to create a BIO for key conversion");
    if (isPublic) {
        if (!m_key || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
            throw std::runtime_error("Failed to write public key to PEM");
    } else if (!m_key || PEM_write_bio_PKCS8PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr,
                                                       nullptr) != 1) {
        throw std::runtime_error("Failed to write private key to PEM");
    }
    char* content = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &content);
    secure_string text;
    if (length > 0 && content)
        text.assign(content, static_cast<std::size_t>(length));
    // The memory BIO held the private key in plain heap memory: clear it.
    if (length > 0 && content)
        SecureMemory::wipe(content, static_cast<std::size_t>(length));
    return text;
}

std::vector<std::uint8_t> ECKeyPair::toDer() const {
    if (!m_key)
        throw std::runtime_error("EVP_PKEY is null");
    const int length = i2d_PUBKEY(m_key.get(), nullptr);
    if (length < 0)
        throw std::runtime_error("Failed to determine key size");
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length), 0);
    unsigned char* cursor = der.data();
    if (i2d_PUBKEY(m_key.get(), &cursor) < 0)
        throw std::runtime_error("Failed to convert public key to DER format");
    return der;
}

std::vector<std::uint8_t> ECKeyPair::sign(const std::vector<std::uint8_t>& data) const {
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context)
        throw std::runtime_error("Failed to create new EVP_MD_CTX");
    if (!m_key || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1)
        throw std::runtime_error("Failed to initialize digest");
    std::size_t length = 0;
    if (EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1)
        throw std::runtime_error("Failed to get the length of signature");
    std::vector<std::uint8_t> signature(length, 0);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1)
        throw std::runtime_error("Failed to sign the data");
    signature.resize(length);
    return signature;
}

} // namespace Ovelin
