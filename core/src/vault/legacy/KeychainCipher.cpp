#include "vault/legacy/KeychainCipher.h"

#include <openssl/evp.h>

namespace Ovelin {

KeychainCipher::KeychainCipher(const std::string& passphrase, const SecureMemory::ByteArray& salt,
                               const SecureMemory::ByteArray& iv, int version) {
    if (version == 2) {
        keyBytes = 16;
        rounds = 2048;
    } else if (version == 3 || version == 4) {
        keyBytes = 32;
        rounds = 2048;
    } else {
        keyBytes = 32;
        rounds = 2;
    }
    const EVP_CIPHER* algorithm = keyBytes == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    unsigned char ivBytes[16] = {0};
    for (int i = 0; i < 16 && i < iv.length; ++i)
        ivBytes[i] = iv.data[i];
    auto key = deriveKey(passphrase, salt, rounds, keyBytes);
    encryptContext.reset(EVP_CIPHER_CTX_new());
    decryptContext.reset(EVP_CIPHER_CTX_new());
    if (encryptContext &&
        EVP_EncryptInit_ex(encryptContext.get(), algorithm, nullptr, key->data, ivBytes) != 1)
        encryptContext.reset();
    if (decryptContext &&
        EVP_DecryptInit_ex(decryptContext.get(), algorithm, nullptr, key->data, ivBytes) != 1)
        decryptContext.reset();
}

void KeychainCipher::ContextDeleter::operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
}

std::unique_ptr<SecureMemory::ByteArray> KeychainCipher::deriveKey(const std::string& passphrase,
                                                                   const SecureMemory::ByteArray& salt,
                                                                   int rounds, int keyBytes) {
    auto key = std::make_unique<SecureMemory::ByteArray>(nullptr, keyBytes, true);
    unsigned char saltBytes[16] = {0};
    for (int i = 0; i < 16 && i < salt.length; ++i)
        saltBytes[i] = salt.data[i];
    PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), saltBytes, 16, rounds,
                      EVP_sha256(), keyBytes, key->data);
    return key;
}

std::unique_ptr<SecureMemory::ByteArray>
KeychainCipher::run(EVP_CIPHER_CTX* context, const SecureMemory::ByteArray& input, bool encrypting) {
    const int length = input.length > 0 ? input.length : 0;
    if (context == nullptr || (!encrypting && length == 0))
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    SecureMemory::ByteArray buffer(nullptr, length + 16, true);
    int produced = 0;
    int last = 0;
    if (encrypting) {
        EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, nullptr);
        EVP_EncryptUpdate(context, buffer.data, &produced, input.data, length);
        EVP_EncryptFinal_ex(context, buffer.data + produced, &last);
    } else {
        EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, nullptr);
        EVP_DecryptUpdate(context, buffer.data, &produced, input.data, length);
        // A bad pad leaves the final block out: callers see a short or unreadable payload.
        if (EVP_DecryptFinal_ex(context, buffer.data + produced, &last) != 1)
            last = 0;
    }
    return std::make_unique<SecureMemory::ByteArray>(buffer.data, produced + last, false);
}

std::unique_ptr<SecureMemory::ByteArray> KeychainCipher::decrypt(const SecureMemory::ByteArray& cipherText) {
    return run(decryptContext.get(), cipherText, false);
}

std::unique_ptr<SecureMemory::ByteArray> KeychainCipher::encrypt(const SecureMemory::ByteArray& plainText) {
    return run(encryptContext.get(), plainText, true);
}

} // namespace Ovelin
