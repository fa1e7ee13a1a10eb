#include "security/SecretChannel.h"

#include "security/EcdheContext.h"
#include "security/SecureMemory.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

namespace Ovelin {

SecretChannel::SecretChannel() : m_context(EcdheContext::create(NID_X9_62_prime256v1)) {}

SecretChannel::~SecretChannel() {
    EcdheContext::destroy(m_context);
    SecureMemory::free(m_derived);
}

const char* SecretChannel::publicKey(std::size_t* length) {
    return EcdheContext::generateKey(m_context, length);
}

bool SecretChannel::derive(const char* peerPem, std::size_t length) {
    std::size_t secretLength = 0;
    const unsigned char* secret = EcdheContext::deriveSecret(m_context, peerPem, length, &secretLength);
    if (!secret)
        return false;
    auto* derived = static_cast<unsigned char*>(SecureMemory::allocate(SHA512_DIGEST_LENGTH + 1, false));
    SHA512(secret, secretLength, derived);
    derived[SHA512_DIGEST_LENGTH] = 0;
    SecureMemory::wipe(const_cast<unsigned char*>(secret), secretLength);
    SecureMemory::free(m_derived);
    m_derived = derived;
    return true;
}

bool SecretChannel::decrypt(const unsigned char* message, std::size_t length, unsigned char* out) {
    if (!m_derived || !message || length < 16 || length - 16 > INT_MAX)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const unsigned char* key = m_derived;
    const unsigned char* iv = m_derived + 32;
    const unsigned char* aad = m_derived + 44;
    const int cipherLength = static_cast<int>(length - 16);
    int produced = 0;
    unsigned char scratch[16];
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &produced, aad, 20) != 1)
        return false;
    if (cipherLength > 0 &&
        (!out || EVP_DecryptUpdate(ctx.get(), out, &produced, message, cipherLength) != 1))
        return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<unsigned char*>(message + cipherLength)) != 1)
        return false;
    int finalLength = 0;
    return EVP_DecryptFinal_ex(ctx.get(), out ? out + (cipherLength > 0 ? produced : 0) : scratch,
                               &finalLength) == 1;
}

} // namespace Ovelin
